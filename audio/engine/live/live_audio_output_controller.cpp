#include "audio/engine/live/live_audio_output_controller.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>

#include "audio/devices/audio_device_output.h"
#include "audio/devices/audio_system.h"
#include "audio/engine/builtin_effects_conversion.h"
#include "audio/engine/devices/audio_output_profile_store.h"
#include "audio/engine/live/live_audio_output_error.h"
#include "audio/engine/live/live_audio_solo_output.h"
#include "audio/engine/live/live_audio_workload_monitor.h"
#include "audio/engine/live/wide_integer.h"
#include "audio/engine/meters/mix_audio_activity_meter_store.h"
#include "audio/engine/program_audio_tap.h"
#include "audio/meters/input_audio_activity_meter_store.h"
#include "model/journal/show_journal.h"
#include "model/show/show.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/user_defaults.h"

namespace vorlantic::live_audio_output_controller {
namespace {

using Wide = wide::Wide;
constexpr Wide int64Max = std::numeric_limits<std::int64_t>::max();
constexpr Wide int64Min = std::numeric_limits<std::int64_t>::min();

std::int64_t saturated(Wide value) {
  return static_cast<std::int64_t>(std::clamp(value, int64Min, int64Max));
}

// Every controller that has started and not stopped, by address and weakly.
struct Registry {
  std::mutex lock;
  std::vector<std::pair<const LiveAudioOutputController*, std::weak_ptr<LiveAudioOutputController>>>
      running;
  std::optional<std::string> runningDeviceDescription;
  std::mutex retainedLock;
  // Filled only while the application quits, never emptied: no plug-in is torn down then.
  std::vector<std::shared_ptr<LiveAudioVST3RuntimeConfiguration>> retainedAtExit;
};

Registry& registry() {
  static Registry* const shared = new Registry();
  return *shared;
}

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

// Publishes only a change, so that observers see each value once.
template <class T>
void change(const Observable<T>& observable, const T& value) {
  if (observable.get() != value) const_cast<Observable<T>&>(observable).set(value);
}

std::string pairText(std::int64_t c) { return fmt::format("{}–{}", c, c + 1); }

std::string errorText(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->description();
  return error.what();
}

void journal(JournalLevel level, std::string text) { ShowJournal::record(level, std::move(text)); }

}  // namespace
}  // namespace vorlantic::live_audio_output_controller

