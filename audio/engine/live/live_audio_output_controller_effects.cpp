#include "audio/engine/live/live_audio_output_controller.h"

#include "audio/engine/live/live_audio_output_controller_internal.h"

namespace vorlantic {

// ---------------------------------------------------------------------------------------
// Live effects.

std::int64_t LiveAudioOutputController::openVST3EditorCount() const {
  std::int64_t count = 0;
  for (const auto& [key, record] : editorSessions_)
    if (record.session && record.session->isVisible()) ++count;
  return count;
}

void LiveAudioOutputController::captureVST3State(VST3CaptureReason reason,
                                                 CaptureCompletion completion) {
  requireMainThread("captureVST3State");
  handleCaptureRequest(reason, std::move(completion));
}

void LiveAudioOutputController::handleCaptureRequest(VST3CaptureReason reason,
                                                     CaptureCompletion completion) {
  const auto running = worker();
  if (!running) {
    if (completion) completion(std::nullopt);
    return;
  }
  using Action = VST3CaptureAction;
  switch (VST3CaptureCoordinator::action(reason, openVST3EditorCount(), isCapturingVST3State_)) {
    case Action::enqueue:
      pendingCaptureRequests_.emplace_back(reason, std::move(completion));
      return;
    case Action::skip:
      if (completion) completion(std::nullopt);
      return;
    case Action::captureWithEditorsClosed: {
      const std::vector<VST3EditorRestorationRequest> editors = visibleVST3Editors();
      closeVST3Editors();
      isCapturingVST3State_ = true;
      performVST3StateCapture(running, [this, editors, completion = std::move(completion)](
                                           std::optional<LiveAudioVST3StateCapture> capture) {
        // Runs on the main thread while this controller exists (see the capture).
        restoreVST3Editors(editors);
        if (completion) completion(std::move(capture));
      });
      return;
    }
    case Action::capture:
      isCapturingVST3State_ = true;
      performVST3StateCapture(running, std::move(completion));
      return;
  }
}

void LiveAudioOutputController::performVST3StateCapture(
    const std::shared_ptr<LiveAudioWorker>& running, CaptureCompletion completion) {
  std::shared_ptr<LiveAudioVST3RuntimeConfiguration> configuration;
  {
    std::lock_guard guard(workerLock_);
    configuration = meteredVST3Configuration_;
  }
  // Here, on the main thread, rather than on the worker, which holds the sound while it
  // captures.
  if (configuration) configuration->reserveStateCapture();
  std::weak_ptr<LiveAudioOutputController> weak = weak_from_this();
  running->captureVST3State([weak, completion = std::move(completion)](
                                std::optional<LiveAudioVST3StateCapture> capture) mutable {
    MainQueue::shared().async(
        [weak, completion = std::move(completion), capture = std::move(capture)]() mutable {
          auto self = weak.lock();
          if (!self) return;
          self->isCapturingVST3State_ = false;
          if (completion) completion(std::move(capture));
          self->drainPendingCaptureRequests();
        });
  });
}

void LiveAudioOutputController::drainPendingCaptureRequests() {
  auto requests = std::move(pendingCaptureRequests_);
  pendingCaptureRequests_.clear();
  for (auto& [reason, completion] : requests) handleCaptureRequest(reason, std::move(completion));
}

std::shared_ptr<VorlanticVST3Processor> LiveAudioOutputController::editorProcessor(
    const VST3EffectChainTarget& target, const Uuid& effectID) const {
  // The configuration the worker runs is the one last handed to it from here.
  std::shared_ptr<LiveAudioVST3RuntimeConfiguration> configuration;
  {
    std::lock_guard guard(workerLock_);
    if (!worker_) return nullptr;
    configuration = meteredVST3Configuration_;
  }
  if (!configuration || !environment_.editorProcessor) return nullptr;
  return environment_.editorProcessor(*configuration, target, effectID);
}

void LiveAudioOutputController::openVST3Editor(const VST3EffectChainTarget& target,
                                               const Uuid& effectID, const std::string& title) {
  requireMainThread("openVST3Editor");
  if (!isRunning_.get() || isStopping_.get())
    throw VST3EditorOpenError(VST3EditorOpenError::Kind::audioOutputNotRunning);
  if (isReplacingVST3_.get())
    throw VST3EditorOpenError(VST3EditorOpenError::Kind::replacementInProgress);
  const VST3EditorSessionKey key{target, effectID};
  if (const auto found = editorSessions_.find(key); found != editorSessions_.end() &&
                                                    found->second.session &&
                                                    !found->second.session->isClosed()) {
    found->second.session->show();
    return;
  }
  const std::shared_ptr<VorlanticVST3Processor> processor = editorProcessor(target, effectID);
  if (!processor) throw VST3EditorOpenError(VST3EditorOpenError::Kind::effectUnavailable);
  std::optional<VST3EditorAccessory> accessory;
  if (vst3EditorAccessory_) accessory = vst3EditorAccessory_(target, effectID);
  std::shared_ptr<VorlanticVST3EditorSession> session =
      processor->makeEditorSession(title, accessory);
  if (!session) throw VST3EditorOpenError(VST3EditorOpenError::Kind::effectUnavailable);
  std::weak_ptr<LiveAudioOutputController> weak = weak_from_this();
  std::weak_ptr<VorlanticVST3EditorSession> weakSession = session;
  session->setDidCloseHandler([weak, key, weakSession] {
    MainQueue::shared().async([weak, key, weakSession] {
      auto self = weak.lock();
      if (!self) return;
      const auto found = self->editorSessions_.find(key);
      // Only the session this handler belongs to leaves; a reopened one stays.
      if (found != self->editorSessions_.end() && found->second.session == weakSession.lock())
        self->editorSessions_.erase(found);
      if (!self->isReplacingVST3_.get() && !self->isClosingVST3Editors_ &&
          self->vst3EditorDidClose_)
        self->vst3EditorDidClose_();
    });
  });
  editorSessions_[key] = VST3EditorSessionRecord{title, std::move(session)};
}

std::vector<VST3EditorRestorationRequest> LiveAudioOutputController::visibleVST3Editors() const {
  std::vector<VST3EditorRestorationRequest> requests;
  for (const auto& [key, record] : editorSessions_) {
    if (!record.session || !record.session->isVisible()) continue;
    const auto [x, y] = record.session->frameOrigin();
    requests.push_back({key, record.title, x, y});
  }
  return requests;
}

void LiveAudioOutputController::restoreVST3Editors(
    const std::vector<VST3EditorRestorationRequest>& requests) {
  for (const VST3EditorRestorationRequest& request : requests) {
    try {
      openVST3Editor(request.key.target, request.key.effectID, request.title);
    } catch (const std::exception&) {
      continue;
    }
    const auto found = editorSessions_.find(request.key);
    if (found != editorSessions_.end() && found->second.session)
      found->second.session->setFrameOrigin(request.frameOriginX, request.frameOriginY);
  }
}

void LiveAudioOutputController::closeVST3Editors() {
  isClosingVST3Editors_ = true;
  auto sessions = std::move(editorSessions_);
  editorSessions_.clear();
  for (auto& [key, record] : sessions)
    if (record.session) record.session->close();
  isClosingVST3Editors_ = false;
}

bool LiveAudioOutputController::canReachVST3InPlace() const {
  return isRunning_.get() && !isStopping_.get() && !isReplacingVST3_.get() &&
         !isCapturingVST3State_;
}

std::optional<VST3EffectStateSnapshot> LiveAudioOutputController::readVST3State(
    const VST3EffectChainTarget& target, const Uuid& effectID) {
  requireMainThread("readVST3State");
  if (!canReachVST3InPlace()) return std::nullopt;
  const auto processor = editorProcessor(target, effectID);
  if (!processor) return std::nullopt;
  try {
    return processor->captureState();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool LiveAudioOutputController::loadVST3State(const Data& componentState,
                                              const std::optional<Data>& controllerState,
                                              const VST3EffectChainTarget& target,
                                              const Uuid& effectID) {
  requireMainThread("loadVST3State");
  if (!canReachVST3InPlace()) return false;
  const auto processor = editorProcessor(target, effectID);
  if (!processor) return false;
  try {
    processor->loadState(componentState, controllerState);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void LiveAudioOutputController::setVST3EffectBypassed(bool bypassed,
                                                      const VST3EffectChainTarget& target,
                                                      const Uuid& effectID,
                                                      std::function<void(bool)> completion) {
  requireMainThread("setVST3EffectBypassed");
  const auto running = worker();
  if (!running || !isRunning_.get() || isStopping_.get() || isReplacingVST3_.get()) {
    if (completion) completion(false);
    return;
  }
  std::weak_ptr<LiveAudioOutputController> weak = weak_from_this();
  running->setVST3EffectBypassed(
      bypassed, target, effectID,
      [weak, completion = std::move(completion)](
          bool found, std::optional<LiveAudioVST3RuntimeConfiguration::Timing> timing) mutable {
        MainQueue::shared().async([weak, completion = std::move(completion), found, timing] {
          if (auto self = weak.lock(); self && timing) self->setEffectLatency(*timing);
          if (completion) completion(found);
        });
      });
}

void LiveAudioOutputController::replaceVST3Configuration(
    std::shared_ptr<LiveAudioVST3RuntimeConfiguration> configuration,
    ReplacementCompletion completion) {
  requireMainThread("replaceVST3Configuration");
  const auto running = worker();
  if (!running || !isRunning_.get() || isStopping_.get() || isReplacingVST3_.get()) {
    if (completion) completion(false, std::nullopt);
    return;
  }
  const std::vector<VST3EditorRestorationRequest> editors = visibleVST3Editors();
  laoc::change(isReplacingVST3_, true);
  closeVST3Editors();
  std::weak_ptr<LiveAudioOutputController> weak = weak_from_this();
  running->replaceVST3Configuration(
      configuration,
      [weak, editors, configuration, completion = std::move(completion)](
          bool swapped, std::optional<LiveAudioVST3StateCapture> capture,
          std::vector<std::shared_ptr<LiveAudioVST3RuntimeConfiguration>> released) mutable {
        MainQueue::shared().async([weak, editors, configuration = std::move(configuration),
                                   completion = std::move(completion), swapped,
                                   capture = std::move(capture),
                                   released = std::move(released)]() mutable {
          if (auto self = weak.lock()) {
            laoc::change(self->isReplacingVST3_, false);
            if (swapped && self->isRunning_.get()) {
              self->meteredVST3Configuration_ = configuration;
              self->restoreVST3Editors(editors);
              self->setEffectLatency(configuration->timing());
            }
            self->resendBuiltInEffects();
          }
          if (completion) completion(swapped, std::move(capture));
          // What the worker gave up goes here, on the main thread.
          released.clear();
          configuration.reset();
        });
      });
}

void LiveAudioOutputController::setBuiltInEffects(const AudioBuiltInEffects& effects,
                                                  const VST3EffectChainTarget& target,
                                                  std::function<void()> missing) {
  requireMainThread("setBuiltInEffects");
  givenBuiltInEffects_.insert_or_assign(target, effects);
  if (isReplacingVST3_.get()) return;
  sendBuiltInEffects(effects, target, std::move(missing));
}

void LiveAudioOutputController::sendBuiltInEffects(const AudioBuiltInEffects& effects,
                                                   const VST3EffectChainTarget& target,
                                                   std::function<void()> missing) {
  const auto running = worker();
  if (!running || !isRunning_.get() || isStopping_.get()) return;
  std::weak_ptr<LiveAudioOutputController> weak = weak_from_this();
  running->setBuiltInEffects(
      engineParameters(effects), target,
      [weak, missing = std::move(missing)](
          bool hasPath, std::optional<LiveAudioVST3RuntimeConfiguration::Timing> timing) mutable {
        MainQueue::shared().async([weak, missing = std::move(missing), hasPath, timing] {
          auto self = weak.lock();
          if (!self) return;
          if (timing) self->setEffectLatency(*timing);
          if (!hasPath && missing) missing();
        });
      });
}

void LiveAudioOutputController::resendBuiltInEffects() {
  for (const auto& [target, effects] : givenBuiltInEffects_)
    sendBuiltInEffects(effects, target, {});
}

void LiveAudioOutputController::setVST3EditorDidClose(std::function<void()> handler) {
  requireMainThread("setVST3EditorDidClose");
  vst3EditorDidClose_ = std::move(handler);
}

void LiveAudioOutputController::setVST3EditorAccessory(EditorAccessoryProvider provider) {
  requireMainThread("setVST3EditorAccessory");
  vst3EditorAccessory_ = std::move(provider);
}

// ---------------------------------------------------------------------------------------

VST3EditorOpenError::VST3EditorOpenError(Kind kind)
    : Error([kind] {
        switch (kind) {
          case Kind::audioOutputNotRunning:
            return "Start audio output before opening a VST3 editor.";
          case Kind::effectUnavailable:
            return "The prepared VST3 effect is unavailable or bypassed.";
          case Kind::replacementInProgress:
            return "The VST3 chain is being replaced. Try opening the editor again in a moment.";
        }
        return "";
      }()),
      kind_(kind) {}

}  // namespace vorlantic
