#include "control/automation/show_control_dispatcher.h"

#include <fmt/format.h>
#include <algorithm>

#include "control/surfaces/control_command_resolver.h"
#include "model/show/show.h"
#include "platform/log.h"

namespace vorlantic {

std::string ShowControlDispatcher::sourceLabel(const ControlProtocolClient& client) {
  return client.version == 1 ? "Companion" : "API (" + client.name + ")";
}

CompanionCommandOutcome ShowControlDispatcher::perform(const CompanionRequest& request,
                                                       const std::string& from) {
  const Show& show = environment_.show();
  if (const auto* ptz = std::get_if<CompanionRequest::PTZ>(&request.value)) {
    const auto input = std::find_if(show.inputs.begin(), show.inputs.end(),
                                    [&](const ShowInput& each) { return each.id == ptz->inputID; });
    if (input == show.inputs.end() || !input->source.as<NDIInputSettings>())
      return CompanionCommandOutcome::stale();
    for (const auto& command : commands(ptz->move, ptz->speed))
      if (environment_.sendPTZ) environment_.sendPTZ(ptz->inputID, command);
    VorlanticLog::controls().default_("{} PTZ: {} at {:.2f}", from, toString(ptz->move),
                                      ptz->speed);
    return CompanionCommandOutcome::done();
  }
  const auto* action = std::get_if<CompanionRequest::Action>(&request.value);
  if (!action) {
    if (std::holds_alternative<CompanionRequest::Hello>(request.value) ||
        std::holds_alternative<CompanionRequest::Ping>(request.value))
      return CompanionCommandOutcome::done();
    // Presses of control mappings are not served yet.
    return CompanionCommandOutcome::stale();
  }
  // Overlay fields are not served yet.
  if (action->verb == "setOverlayFields") return CompanionCommandOutcome::stale();
  const auto command = CompanionCommandResolver::action(
      action->verb, action->inputID, action->parameters, action->withoutAsking, show);
  if (!command) return CompanionCommandOutcome::stale();
  const std::optional<Uuid> owner = action->inputID ? action->inputID : std::optional(show.id);
  // The show may change while the action runs; the label is taken first.
  if (environment_.journal) environment_.journal(from + ": " + command->label);
  if (environment_.performAction)
    environment_.performAction(command->action, owner, command->withoutAsking);
  return CompanionCommandOutcome::done();
}

}  // namespace vorlantic