namespace vorlantic {

namespace laoc = live_audio_output_controller;
using audio::AudioDevice;
using audio::AudioDeviceOutput;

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

// ---------------------------------------------------------------------------------------
// Routing, the device plan and alignment.

std::string LiveAudioOutputController::slotName(const OutputDeviceSlot& slot) const {
  return displayName(audioSystem_, slot.selection, defaults_);
}

void LiveAudioOutputController::publishWaitingName() {
  std::optional<std::string> first;
  for (const auto& slot : slots_) {
    if (slot->waitingName) {
      first = slot->waitingName;
      break;
    }
  }
  laoc::change(waitingForDeviceName_, first);
}

void LiveAudioOutputController::applyRouting(const AudioOutputSettings& settings) {
  requireMainThread("applyRouting");
  if (!isRunning_.get() || !sinkConfiguration_) return;
  const std::optional<AudioOutputDeviceSelection> oldSoloSelection =
      soloRoute_ ? std::optional(soloSelection()) : std::nullopt;
  const bool soloRouteChanged = soloRoute_ != settings.solo;
  const bool soloLevelUnchanged = soloLevel_ == settings.soloLevel;
  setupDevice_ = settings.device;
  soloRoute_ = settings.solo;
  soloLevel_ = settings.soloLevel;

  std::vector<std::shared_ptr<OutputDeviceSlot>> old = slots_;
  std::vector<std::shared_ptr<OutputDeviceSlot>> kept;
  std::vector<std::shared_ptr<OutputDeviceSlot>> opened;
  std::vector<OpenedSlot> openedEntries;
  const OutputDevicePlan plan(settings);
  for (const OutputDevicePlan::Device& planned : plan.devices) {
    const auto match = std::find_if(old.begin(), old.end(), [&](const auto& slot) {
      return slot->selection == planned.selection &&
             slot->configuration.masterFirstChannel == planned.masterFirstChannel &&
             slot->configuration.busFirstChannels == planned.busFirstChannels;
    });
    if (match != old.end()) {
      kept.push_back(*match);
      old.erase(match);
      continue;
    }
    OutputDevicePlan single;
    single.devices.push_back(planned);
    OpenedSlot entry = std::move(openSlots(audioSystem_, single, *sinkConfiguration_).front());
    kept.push_back(entry.slot);
    openedEntries.push_back(std::move(entry));
  }
  // Slots leave use; their units stop once the worker has the new list.
  for (const auto& slot : old) {
    if (slot->unit) retiringOutputs_.push_back(slot->unit);
    if (slot->waitingName)
      laoc::journal(JournalLevel::notice, "Audio output: no longer waiting for " + slotName(*slot));
  }
  slots_ = kept;
  for (OpenedSlot& entry : openedEntries)
    if (!entry.slot->unit) waitForOutputDevice(*entry.slot, entry.deviceIsPresent, entry.error);
  publishWaitingName();

  const std::shared_ptr<OutputDeviceSlot> candidate = soloHostCandidate();
  bool hostChanged = candidate != soloHostSlot_;
  if (!hostChanged && candidate &&
      std::find(slots_.begin(), slots_.end(), candidate) == slots_.end())
    hostChanged = true;
  const std::optional<AudioOutputDeviceSelection> newSoloSelection =
      soloRoute_ ? std::optional(soloSelection()) : std::nullopt;
  if (oldSoloSelection == newSoloSelection && !hostChanged && !soloRouteChanged) {
    if (!soloLevelUnchanged) {
      if (const auto running = worker())
        running->setSoloLevel(LiveAudioSoloOutput::level(
            soloLevel_ ? std::optional(soloLevel_->decibels) : std::nullopt));
    }
  } else {
    applySolo(false);
  }
  pushOutputs();

  for (const OpenedSlot& entry : openedEntries) {
    if (!entry.device || !entry.slot->unit) continue;
    rememberName(*entry.device, entry.slot->selection, defaults_);
    laoc::journal(JournalLevel::info,
                  "Audio output: " + entry.device->name + ", " + entry.slot->routingDescription());
  }
  for (const auto& slot : old)
    if (slot->unit)
      laoc::journal(JournalLevel::info,
                    "Audio output: " + slotName(*slot) + " plays no mix any more");
  describeDevices(sinkConfiguration_->playoutFrameCount);
  alignDevices();
  refreshPlaysHere();
}

void LiveAudioOutputController::pushOutputs() {
  const auto running = worker();
  if (!running) return;
  std::vector<Output> outputs;
  for (const auto& slot : slots_)
    if (slot->unit) outputs.push_back(slot->unit);
  auto retired = std::make_shared<std::vector<Output>>(std::move(retiringOutputs_));
  retiringOutputs_.clear();
  Output soloHost = soloHostSlot_ ? soloHostSlot_->unit : nullptr;
  running->setOutputs(std::move(outputs), std::move(soloHost), [retired]() mutable {
    // The worker writes into them no more: they stop on the main thread.
    MainQueue::shared().async([retired = std::move(retired)] {
      for (const Output& output : *retired) output->stop();
    });
  });
}

void LiveAudioOutputController::waitForOutputDevice(OutputDeviceSlot& slot, bool isConnected,
                                                    const std::optional<std::string>& error) {
  const std::string name = slotName(slot);
  laoc::change(statusText_, std::string(isConnected ? name + " could not be opened · trying again"
                                                    : "Waiting for " + name));
  if (slot.waitingName) return;
  slot.waitingName = name;
  publishWaitingName();
  if (error) VorlanticLog::audio().error("The audio output device could not be opened: {}", *error);
  laoc::journal(JournalLevel::notice,
                isConnected
                    ? "Audio output: " + name +
                          " could not be opened; the mix carries on without it and keeps trying"
                    : "Audio output: waiting for " + name +
                          ", which is not connected; the mix carries on without it");
}

void LiveAudioOutputController::describeDevices(std::int64_t playoutFrameCount) {
  std::vector<std::optional<AudioDevice>> resolved;
  for (const auto& slot : slots_)
    resolved.push_back(slot->unit ? resolveDevice(audioSystem_, slot->selection) : std::nullopt);
  std::string deviceText;
  if (slots_.empty()) {
    deviceText = "No device: Master and the buses play nowhere here";
  } else {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (resolved[i]) {
        entries.push_back(fmt::format("{} · {} ch · {} Hz", resolved[i]->name,
                                      resolved[i]->outputChannelCount,
                                      static_cast<std::int64_t>(resolved[i]->nominalSampleRate)));
      } else {
        entries.push_back("Waiting for " + slotName(*slots_[i]));
      }
    }
    deviceText = fmt::format("{}", fmt::join(entries, "; "));
  }
  laoc::change(diagnostics_.deviceText, deviceText);
  std::string bufferText = "—";
  for (const auto& device : resolved) {
    if (!device) continue;
    const std::optional<std::int64_t> requested =
        sinkConfiguration_ ? sinkConfiguration_->requestedHardwareFrameCount : std::nullopt;
    bufferText = hardwareBufferDescription(requested, device->hardwareBufferFrameCount);
    break;
  }
  laoc::change(diagnostics_.hardwareBufferText, bufferText);
  {
    laoc::Registry& r = laoc::registry();
    std::lock_guard guard(r.lock);
    r.runningDeviceDescription = deviceText;
  }
  ownDeviceDescription_ = deviceText;

