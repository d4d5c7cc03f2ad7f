#include "app/host/headless_replay.h"

#include "app/engine/show_editor_runtime.h"
#include "model/document/show_document.h"
#include "model/journal/show_journal.h"
#include "outputs/replay/replay_output_controller.h"
#include "platform/main_queue.h"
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

ShowReplayController controller(ShowEditorRuntime& engine, std::weak_ptr<ShowDocument> document) {
  ShowReplayController made;
  made.switcher = engine.switcher;
  made.replayLibrary = engine.replayLibrary;
  made.replaySequences = engine.replaySequences;
  made.replayOutput = engine.replayOutput;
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
  const auto runUnlessAsked = [](bool asksFirst, const std::function<void()>& action) {
    if (!asksFirst && action) action();
  };
  environment.requestLastReplayClipDeletion = [runUnlessAsked](std::optional<std::string> name,
                                                               bool asksFirst,
                                                               std::function<void()> action) {
    if (name) runUnlessAsked(asksFirst, action);
  };
  environment.requestSelectedReplayClipDeletion = environment.requestLastReplayClipDeletion;
  environment.requestReplayBucketClear = [runUnlessAsked](std::optional<ReplayBucketClearing> about,
                                                          bool asksFirst,
                                                          std::function<void()> action) {
    runUnlessAsked(asksFirst && about.has_value(), action);
  };
  environment.journal = [](JournalLevel level, std::string text) {
    ShowJournal::record(level, std::move(text));
  };
  return made;
}

std::vector<Subscription> wire(ShowEditorRuntime& engine,
                               const std::shared_ptr<ShowDocument>& document) {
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

  const auto act = [weakDocument, weakEngine](auto&& action) {
    if (const auto running = weakEngine.lock()) action(controller(*running, weakDocument));
  };
  engine.replayLibrary->selectionDidChange = [act] {
    act([](const ShowReplayController& replay) { replay.synchronizeReplayIdleFrame(); });
  };
  engine.replayLibrary->clipsDidChange = [act] {
    act([](const ShowReplayController& replay) { replay.saveReplayManifest(); });
  };
  controller(engine, weakDocument).loadReplayClips();
  return subscriptions;
}

}  // namespace HeadlessReplay
}  // namespace vorlantic
