#include "audio/engine/live/live_audio_output_controller.h"

#include "audio/engine/live/live_audio_output_controller_internal.h"

namespace vorlantic::live_audio_output_controller {

Registry& registry() {
  static Registry* const shared = new Registry();
  return *shared;
}

namespace {

// No controller is locked under the registry's lock, so that none can be destroyed under it.
void addRunning(const std::shared_ptr<LiveAudioOutputController>& controller) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  std::erase_if(r.running, [&](const auto& entry) {
    return entry.second.expired() || entry.first == controller.get();
  });
  r.running.emplace_back(controller.get(), controller);
}

void removeRunning(const LiveAudioOutputController* controller) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  std::erase_if(r.running, [&](const auto& entry) {
    return entry.first == controller || entry.second.expired();
  });
}

}  // namespace
}  // namespace vorlantic::live_audio_output_controller

namespace vorlantic {

// ---------------------------------------------------------------------------------------
// Creation and the facts the sources read.

LiveAudioOutputController::LiveAudioOutputController(Environment environment)
    : environment_(std::move(environment)),
      audioSystem_(environment_.audioSystem ? *environment_.audioSystem
                                            : audio::AudioSystem::standard()),
      defaults_(environment_.defaults ? *environment_.defaults : UserDefaults::standard()),
      inputActivityMeters_(std::make_shared<audio::InputAudioActivityMeterStore>()),
      mixActivityMeters_(std::make_shared<audio::MixAudioActivityMeterStore>()),
      soloActivityMeters_(std::make_shared<audio::MixAudioActivityMeterStore>()),
      programAudioTap_(std::make_shared<ProgramAudioTap>()),
      inputRecordingTaps_(std::make_shared<InputRecordingAudioTaps>()),
      syncCheckAudioTaps_(std::make_shared<InputRecordingAudioTaps>()) {
  const std::int64_t margin = storedMixMarginMilliseconds(defaults_);
  mixMarginMilliseconds_.set(margin);
  mixGraceMilliseconds_ = margin;
  isReportingAudioWorkload_.set(
      defaults_.boolValue("audioWorkloadReportingEnabled").value_or(false));
}

std::shared_ptr<LiveAudioOutputController> LiveAudioOutputController::create() {
  return create(Environment());
}

std::shared_ptr<LiveAudioOutputController> LiveAudioOutputController::create(
    Environment environment) {
  if (!isMainThread()) throw Error("LiveAudioOutputController is made on the main thread.");
  return std::shared_ptr<LiveAudioOutputController>(
      new LiveAudioOutputController(std::move(environment)));
}

LiveAudioOutputController::~LiveAudioOutputController() {
  // The owner normally stops first; whatever still runs is let go the way stop lets it go,
  // with nothing left that could call back into this object.
  deviceWatchTimer_.reset();
  droppedAudioTimer_.reset();
  releaseAll({}, true);
}

void LiveAudioOutputController::requireMainThread(const char* operation) const {
  if (!isMainThread())
    throw Error(
        fmt::format("LiveAudioOutputController.{} must run on the main thread.", operation));
}

LiveAudioOutputController::Date LiveAudioOutputController::now() const {
  // Signed: a test's virtual time may end behind the time the controller was made at.
  const auto elapsed = static_cast<std::int64_t>(hostClockNanoseconds() - hostOrigin_);
  return wallOrigin_ +
         std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(elapsed));
}

template <class Work>
std::function<void()> LiveAudioOutputController::onMain(Work work) {
  std::weak_ptr<LiveAudioOutputController> weak = weak_from_this();
  return [weak, work = std::move(work)]() mutable {
    MainQueue::shared().async([weak, work = std::move(work)]() mutable {
      if (auto self = weak.lock()) work(*self);
    });
  };
}

std::shared_ptr<LiveAudioWorker> LiveAudioOutputController::worker() const {
  std::lock_guard guard(workerLock_);
  return worker_;
}

std::int64_t LiveAudioOutputController::mediaSchedulingLeadNanoseconds() const {
  std::lock_guard guard(mediaSchedulingLock_);
  return mediaSchedulingLead_;
}

