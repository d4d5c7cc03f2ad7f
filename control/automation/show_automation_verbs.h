#pragma once

// The live show's automation verbs: each closure of the record wired to the controller
// that does the work. Closures read the show afresh at every call.

#include <functional>
#include <memory>

#include "control/automation/automation_action_verbs.h"

namespace vorlantic {

class ShowOutputsController;
class SwitcherController;
struct Show;

namespace ShowAutomationVerbs {

struct Controllers {
  // The show as it is now, by reference: a cut asks it several questions and must not
  // copy the show for each.
  std::function<const Show&()> show;
  std::weak_ptr<SwitcherController> switcher;
  // A fresh outputs controller at every call, as the show makes one.
  std::function<ShowOutputsController()> outputs;
};

// Verbs whose controller is not given stay inert.
AutomationActionVerbs make(Controllers controllers);

}  // namespace ShowAutomationVerbs
}  // namespace vorlantic