  std::string summary = "Master: no output";
  if (!slots_.empty()) {
    std::vector<std::string> parts;
    for (const auto& slot : slots_)
      parts.push_back(slotName(*slot) + ": " + slot->routingDescription());
    summary = fmt::format("{}", fmt::join(parts, " · "));
  }
  for (const auto& slot : slots_)
    if (!slot->unit) return;
  laoc::change(statusText_, std::string(fmt::format("Running · {} · {} frame playout", summary,
                                                    playoutFrameCount)));
}

std::vector<std::string> LiveAudioOutputController::deviceLines(std::int64_t sampleRate) const {
  std::vector<std::string> lines;
  for (const auto& slot : slots_) {
    if (slot->unit) {
      std::string name;
      if (slot->selection.mode == AudioOutputDeviceMode::specificDevice &&
          slot->selection.deviceUID) {
        name = slotName(*slot);
      } else if (slot->selection.mode == AudioOutputDeviceMode::specificDevice) {
        name = "the system's default output";
      } else {
        name = slotName(*slot);
      }
      lines.push_back(OutputAlignment::description({name}, {slot->alignmentFrames}, sampleRate) +
                      " · " + driftText(*slot->unit));
    } else {
      lines.push_back(slotName(*slot) + " · waiting");
    }
  }
  if (soloDeviceOutput_)
    lines.push_back(displayName(audioSystem_, soloSelection(), defaults_) + " (Solo / Monitor) · " +
                    driftText(*soloDeviceOutput_));
  return lines;
}

std::optional<std::string> LiveAudioOutputController::lineUp(
    audio::AudioSystem& system, const std::vector<std::shared_ptr<OutputDeviceSlot>>& slots,
    std::int64_t sampleRate, const UserDefaults& defaults) {
  std::vector<std::shared_ptr<OutputDeviceSlot>> playing;
  std::vector<double> latencies;
  std::int64_t maximum = std::numeric_limits<std::int64_t>::max();
  for (const auto& slot : slots) {
    if (!slot->unit) continue;
    playing.push_back(slot);
    double latency = 0;
    try {
      latency = slot->unit->outputLatencySeconds();
    } catch (const std::exception&) {
    }
    latencies.push_back(latency);
    maximum = std::min<std::int64_t>(
        maximum, static_cast<std::int64_t>(std::min<std::uint64_t>(
                     slot->unit->maximumAlignmentDelayFrames(),
                     static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))));
  }
  if (playing.empty()) maximum = 0;
  const std::vector<std::int64_t> delays =
      OutputAlignment::delayFrames(latencies, sampleRate, maximum);
  for (std::size_t i = 0; i < playing.size(); ++i) {
    playing[i]->unit->setAlignmentDelayFrames(static_cast<std::uint64_t>(delays[i]));
    playing[i]->alignmentFrames = delays[i];
  }
  if (playing.size() < 2) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& slot : playing) names.push_back(displayName(system, slot->selection, defaults));
  return OutputAlignment::description(names, delays, sampleRate);
}

void LiveAudioOutputController::alignDevices() {
  if (!sinkConfiguration_) return;
  const std::optional<std::string> description =
      lineUp(audioSystem_, slots_, sinkConfiguration_->showSampleRate, defaults_);
  if (!description) {
    alignmentDescription_.reset();
    return;
  }
  if (description == alignmentDescription_) return;
  alignmentDescription_ = description;
  laoc::journal(JournalLevel::info, "Audio output: devices lined up: " + *description);
}