std::int64_t LiveAudioOutputController::pictureWaitNanoseconds() const {
  std::lock_guard guard(mediaSchedulingLock_);
  return std::max<std::int64_t>(0, laoc::saturated(laoc::Wide{mixGraceMilliseconds_} * 1'000'000 +
                                                   laoc::Wide{effectLatencyNanoseconds_}));
}

std::int64_t LiveAudioOutputController::timelineCapacityNanoseconds() const {
  std::lock_guard guard(mediaSchedulingLock_);
  return timelineCapacityNanoseconds_;
}

std::int64_t LiveAudioOutputController::runningSampleRate() const {
  std::lock_guard guard(mediaSchedulingLock_);
  return runningSampleRate_;
}

std::int64_t LiveAudioOutputController::mixGraceMilliseconds() const {
  std::lock_guard guard(mediaSchedulingLock_);
  return mixGraceMilliseconds_;
}

std::int64_t LiveAudioOutputController::effectLatencyNanoseconds() const {
  std::lock_guard guard(mediaSchedulingLock_);
  return effectLatencyNanoseconds_;
}

std::uint64_t LiveAudioOutputController::placementRestartGeneration(const Uuid& inputID) const {
  std::lock_guard guard(mediaSchedulingLock_);
  const auto found = placementRestartGenerations_.find(inputID);
  return found == placementRestartGenerations_.end() ? 0 : found->second;
}

LiveAudioMediaSchedulingValues LiveAudioOutputController::mediaSchedulingValues(
    const Uuid& inputID) const {
  std::lock_guard guard(mediaSchedulingLock_);
  const auto found = placementRestartGenerations_.find(inputID);
  return {mixGraceMilliseconds_, mediaSchedulingLead_, timelineCapacityNanoseconds_,
          found == placementRestartGenerations_.end() ? 0 : found->second};
}

std::optional<std::string> LiveAudioOutputController::runningDeviceDescription() {
  laoc::Registry& r = laoc::registry();
  std::lock_guard guard(r.lock);
  return r.runningDeviceDescription;
}

