#pragma once

// The live show's automation verbs: each closure of the record wired to the controller
// that does the work. Closures read the show afresh at every call.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "control/automation/automation_action_verbs.h"

namespace vorlantic {

class CamControlCenter;
class DataSourceCoordinator;
class ReplayLibraryController;
class ShowOutputsController;
class ShowReplayController;
class ShowSourceCommands;
class SwitcherController;
struct Show;
struct ShowDirectingController;
struct ShowMixerController;
struct ShowSourceStateController;

namespace ShowAutomationVerbs {

// The controllers that are built on demand are given as makers: each call makes a
// fresh one, as the show does.
struct Controllers {
  // The show as it is now, by reference: a cut asks it several questions and must not
  // copy the show for each.
  std::function<const Show&()> show;
  std::weak_ptr<SwitcherController> switcher;
  std::weak_ptr<ShowSourceCommands> sources;
  std::weak_ptr<CamControlCenter> cameras;
  std::weak_ptr<DataSourceCoordinator> dataSources;
  std::weak_ptr<ReplayLibraryController> replayLibrary;
  std::function<ShowMixerController()> mixer;
  std::weak_ptr<ShowReplayController> replay;
  std::function<ShowOutputsController()> outputs;
  // None once what they work on is gone.
  std::function<std::optional<ShowSourceStateController>()> sourceState;
  std::function<std::optional<ShowDirectingController>()> directing;
  // The camera lines; an info line into the show journal unless given.
  std::function<void(const std::string&)> journal;
};

// Verbs whose controller is not given stay inert.
AutomationActionVerbs make(Controllers controllers);

// For an input or strip ID: (is muted, is soloed), or none when it names nothing.
std::optional<std::pair<bool, bool>> targetAudio(const Uuid& id, const Show& in);

}  // namespace ShowAutomationVerbs
}  // namespace vorlantic