void LiveAudioOutputController::refreshPlaysHere() {
  if (!isRunning_.get()) return;
  std::shared_ptr<OutputDeviceSlot> masterSlot;
  for (const auto& slot : slots_) {
    if (slot->configuration.masterFirstChannel >= 1) {
      masterSlot = slot;
      break;
    }
  }
  const auto plays = [](const OutputDeviceSlot& slot) {
    return slot.unit && !slot.unit->isSuspendedForDeviceChange() && !slot.waitingName;
  };
  const bool masterPlays = masterSlot && plays(*masterSlot);
  bool soloPlays = false;
  if (soloRoute_) {
    if (soloHostSlot_) {
      soloPlays = plays(*soloHostSlot_);
    } else if (soloDeviceOutput_) {
      soloPlays = !soloDeviceOutput_->isSuspendedForDeviceChange();
    }
  }
  const std::optional<std::string> waiting =
      masterSlot && masterSlot->waitingName ? masterSlot->waitingName : waitingForDeviceName_.get();
  std::optional<std::string> reason;
  if (masterPlays || soloPlays) {
  } else if (!masterSlot && !soloRoute_) {
    reason = "Master and Solo have no output";
  } else if (waiting) {
    reason = "Waiting for " + *waiting;
  } else if (masterSlot) {
    reason = "Solo is off and Master is not playing";
  } else {
    reason = "Master has no output; Solo: " + soloStatusText_.get();
  }
  laoc::change(notPlayingHereReason_, reason);
  laoc::change(isSoloPlaying_, soloPlays);
}

// ---------------------------------------------------------------------------------------
// The solo monitor.

AudioOutputDeviceSelection LiveAudioOutputController::soloSelection() const {
  return soloRoute_ && soloRoute_->device ? *soloRoute_->device : setupDevice_;
}

std::shared_ptr<OutputDeviceSlot> LiveAudioOutputController::soloHostCandidate() const {
  if (!soloRoute_) return nullptr;
  const AudioOutputDeviceSelection selection = soloSelection();
  for (const auto& slot : slots_)
    if (slot->selection == selection) return slot;
  const auto device = resolveDevice(audioSystem_, selection);
  if (!device) return nullptr;
  for (const auto& slot : slots_)
    if (slot->unit && slot->deviceID == device->deviceID) return slot;
  return nullptr;
}

void LiveAudioOutputController::setSolo(const std::optional<SoloOutputRoute>& route,
                                        const std::optional<InputAudioGain>& level) {
  requireMainThread("setSolo");
  const bool routeChanged = route != soloRoute_;
  soloRoute_ = route;
  soloLevel_ = level;
  if (!isRunning_.get()) return;
  if (routeChanged) {
    applySolo(true);
  } else if (const auto running = worker()) {
    running->setSoloLevel(
        LiveAudioSoloOutput::level(level ? std::optional(level->decibels) : std::nullopt));
  }
}

void LiveAudioOutputController::replaceWorkerSolo(const std::shared_ptr<LiveAudioWorker>& running,
                                                  std::shared_ptr<LiveAudioSoloSink> sink,
                                                  bool isOn) {
  const float level =
      LiveAudioSoloOutput::level(soloLevel_ ? std::optional(soloLevel_->decibels) : std::nullopt);
  running->setSolo(isOn, std::move(sink), level, soloActivityMeters_,
                   onMain([](LiveAudioOutputController& self) { self.stopRetiringSoloOutputs(); }));
}

void LiveAudioOutputController::stopRetiringSoloOutputs() {
  std::vector<Output> retired = std::move(retiringSoloOutputs_);
  retiringSoloOutputs_.clear();
  for (const Output& output : retired) output->stop();
}

