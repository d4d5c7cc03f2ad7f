#pragma once

// Where control clients' requests become changes of the live show: an action is resolved
// against the show and run as the operator's, a camera move goes to its NDI camera.
// Presses of control mappings and overlay fields are not served yet: they answer stale.
// Main thread only.

#include <functional>
#include <optional>
#include <string>

#include "control/surfaces/companion_command_outcome.h"
#include "control/surfaces/control_protocol.h"
#include "model/automation/automation_action.h"
#include "platform/uuid.h"

namespace vorlantic {

struct Show;

class ShowControlDispatcher {
 public:
  struct Environment {
    std::function<const Show&()> show;
    std::function<void(const Uuid& inputID, const PTZCommand&)> sendPTZ;
    // Runs the action with the operator's chain.
    std::function<void(const AutomationAction&, const std::optional<Uuid>& ownerInputID,
                       bool alreadyConfirmed)>
        performAction;
    // One line of the show journal at level info.
    std::function<void(const std::string&)> journal;
  };

  explicit ShowControlDispatcher(Environment environment) : environment_(std::move(environment)) {}

  // `from` heads the journal lines: "Companion", or "API (" and the client's name and ")".
  CompanionCommandOutcome perform(const CompanionRequest& request, const std::string& from);

  // The text a local control client is named by in the journal.
  static std::string sourceLabel(const ControlProtocolClient& client);

 private:
  Environment environment_;
};

}  // namespace vorlantic
