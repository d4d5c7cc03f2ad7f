#pragma once

// The pure parts of the web remote's state: how a hotkey is named on its button, and the
// question an action asks before it stops or removes something.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "control/surfaces/control_conditions.h"
#include "model/audio/audio_bus_settings.h"
#include "model/control/show_control_mapping.h"
#include "outputs/program/confirmation_question.h"
#include "platform/uuid.h"

namespace vorlantic {

struct ShowInput;

namespace WebRemoteStateBuilder {

// The mapping's trimmed name, else its first action's label with its target or mix and
// " and N more" for further steps.
std::string name(const ShowControlMapping& of, const std::map<Uuid, ShowInput>& inputsByID,
                 const std::optional<std::vector<AudioBusSettings>>& buses);

// None when the action needs no confirmation now.
std::optional<ConfirmationQuestion> question(const AutomationActionKind& kind,
                                             const WebRemoteConditions& conditions);

}  // namespace WebRemoteStateBuilder

}  // namespace vorlantic