void LiveAudioOutputController::applySolo(bool pushingOutputs) {
  const auto running = worker();
  if (!running) {
    refreshPlaysHere();
    return;
  }
  const std::shared_ptr<OutputDeviceSlot> previousHost = soloHostSlot_;
  soloHostSlot_.reset();
  for (const auto& slot : slots_)
    if (slot->unit) slot->unit->setSoloFirstChannel(0);
  if (soloDeviceOutput_) {
    retiringSoloOutputs_.push_back(std::move(soloDeviceOutput_));
    soloDeviceOutput_.reset();
  }
  if (!soloRoute_) {
    replaceWorkerSolo(running, nullptr, false);
    soloActivityMeters_->reset();
    laoc::change(soloStatusText_, std::string("Off"));
  } else {
    const std::int64_t c = soloRoute_->channelPair.firstChannel;
    const std::string pair = laoc::pairText(c);
    const std::shared_ptr<OutputDeviceSlot> host = soloHostCandidate();
    if (c < 1) {
      // No device has a channel below 1: such a stored pair plays nowhere.
      replaceWorkerSolo(running, nullptr, false);
      laoc::change(soloStatusText_, "This device has no channels " + pair);
    } else if (host) {
      if (const auto conflict = soloPairConflict(soloRoute_->channelPair, host->configuration)) {
        replaceWorkerSolo(running, nullptr, false);
        laoc::change(soloStatusText_, *conflict);
      } else if (host->unit && !host->unit->setSoloFirstChannel(c)) {
        replaceWorkerSolo(running, nullptr, false);
        laoc::change(soloStatusText_, "This device has no channels " + pair);
      } else {
        soloHostSlot_ = host;
        replaceWorkerSolo(running, nullptr, true);
        laoc::change(soloStatusText_, "Channels " + pair);
        laoc::journal(JournalLevel::info, "Solo output: " + slotName(*host) + ", channels " + pair);
      }
    } else {
      const AudioOutputDeviceSelection selection = soloSelection();
      const auto device =
          sinkConfiguration_ ? resolveDevice(audioSystem_, selection) : std::nullopt;
      if (!device) {
        replaceWorkerSolo(running, nullptr, false);
        laoc::change(soloStatusText_, std::string("Waiting for the solo device…"));
      } else {
        try {
          std::shared_ptr<AudioDeviceOutput> output = AudioDeviceOutput::withBusesAB(
              audioSystem_, *device, static_cast<std::uint64_t>(sinkConfiguration_->showSampleRate),
              static_cast<std::uint64_t>(sinkConfiguration_->playoutFrameCount), c, 0, 0,
              selection.mode == AudioOutputDeviceMode::systemDefault);
          output->start();
          soloDeviceOutput_ = output;
          hasReportedSoloFailure_ = false;
          rememberName(*device, selection, defaults_);
          replaceWorkerSolo(running, std::make_shared<SoloDeviceOutputSink>(output), true);
          laoc::change(soloStatusText_, device->name + " · " + pair);
          laoc::journal(JournalLevel::info, "Solo output: " + device->name + ", channels " + pair);
        } catch (const std::exception& error) {
          replaceWorkerSolo(running, nullptr, false);
          laoc::change(soloStatusText_, std::string("The solo device could not be opened"));
          if (!hasReportedSoloFailure_) {
            hasReportedSoloFailure_ = true;
            VorlanticLog::audio().error(
                "The solo output device could not be opened: {}. Program is not affected, and "
                "this will keep trying.",
                laoc::errorText(error));
          }
        }
      }
    }
  }
  if (pushingOutputs && soloHostSlot_ != previousHost) pushOutputs();
  refreshPlaysHere();
}

// ---------------------------------------------------------------------------------------
// The device watch.

void LiveAudioOutputController::startDeviceWatch() {
  deviceWatchTimer_.reset();
  std::weak_ptr<LiveAudioOutputController> weak = weak_from_this();
  deviceWatchTimer_.emplace(
      MainQueue::shared().every(deviceWatchInterval, std::chrono::milliseconds(50), [weak] {
        if (auto self = weak.lock()) self->watchTick();
      }));
}

void LiveAudioOutputController::watchDevicesNow() {
  requireMainThread("watchDevicesNow");
  watchTick();
}

void LiveAudioOutputController::watchTick() {
  revalidateOutputDevice();
  revalidateSoloDevice();
  refreshPlaysHere();
  journalDropouts();
}

void LiveAudioOutputController::revalidateOutputDevice() {
  if (!sinkConfiguration_) return;
  // A rebind may laoc::change the list's solo host but never the list itself.
  const std::vector<std::shared_ptr<OutputDeviceSlot>> slots = slots_;
  for (const auto& slot : slots) {
    if (slot->unit && !slot->unit->isSuspendedForDeviceChange()) continue;
    const auto device = resolveDevice(audioSystem_, slot->selection);
    if (!device) {
      waitForOutputDevice(*slot, false, std::nullopt);
      continue;
    }
    if (slot->unit && slot->unit->isBoundToDevice(*device)) {
      slot->unit->resumeAfterDeviceRevalidation();
      if (slot->waitingName) outputDeviceConnected(*slot, *device);
      continue;
    }
    laoc::change(statusText_, std::string("Reconnecting " + device->name + "…"));
    rebindPhysicalOutput(slot, *device);
  }
}

