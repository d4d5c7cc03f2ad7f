#pragma once

// The copy behind "Duplicate Source": a second input that shares nothing with the
// original that must be unique (ids, stream keys and ids, RTMP ports, relay addresses,
// tally keys, lent or on-air overlay state).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/input/show_input.h"
#include "model/sources/input_source_settings.h"
#include "model/sources/network_listening.h"

namespace vorlantic::ShowInputCloner {

// The clone of `input` with a name not in `existingNames`, for a show whose inputs are
// `existingInputs`. The show is not changed; the caller adds the clone.
ShowInput clone(const ShowInput& input, const std::vector<std::string>& existingNames,
                const std::vector<ShowInput>& existingInputs);

// "B copy", else "B copy 2", "B copy 3", … : the first not in use. Names compare as
// the operator reads them: case matters, canonically equivalent Unicode spellings are
// one name.
std::string uniqueName(std::string_view basedOn, const std::vector<std::string>& existingNames);

// The clone's source: fresh ids for layers and items, and for a network input new
// listening credentials (a free RTMP port above the original's) and no relay address or
// tally key.
InputSourceSettings clonedSource(const InputSourceSettings& source,
                                 std::span<const NamedNetworkInput> otherNetworkInputs);

}  // namespace vorlantic::ShowInputCloner
