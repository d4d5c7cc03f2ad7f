#include "app/host/headless_replay.h"

#include "app/engine/show_editor_runtime.h"
#include "app/engine/source_session_relays.h"
#include "control/automation/automation_event_bus.h"
#include "model/document/show_document.h"
#include "model/journal/show_journal.h"
#include "outputs/program/confirmation_question.h"
#include "outputs/replay/replay_output_controller.h"
#include "platform/main_queue.h"
#include "sources/framework/operator_source_coordinator.h"
#include "sources/replay/replay_library_controller.h"
#include "sources/replay/replay_sequence_controller.h"
#include "video/switcher_controller.h"

namespace vorlantic {
namespace HeadlessReplay {

namespace {

// A change of one replay setting, stored in the document.
void changeShow(const std::weak_ptr<ShowDocument>& document,
                const std::function<void(Show&)>& change) {
  const auto shown = document.lock();
  if (!shown) return;
  Show show = shown->show();
  change(show);
  shown->setShow(std::move(show));
}

}  // namespace

ShowReplayController controller(ShowEditorRuntime& engine, std::weak_ptr<ShowDocument> document,
                                Ask ask) {
  ShowReplayController made;
  made.switcher = engine.switcher;
  made.replayLibrary = engine.replayLibrary;
  made.replaySequences = engine.replaySequences;
  made.replayOutput = engine.replayOutput;
  made.sources = engine.sourceCoordinator;
  ShowReplayController::Environment& environment = made.environment;
  environment.show = [document] {
    const auto shown = document.lock();
    return shown ? shown->show() : Show{};
  };
  environment.showFolder = [document]() -> std::optional<std::filesystem::path> {
    const auto shown = document.lock();
    return shown ? shown->folderURL() : std::nullopt;
  };
  environment.setCaptureSeconds = [document](std::int64_t seconds) {
    changeShow(document, [&](Show& show) { show.replay.captureSeconds = seconds; });
  };
  environment.setInterClipFadeMilliseconds = [document](std::int64_t milliseconds) {
    changeShow(document, [&](Show& show) { show.replay.interClipFadeMilliseconds = milliseconds; });
  };
  environment.setPlaybackSpeed = [document](double speed) {
    changeShow(document, [&](Show& show) { show.replay.playbackSpeed = speed; });
  };
  environment.setPlaysAsOverlay = [document](bool overlay) {
    changeShow(document, [&](Show& show) { show.replay.playsAsOverlay = overlay; });
  };
  environment.setBuckets = [document](std::vector<ReplayBucketDefinition> buckets) {
    changeShow(document, [&](Show& show) { show.replay.buckets = std::move(buckets); });
  };
  environment.commitInputUpdate = [document](const ShowInput& input) {
    const auto shown = document.lock();
    return shown && shown->updateInput(input).has_value();
  };
  environment.setOverlayPriority = [document](const Uuid& inputID, OverlayPriority priority) {
    changeShow(document, [&](Show& show) {
      for (ShowInput& input : show.inputs)
        if (input.id == inputID && input.overlayPlacement)
          input.overlayPlacement->priority = priority;
    });
  };
  const auto deletion = [ask](bool isTheLast) {
    return [ask, isTheLast](std::optional<std::string> name, bool asksFirst,
                            std::function<void()> action) {
      if (!name || !action) return;
      if (!asksFirst) return action();
      if (ask) ask(ConfirmationQuestion::deleteReplayClip(*name, isTheLast), std::move(action));
    };
  };
  environment.requestLastReplayClipDeletion = deletion(true);
  environment.requestSelectedReplayClipDeletion = deletion(false);
  environment.requestReplayBucketClear = [ask](std::optional<ReplayBucketClearing> about,
                                               bool asksFirst, std::function<void()> action) {
    if (!action) return;
    if (!asksFirst || !about) return action();
    if (ask) ask(ConfirmationQuestion::clearReplayBucket(*about), std::move(action));
  };
  environment.journal = [](JournalLevel level, std::string text) {
    ShowJournal::record(level, std::move(text));
  };
  return made;
}

std::vector<Subscription> wire(ShowEditorRuntime& engine,
                               const std::shared_ptr<ShowDocument>& document, Ask ask) {
  std::weak_ptr<ShowDocument> weakDocument = document;
  std::weak_ptr<ShowEditorRuntime> weakEngine = engine.shared_from_this();
  const auto synchronize = [weakDocument, weakEngine] {
    const auto shown = weakDocument.lock();
    const auto running = weakEngine.lock();
    if (!shown || !running) return;
    const Show& show = shown->show();
    running->replayOutput->synchronize(show, show.audio.sampleRate.hertz);
  };
  synchronize();
  std::vector<Subscription> subscriptions;
  subscriptions.push_back(document->showChanges().subscribe(MainQueue::shared(), synchronize));

  const auto act = [weakDocument, weakEngine, ask](auto&& action) {
    if (const auto running = weakEngine.lock()) action(controller(*running, weakDocument, ask));
  };
  engine.replayLibrary->selectionDidChange = [act] {
    act([](const ShowReplayController& replay) { replay.synchronizeReplayIdleFrame(); });
  };
  engine.replayLibrary->clipsDidChange = [act] {
    act([](const ShowReplayController& replay) { replay.saveReplayManifest(); });
  };
  engine.switcher->replayOverlayDidGoOnAir = [act] {
    act([](const ShowReplayController& replay) { replay.startSelectedReplayClipForOverlay(); });
  };
  engine.sourceCoordinator->replayDidEnterProgram = [act] {
    act([](const ShowReplayController& replay) { replay.replayDidEnterProgram(); });
  };
  engine.sourceCoordinator->replayDidLeaveProgram = [act] {
    act([](const ShowReplayController& replay) { replay.replayDidLeaveProgram(); });
  };
  // The end of a sequence, then its trigger for the replay input, also when the end was
  // ignored as late.
  engine.replaySequenceEndings->handler = [act, weakDocument, weakEngine](const Uuid& sequenceID) {
    act([&](const ShowReplayController& replay) { replay.replaySequenceDidFinish(sequenceID); });
    const auto shown = weakDocument.lock();
    const auto running = weakEngine.lock();
    if (!shown || !running) return;
    if (const auto replayInput = shown->show().replayInputID())
      running->automationEvents->publish(AutomationTrigger::replayPlayoutFinished, *replayInput);
  };
  controller(engine, weakDocument, ask).loadReplayClips();
  return subscriptions;
}

}  // namespace HeadlessReplay
}  // namespace vorlantic