void LiveAudioOutputController::rebindPhysicalOutput(const std::shared_ptr<OutputDeviceSlot>& slot,
                                                     const AudioDevice& device) {
  if (!worker()) return;
  Output output;
  std::string failure;
  try {
    output = makeSink(audioSystem_, device, slot->configuration,
                      slot->selection.mode == AudioOutputDeviceMode::systemDefault);
  } catch (const std::exception& error) {
    failure = laoc::errorText(error);
  }
  if (!output) {
    slot->deviceID.reset();
    if (slot->unit) retiringOutputs_.push_back(std::move(slot->unit));
    slot->unit.reset();
    pushOutputs();
    waitForOutputDevice(*slot, true, std::nullopt);
    if (!slot->hasReportedRebindFailure) {
      slot->hasReportedRebindFailure = true;
      VorlanticLog::audio().error(
          "The audio output device could not be reconnected: {}. The mix is still running and "
          "still reaching the stream, the recording and NDI, and this will keep trying.",
          failure);
    }
    return;
  }
  if (slot->unit) retiringOutputs_.push_back(std::move(slot->unit));
  slot->unit = output;
  slot->deviceID = device.deviceID;
  slot->hasReportedRebindFailure = false;
  if (soloRoute_) {
    if (soloHostSlot_ == slot || soloHostCandidate() != soloHostSlot_) applySolo(false);
  }
  pushOutputs();
  if (sinkConfiguration_) describeDevices(sinkConfiguration_->playoutFrameCount);
  alignDevices();
  laoc::change(statusText_, std::string("Running · reconnected to " + device.name));
  VorlanticLog::audio().default_(
      "An audio output moved to a different device. The mix was not interrupted.");
  outputDeviceConnected(*slot, device);
}

void LiveAudioOutputController::outputDeviceConnected(OutputDeviceSlot& slot,
                                                      const AudioDevice& device) {
  rememberName(device, slot.selection, defaults_);
  if (!slot.waitingName) return;
  slot.waitingName.reset();
  publishWaitingName();
  laoc::change(statusText_, std::string("Running · connected to " + device.name));
  laoc::journal(JournalLevel::notice, "Audio output: connected to " + device.name);
}

void LiveAudioOutputController::revalidateSoloDevice() {
  if (!isRunning_.get() || soloHostSlot_ || !soloRoute_) return;
  if (soloDeviceOutput_ && !soloDeviceOutput_->isSuspendedForDeviceChange()) return;
  if (soloHostCandidate()) {
    applySolo(true);
    return;
  }
  const auto device = resolveDevice(audioSystem_, soloSelection());
  if (soloDeviceOutput_) {
    if (!device) {
      laoc::change(soloStatusText_, std::string("Waiting for the solo device…"));
    } else if (soloDeviceOutput_->isBoundToDevice(*device)) {
      soloDeviceOutput_->resumeAfterDeviceRevalidation();
    } else {
      applySolo(true);
    }
    return;
  }
  if (device) applySolo(true);
}

// ---------------------------------------------------------------------------------------
// Health reporting.

void LiveAudioOutputController::startDroppedAudioReporting() {
  droppedAudioTimer_.reset();
  std::weak_ptr<LiveAudioOutputController> weak = weak_from_this();
  droppedAudioTimer_.emplace(
      MainQueue::shared().every(droppedAudioInterval, std::chrono::milliseconds(100), [weak] {
        if (auto self = weak.lock()) self->reportTick();
      }));
}

void LiveAudioOutputController::stopDroppedAudioReporting() {
  droppedAudioTimer_.reset();
  laoc::change(diagnostics_.droppedAudioText, std::string("—"));
}

void LiveAudioOutputController::reportTick() {
  const auto running = worker();
  if (!running) return;
  std::weak_ptr<LiveAudioOutputController> weak = weak_from_this();
  running->timelineStatistics([weak](std::optional<LiveAudioTimelineStatistics> statistics) {
    if (!statistics) return;
    MainQueue::shared().async([weak, statistics = *statistics] {
      if (auto self = weak.lock()) self->statisticsPass(statistics);
    });
  });
  running->placementCounts(
      [weak](std::optional<std::map<Uuid, SourceAudioPlacementCounts>> counts) {
        if (!counts) return;
        MainQueue::shared().async([weak, counts = std::move(*counts)] {
          if (auto self = weak.lock()) self->placementPass(counts);
        });
      });
  running->sampleHealth([weak](std::optional<LiveAudioSampleHealth> health) {
    if (!health) return;
    MainQueue::shared().async([weak, health = std::move(*health)] {
      if (auto self = weak.lock()) self->sampleHealthPass(health);
    });
  });
}

