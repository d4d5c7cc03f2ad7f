#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/coding/coding.h"
#include "model/input/input_transform.h"
#include "platform/uuid.h"

namespace vorlantic {

// One layer of a composite: another input's picture with its own placement.
struct CompositeLayer {
  Uuid id;
  Uuid inputID;
  bool isVisible = true;               // a hidden layer keeps its place and settings
  std::optional<bool> isAudioEnabled;  // absent: the input is heard with the composite
  double opacity = 1;
  std::optional<InputTransform> transform;  // absent: the full canvas

  bool operator==(const CompositeLayer&) const = default;
};

// A composite input: its layers in stacking order, the first at the bottom.
struct CompositeInputSettings {
  std::vector<CompositeLayer> layers;

  // No layers yet.
  static const CompositeInputSettings& empty();

  bool operator==(const CompositeInputSettings&) const = default;
};

// One layer of one composite, as pickers and layer commands name it; never stored.
struct CompositeLayerTarget {
  Uuid compositeID;
  CompositeLayer layer;
  std::string name;

  bool operator==(const CompositeLayerTarget&) const = default;
};

VORLANTIC_CODABLE(CompositeLayer);
VORLANTIC_CODABLE(CompositeInputSettings);

}  // namespace vorlantic
