#pragma once

// Every layer of every composite input with a name an operator can tell apart, for the
// places that name or offer a composite's layers: the composite's name, " · ", the
// layer's position when its input fills several layers of the composite, and the
// input's name ("Missing input" when it is gone).

#include <optional>
#include <string>
#include <vector>

#include "model/sources/composite_input_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

struct ShowInput;

// In input order, and within a composite in layer order.
std::vector<CompositeLayerTarget> compositeLayerTargets(const std::vector<ShowInput>& inputs);
// The first target of that layer of that composite.
std::optional<CompositeLayerTarget> compositeLayerTarget(const Uuid& layerID,
                                                         const Uuid& compositeID,
                                                         const std::vector<ShowInput>& inputs);

}  // namespace vorlantic