void LiveAudioOutputController::statisticsPass(const LiveAudioTimelineStatistics& statistics) {
  const std::string dropped =
      statistics.lateFrameCount == 0 && statistics.rejectedFutureFrameCount == 0
          ? std::string("None")
          : fmt::format("{} late, {} too early", statistics.lateFrameCount,
                        statistics.rejectedFutureFrameCount);
  laoc::change(diagnostics_.droppedAudioText, dropped);

  if (statistics.recoveredTimelineCount < reportedTimelineRecoveryCount_) {
    reportedTimelineRecoveryCount_ = statistics.recoveredTimelineCount;
  } else if (statistics.recoveredTimelineCount > reportedTimelineRecoveryCount_) {
    reportedTimelineRecoveryCount_ = statistics.recoveredTimelineCount;
    VorlanticLog::audio().error(
        "Mix timeline recovered from ahead of the clock ({} since this output started). A source "
        "submitted audio for a time that had not arrived.",
        statistics.recoveredTimelineCount);
  }

  const std::uint64_t late = statistics.lateFrameCount;
  const std::uint64_t trimmed = statistics.trimmedFrameCount;
  const std::uint64_t early = statistics.rejectedFutureFrameCount;
  if (late < reportedLateFrameCount_ || trimmed < reportedTrimmedFrameCount_ ||
      early < reportedFutureFrameCount_) {
    reportedLateFrameCount_ = late;
    reportedTrimmedFrameCount_ = trimmed;
    reportedFutureFrameCount_ = early;
    return;
  }
  if (late == reportedLateFrameCount_ && trimmed == reportedTrimmedFrameCount_ &&
      early == reportedFutureFrameCount_)
    return;
  const Date at = now();
  if (lastTimelineDropReport_ && at - *lastTimelineDropReport_ < std::chrono::seconds(30)) return;
  const std::uint64_t lateGrowth = late - reportedLateFrameCount_;
  const std::uint64_t earlyGrowth = early - reportedFutureFrameCount_;
  const std::uint64_t trimmedGrowth = trimmed - reportedTrimmedFrameCount_;
  reportedLateFrameCount_ = late;
  reportedTrimmedFrameCount_ = trimmed;
  reportedFutureFrameCount_ = early;
  lastTimelineDropReport_ = at;
  VorlanticLog::audio().default_(
      "Mix timeline lost {} frames arriving too late to place and {} arriving too early, and "
      "trimmed {} from the front of blocks it kept, in the last half minute",
      lateGrowth, earlyGrowth, trimmedGrowth);
}

void LiveAudioOutputController::placementPass(
    const std::map<Uuid, SourceAudioPlacementCounts>& counts) {
  const Date at = now();
  const std::vector<SourceAudioPlacementWatch::Change> changes =
      placementWatch_.observe(counts, at);
  for (const auto& changed : changes) {
    const auto name = inputNames_.find(SourceAudioPlacementWatch::inputID(changed));
    if (name == inputNames_.end()) continue;
    const SourceAudioPlacementJournalEntry entry(changed, name->second);
    laoc::journal(entry.level, entry.text);
  }
  std::set<Uuid> present;
  for (const auto& [id, count] : counts) present.insert(id);
  const std::vector<Uuid> restarts = placementRestarts_.restarts(changes, present, at);
  if (restarts.empty()) return;
  {
    std::lock_guard guard(mediaSchedulingLock_);
    for (const Uuid& id : restarts) ++placementRestartGenerations_[id];
  }
  for (const Uuid& id : restarts) {
    const auto name = inputNames_.find(id);
    VorlanticLog::audio().default_("Placing the sound of {} again: the mix is not taking it",
                                   name != inputNames_.end() ? name->second : id.string());
  }
}