std::optional<std::int64_t> LiveAudioOutputController::playoutFrameCount(std::int64_t rate,
                                                                         std::int64_t ms) {
  const laoc::Wide product = laoc::Wide{rate} * laoc::Wide{ms};
  if (rate < 1 || ms < 1 || product > laoc::int64Max - 999) return std::nullopt;
  const std::int64_t frames = static_cast<std::int64_t>((product + 999) / 1000);
  // The lead the sources schedule by, and the worker's timeline, must be representable too.
  if (laoc::Wide{frames} * 1'000'000'000 / rate + 100'000'000 > laoc::int64Max) return std::nullopt;
  try {
    const std::int64_t capacity = LiveAudioWorker::timelineCapacityFrameCount(frames, rate);
    (void)LiveAudioWorker::timelineCapacityNanoseconds(capacity, rate);
  } catch (const Error&) {
    return std::nullopt;
  }
  return frames;
}

std::int64_t LiveAudioOutputController::storedMixMarginMilliseconds(const UserDefaults& defaults) {
  const std::optional<std::int64_t> stored = defaults.int64Value("mixMarginMilliseconds");
  if (!stored) return 80;
  return std::clamp<std::int64_t>(*stored, 0, 500);
}

std::map<Uuid, std::string> LiveAudioOutputController::inputNames(
    const std::vector<ShowInput>& inputs) {
  std::map<Uuid, std::string> names;
  for (const ShowInput& input : inputs) names.emplace(input.id, input.name);
  return names;
}

// ---------------------------------------------------------------------------------------
// Start, update, stop.

void LiveAudioOutputController::fail(const Error& error) {
  laoc::change(statusText_, std::string(error.description()));
  laoc::change(isRunning_, false);
  laoc::journal(JournalLevel::error, "Audio output could not start: " + error.description());
}

void LiveAudioOutputController::start(
    const Show& show, const AudioOutputSettings& outputSettings,
    const SwitcherRuntimeState& switcherState,
    std::shared_ptr<LiveAudioVST3RuntimeConfiguration> vst3Configuration) {
  requireMainThread("start");
  if (isRunning_.get() || isStopping_.get()) return;
  if (outputSettings.device.mode == AudioOutputDeviceMode::specificDevice &&
      !outputSettings.device.deviceUID) {
    fail(LiveAudioOutputError(LiveAudioOutputError::Kind::missingDeviceUID));
    return;
  }
  const std::int64_t rate = show.audio.sampleRate.hertz;
  const std::optional<std::int64_t> frames =
      playoutFrameCount(rate, show.audio.playoutBufferDuration.milliseconds);
  if (!frames) {
    fail(LiveAudioOutputError(LiveAudioOutputError::Kind::invalidPlayoutConfiguration));
    return;
  }
  PhysicalSinkConfiguration engine;
  engine.showSampleRate = rate;
  engine.playoutFrameCount = *frames;
  engine.requestedHardwareFrameCount = show.audio.hardwareBuffer.requestedFrameCount;

  std::vector<OpenedSlot> opened =
      openSlots(audioSystem_, OutputDevicePlan(outputSettings), engine);
  std::shared_ptr<LiveAudioWorker> worker;
  try {
    LiveAudioWorker::Options options;
    options.releaseQueue = environment_.workerReleaseQueue;
    options.startsRenderTimer = environment_.workerStartsRenderTimer;
    options.laneCount = environment_.workerLaneCount;
    worker = LiveAudioWorker::create(nullptr, rate, show.audio.resamplingQuality, *frames,
                                     inputActivityMeters_, mixActivityMeters_, programAudioTap_,
                                     inputRecordingTaps_, syncCheckAudioTaps_, vst3Configuration,
                                     options);
  } catch (const std::exception& error) {
    for (const OpenedSlot& entry : opened)
      if (entry.slot->unit) entry.slot->unit->stop();
    fail(Error(laoc::errorText(error)));
    return;
  }

  slots_.clear();
  for (const OpenedSlot& entry : opened) slots_.push_back(entry.slot);
  sinkConfiguration_ = engine;

  worker->update(show, switcherState);
  worker->setMixGraceMilliseconds(mixGraceMilliseconds());
  if (isReportingAudioWorkload_.get()) worker->workloadMonitor().reset();
  worker->isReportingWorkload.store(isReportingAudioWorkload_.get());

  {
    std::lock_guard guard(mediaSchedulingLock_);
    mediaSchedulingLead_ =
        laoc::saturated(laoc::Wide{*frames} * 1'000'000'000 / laoc::Wide{rate} + 100'000'000);
    timelineCapacityNanoseconds_ = LiveAudioWorker::timelineCapacityNanoseconds(
        LiveAudioWorker::timelineCapacityFrameCount(*frames, rate), rate);
    runningSampleRate_ = rate;
  }
  if (vst3Configuration) {
    setEffectLatency(vst3Configuration->timing());
  } else {
    setEffectLatency(0, rate);
  }

  laoc::addRunning(shared_from_this());
  {
    std::lock_guard guard(workerLock_);
    worker_ = worker;
  }
  givenBuiltInEffects_.clear();
  meteredVST3Configuration_ = vst3Configuration;
  placementWatch_ = {};
  placementRestarts_ = {};
  inputNames_ = inputNames(show.inputs);
  startDroppedAudioReporting();

  laoc::change(isRunning_, true);
  soloRoute_ = outputSettings.solo;
  soloLevel_ = outputSettings.soloLevel;
  setupDevice_ = outputSettings.device;

  applySolo(false);
  pushOutputs();
  startDeviceWatch();

  for (const OpenedSlot& entry : opened) {
    if (entry.device && entry.slot->unit) {
      rememberName(*entry.device, entry.slot->selection, defaults_);
      laoc::journal(JournalLevel::info, "Audio output: " + entry.device->name + ", " +
                                            entry.slot->routingDescription());
    } else {
      waitForOutputDevice(*entry.slot, entry.deviceIsPresent, entry.error);
    }
  }
  if (opened.empty())
    laoc::journal(JournalLevel::info, "Audio output: no mix plays on a device here");

  describeDevices(*frames);
  alignDevices();
  refreshPlaysHere();
}

void LiveAudioOutputController::setEffectLatency(
    const LiveAudioVST3RuntimeConfiguration::Timing& timing) {
  const std::int64_t frames = laoc::saturated(laoc::Wide{timing.sourceFrameCount} +
                                              laoc::Wide{timing.busAlignmentFrameCount} +
                                              laoc::Wide{timing.masterFrameCount});
  setEffectLatency(frames, runningSampleRate());
}

void LiveAudioOutputController::setEffectLatency(std::int64_t frameCount, std::int64_t sampleRate) {
  requireMainThread("setEffectLatency");
  const std::int64_t nanoseconds =
      frameCount >= 1 && sampleRate >= 1
          ? laoc::saturated(laoc::Wide{frameCount} * 1'000'000'000 / laoc::Wide{sampleRate})
          : 0;
  std::int64_t previous = 0;
  std::int64_t grace = 0;
  {
    std::lock_guard guard(mediaSchedulingLock_);
    previous = effectLatencyNanoseconds_;
    effectLatencyNanoseconds_ = nanoseconds;
    grace = mixGraceMilliseconds_;
  }
  const std::int64_t milliseconds =
      static_cast<std::int64_t>((laoc::Wide{nanoseconds} + 500'000) / 1'000'000);
  effectLatencyMilliseconds_.set(milliseconds);
  if (nanoseconds != previous)
    laoc::journal(JournalLevel::info,
                  fmt::format("Audio effects add {} ms: pictures now wait {} ms for the sound",
                              milliseconds, laoc::saturated(laoc::Wide{milliseconds} + grace)));
}

void LiveAudioOutputController::update(const Show& show,
                                       const SwitcherRuntimeState& switcherState) {
  requireMainThread("update");
  inputNames_ = inputNames(show.inputs);
  if (const auto running = worker()) running->update(show, switcherState);
}

void LiveAudioOutputController::stop(StopCompletion completion) {
  requireMainThread("stop");
  if (isStopping_.get()) {
    if (completion) completion(std::nullopt);
    return;
  }
  releaseAll(std::move(completion), false);
}

void LiveAudioOutputController::releaseAll(StopCompletion completion, bool isDestroying) {
  laoc::removeRunning(this);
  {
    laoc::Registry& r = laoc::registry();
    std::lock_guard guard(r.lock);
    if (r.runningDeviceDescription == ownDeviceDescription_) r.runningDeviceDescription.reset();
  }
  ownDeviceDescription_.reset();
  closeVST3Editors();
  std::shared_ptr<LiveAudioWorker> stopped;
  {
    std::lock_guard guard(workerLock_);
    stopped = std::move(worker_);
    worker_.reset();
  }
  meteredVST3Configuration_.reset();
  givenBuiltInEffects_.clear();
  std::vector<Output> outputs;
  for (const auto& slot : slots_)
    if (slot->unit) outputs.push_back(slot->unit);
  for (const Output& output : retiringOutputs_) outputs.push_back(output);
  slots_.clear();
  retiringOutputs_.clear();
  soloHostSlot_.reset();
  alignmentDescription_.reset();
  if (!isDestroying) {
    setEffectLatency(0, runningSampleRate());
  } else {
    std::lock_guard guard(mediaSchedulingLock_);
    effectLatencyNanoseconds_ = 0;
  }
  {
    std::lock_guard guard(mediaSchedulingLock_);
    mediaSchedulingLead_ = 0;
    timelineCapacityNanoseconds_ = 0;
    runningSampleRate_ = 0;
  }
  sinkConfiguration_.reset();
  stopDroppedAudioReporting();
  deviceWatchTimer_.reset();
  for (const Output& output : outputs) output->stop();
  if (soloDeviceOutput_) soloDeviceOutput_->stop();
  soloDeviceOutput_.reset();
  for (const Output& output : retiringSoloOutputs_) output->stop();
  retiringSoloOutputs_.clear();

  soloActivityMeters_->reset();
  laoc::change(soloStatusText_, std::string("Off"));
  mixActivityMeters_->reset();
  laoc::change(waitingForDeviceName_, std::optional<std::string>());
  laoc::change(notPlayingHereReason_, std::optional<std::string>());
  laoc::change(isSoloPlaying_, false);
  laoc::change(isRunning_, false);

  if (!stopped) {
    laoc::change(statusText_, std::string("Stopped"));
    if (completion) completion(std::nullopt);
    return;
  }
  if (!isDestroying) {
    laoc::change(isStopping_, true);
    laoc::change(statusText_, std::string("Stopping audio output…"));
  }
  std::weak_ptr<LiveAudioOutputController> weak =
      isDestroying ? std::weak_ptr<LiveAudioOutputController>() : weak_from_this();
  stopped->shutdown(
      std::chrono::milliseconds(50),
      [weak, completion = std::move(completion)](
          std::optional<LiveAudioVST3StateCapture> capture,
          std::vector<std::shared_ptr<LiveAudioVST3RuntimeConfiguration>> configurations) mutable {
        MainQueue::shared().async([weak, completion = std::move(completion),
                                   capture = std::move(capture),
                                   configurations = std::move(configurations)]() mutable {
          if (auto self = weak.lock()) {
            laoc::change(self->isStopping_, false);
            laoc::change(self->statusText_, std::string("Stopped"));
          }
          if (completion) completion(std::move(capture));
          // Plug-ins are let go here, on the main thread, after the caller had the capture.
          configurations.clear();
        });
      });
}

bool LiveAudioOutputController::haltAllForExit(double waitingAtMostSeconds) {
  std::vector<std::weak_ptr<LiveAudioOutputController>> running;
  {
    laoc::Registry& r = laoc::registry();
    std::lock_guard guard(r.lock);
    for (const auto& entry : r.running) running.push_back(entry.second);
  }
  std::vector<std::shared_ptr<LiveAudioWorker>> workers;
  for (const auto& weak : running) {
    if (const auto controller = weak.lock())
      if (auto worker = controller->worker()) workers.push_back(std::move(worker));
  }
  struct Group {
    std::mutex lock;
    std::condition_variable done;
    std::size_t pending = 0;
  };
  auto group = std::make_shared<Group>();
  group->pending = workers.size();
  for (const auto& running : workers) {
    running->shutdown(
        std::chrono::milliseconds(500),
        [group](std::optional<LiveAudioVST3StateCapture>,
                std::vector<std::shared_ptr<LiveAudioVST3RuntimeConfiguration>> configurations) {
          {
            laoc::Registry& r = laoc::registry();
            std::lock_guard guard(r.retainedLock);
            for (auto& configuration : configurations)
              r.retainedAtExit.push_back(std::move(configuration));
          }
          std::lock_guard guard(group->lock);
          --group->pending;
          group->done.notify_all();
        });
  }
  workers.clear();
  const auto seconds =
      std::isfinite(waitingAtMostSeconds) ? std::max(0.0, waitingAtMostSeconds) : 0.0;
  std::unique_lock guard(group->lock);
  return group->done.wait_for(guard, std::chrono::duration<double>(std::min(seconds, 1e6)),
                              [&] { return group->pending == 0; });
}

// ---------------------------------------------------------------------------------------
// Health switches.

void LiveAudioOutputController::setReportingAudioWorkload(bool isOn) {
  requireMainThread("setReportingAudioWorkload");
  defaults_.setBool("audioWorkloadReportingEnabled", isOn);
  isReportingAudioWorkload_.set(isOn);
  if (const auto running = worker()) {
    if (isOn) running->workloadMonitor().reset();
    running->isReportingWorkload.store(isOn);
  }
}

void LiveAudioOutputController::setMixMarginMilliseconds(std::int64_t milliseconds) {
  requireMainThread("setMixMarginMilliseconds");
  const std::int64_t clamped = std::clamp<std::int64_t>(milliseconds, 0, 500);
  if (clamped == mixMarginMilliseconds_.get()) return;
  mixMarginMilliseconds_.set(clamped);
  {
    std::lock_guard guard(mediaSchedulingLock_);
    mixGraceMilliseconds_ = clamped;
  }
  defaults_.setInt64("mixMarginMilliseconds", clamped);
  if (const auto running = worker()) running->setMixGraceMilliseconds(clamped);
}

}  // namespace vorlantic
