#pragma once

// The pure parts of the web remote's state: how a hotkey is named on its button.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/audio/audio_bus_settings.h"
#include "model/control/show_control_mapping.h"
#include "platform/uuid.h"

namespace vorlantic {

struct ShowInput;

namespace WebRemoteStateBuilder {

// The mapping's trimmed name, else its first action's label with its target or mix and
// " and N more" for further steps.
std::string name(const ShowControlMapping& of, const std::map<Uuid, ShowInput>& inputsByID,
                 const std::optional<std::vector<AudioBusSettings>>& buses);

}  // namespace WebRemoteStateBuilder

}  // namespace vorlantic
