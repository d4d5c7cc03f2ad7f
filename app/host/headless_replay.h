#pragma once

// The replay wiring of the headless host: the replay buffer follows the show, the clip
// list is read when the show opens and saved whenever the clips change, and the replay
// actions are carried out through a ShowReplayController over the host's document.

#include <memory>
#include <vector>

#include "platform/observation.h"
#include "sources/replay/show_replay_controller.h"

namespace vorlantic {

class ShowDocument;
class ShowEditorRuntime;

namespace HeadlessReplay {

// Built afresh for each action. Nobody is asked first here: a request that asks first
// does nothing.
ShowReplayController controller(ShowEditorRuntime& engine, std::weak_ptr<ShowDocument> document);

// Starts the buffer, installs the library's callbacks and reads the clip list; the
// subscriptions keep the buffer in step with the show's changes.
std::vector<Subscription> wire(ShowEditorRuntime& engine,
                               const std::shared_ptr<ShowDocument>& document);

}  // namespace HeadlessReplay
}  // namespace vorlantic