void LiveAudioOutputController::sampleHealthPass(const LiveAudioSampleHealth& health) {
  LiveAudioSampleHealth& reported = reportedSampleHealth_;
  if (health.inputSampleCount < reported.inputSampleCount ||
      health.effectSampleCount < reported.effectSampleCount ||
      health.mixEffectSampleCount < reported.mixEffectSampleCount) {
    reported = health;
    return;
  }
  if (health.inputSampleCount == reported.inputSampleCount &&
      health.effectSampleCount == reported.effectSampleCount &&
      health.mixEffectSampleCount == reported.mixEffectSampleCount)
    return;
  const Date at = now();
  const bool first = reported.inputSampleCount == 0 && reported.effectSampleCount == 0 &&
                     reported.mixEffectSampleCount == 0;
  if (!first && lastSampleHealthReport_ && at - *lastSampleHealthReport_ < std::chrono::seconds(30))
    return;
  const std::uint64_t input = health.inputSampleCount - reported.inputSampleCount;
  const std::uint64_t effect = health.effectSampleCount - reported.effectSampleCount;
  const std::uint64_t mix = health.mixEffectSampleCount - reported.mixEffectSampleCount;
  reported = health;
  lastSampleHealthReport_ = at;
  std::vector<std::string> ids;
  for (const Uuid& id : health.sourceIDs) ids.push_back(id.string());
  std::sort(ids.begin(), ids.end());
  const std::string joined = fmt::format("{}", fmt::join(ids, ", "));
  VorlanticLog::audio().error(
      "Replaced audio that was not a finite number with silence: {} samples from sources, {} "
      "returned by source effects, {} returned by mix effects. {} input(s) involved: {}",
      input, effect, mix, health.sourceIDs.size(), VorlanticLog::Private(joined));
}

void LiveAudioOutputController::journalDropouts() {
  if (!isRunning_.get() || !sinkConfiguration_) return;
  const std::int64_t rate = sinkConfiguration_->showSampleRate;
  const std::int64_t playoutMilliseconds =
      rate > 0 ? static_cast<std::int64_t>(
                     std::llround(static_cast<double>(sinkConfiguration_->playoutFrameCount) /
                                  static_cast<double>(rate) * 1000.0))
               : 0;
  const Date at = now();
  std::vector<std::string> lines;
  const auto watch = [&](OutputDropoutWatch& dropouts, const AudioDeviceOutput*& watched,
                         const Output& unit, const std::string& name) {
    if (!unit) {
      watched = nullptr;
      return;
    }
    if (watched != unit.get()) {
      dropouts = OutputDropoutWatch();
      watched = unit.get();
    }
    const auto statistics = unit->queueStatistics();
    const bool suspended = unit->isSuspendedForDeviceChange();
    if (auto line = dropouts.observe({statistics.overflowCount, statistics.underflowCount},
                                     suspended, name, 10, playoutMilliseconds, at))
      lines.push_back(std::move(*line));
    if (auto line = dropouts.observeDrift(unit->driftCorrectionPartsPerMillion(),
                                          unit->isDriftCorrectionSaturated(), suspended, name, at))
      lines.push_back(std::move(*line));
  };
  for (const auto& slot : slots_) {
    if (!slot->unit) {
      slot->dropoutUnit = nullptr;
      continue;
    }
    watch(slot->dropouts, slot->dropoutUnit, slot->unit, slotName(*slot));
  }
  if (soloDeviceOutput_) {
    watch(soloDropouts_, soloDropoutUnit_, soloDeviceOutput_,
          displayName(audioSystem_, soloSelection(), defaults_) + " (Solo / Monitor)");
  } else {
    soloDropoutUnit_ = nullptr;
  }
  for (std::string& line : lines) laoc::journal(JournalLevel::notice, std::move(line));
  const std::vector<std::string> current = deviceLines(rate);
  laoc::change(diagnostics_.deviceLines, current);
}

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
  using Action = VST3CaptureCoordinator::Action;
  switch (VST3CaptureCoordinator::action(reason, openVST3EditorCount(), isCapturingVST3State_)) {
    case Action::queue:
      pendingCaptureRequests_.emplace_back(reason, std::move(completion));
      return;
    case Action::decline:
      if (completion) completion(std::nullopt);
      return;
    case Action::closeCaptureAndReopen: {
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
    case Action::captureNow:
      isCapturingVST3State_ = true;
      performVST3StateCapture(running, std::move(completion));
      return;
  }
}

void LiveAudioOutputController::performVST3StateCapture(
    const std::shared_ptr<LiveAudioWorker>& running, CaptureCompletion completion) {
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

VST3CaptureCoordinator::Action VST3CaptureCoordinator::action(VST3CaptureReason reason,
                                                              std::int64_t openEditorCount,
                                                              bool isCaptureInFlight) {
  if (isCaptureInFlight) return Action::queue;
  if (openEditorCount <= 0) return Action::captureNow;
  return reason == VST3CaptureReason::editorClosed ? Action::decline
                                                   : Action::closeCaptureAndReopen;
}

}  // namespace vorlantic
