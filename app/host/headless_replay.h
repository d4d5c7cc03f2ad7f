#pragma once

// The replay wiring of the headless host: the replay buffer follows the show, the clip
// list is read when the show opens and saved whenever the clips change, and the replay
// actions are carried out through a ShowReplayController over the host's document.

#include <functional>
#include <memory>
#include <vector>

#include "platform/observation.h"
#include "sources/replay/show_replay_controller.h"

namespace vorlantic {

class ShowDocument;
class ShowEditorRuntime;
struct ConfirmationQuestion;

namespace HeadlessReplay {

// Puts a question to whoever answers for the run; confirmed runs only on a confirmation.
// Empty: every question is cancelled.
using Ask =
    std::function<void(const ConfirmationQuestion& question, std::function<void()> confirmed)>;

// Built afresh for each action; the deletion and clearing requests that ask first put
// their question through ask.
ShowReplayController controller(ShowEditorRuntime& engine, std::weak_ptr<ShowDocument> document,
                                Ask ask = {});

// Starts the buffer, installs the library's, switcher's and coordinator's callbacks and
// the end of the replay input's sequences (after which replayPlayoutFinished is published
// for the replay input), and reads the clip list; the subscriptions keep the buffer in
// step with the show's changes.
std::vector<Subscription> wire(ShowEditorRuntime& engine,
                               const std::shared_ptr<ShowDocument>& document, Ask ask = {});

}  // namespace HeadlessReplay
}  // namespace vorlantic
