#include "audio/engine/live/live_audio_worker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "audio/devices/audio_device_output.h"
#include "audio/engine/live/brief_spin_mutex.h"
#include "audio/engine/live/device_clock_drift_compensator.h"
#include "audio/engine/live/flush_to_zero.h"
#include "audio/engine/live/live_audio_ingress_limiter.h"
#include "audio/engine/live/live_audio_ingress_ring.h"
#include "audio/engine/live/live_audio_output_error.h"
#include "audio/engine/live/live_audio_retire_ring.h"
#include "audio/engine/live/live_audio_solo_output.h"
#include "audio/engine/live/live_audio_source_lanes.h"
#include "audio/engine/live/live_audio_source_processor.h"
#include "audio/engine/live/live_audio_worker_queue.h"
#include "audio/engine/live/live_audio_workload_monitor.h"
#include "audio/engine/live/wide_integer.h"
#include "audio/engine/meters/mix_audio_activity_meter_store.h"
#include "audio/engine/program_audio_tap.h"
#include "audio/engine/vst3/live_audio_vst3_mix_processor.h"
#include "audio/meters/input_audio_activity_meter_store.h"
#include "model/show/show.h"
#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/media_host_clock.h"
#include "platform/real_time_priority.h"

namespace vorlantic {

namespace live_audio_worker_internal {

using wide::Wide;

constexpr Wide largestFrameCount = std::numeric_limits<std::int64_t>::max();

[[noreturn]] void invalidPlayout() {
  throw LiveAudioOutputError(LiveAudioOutputError::Kind::invalidPlayoutConfiguration);
}

std::int64_t checked(Wide value) {
  if (value < 0 || value > largestFrameCount) invalidPlayout();
  return static_cast<std::int64_t>(value);
}

// ⌈rate × milliseconds / 1000⌉, at least 1.
std::int64_t framesForMilliseconds(std::int64_t rate, std::int64_t milliseconds) {
  const Wide product = Wide{rate} * Wide{milliseconds};
  return std::max<std::int64_t>(1, checked((product + 999) / 1000));
}

std::uint64_t uptime() noexcept { return hostClockNanoseconds(); }

bool splitIsActive(const InputAudioSettings& settings) {
  return settings.split.has_value() && settings.split->isEnabled &&
         settings.channelSelection.mode == InputAudioChannelSelection::Mode::stereo &&
         settings.pairing.includesOwn;
}

float decibelsToGain(double decibels) {
  return static_cast<float>(std::pow(10.0, decibels / 20.0));
}

std::uint64_t sanitize(float* samples, std::int64_t count) noexcept {
  std::uint64_t bad = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    if (!std::isfinite(samples[i])) {
      samples[i] = 0;
      ++bad;
    }
  }
  return bad;
}

void applyRamp(float* samples, std::int64_t count, float start, float end) noexcept {
  if (count <= 0) return;
  const float step = (end - start) / static_cast<float>(count);
  for (std::int64_t k = 0; k < count; ++k) samples[k] *= start + step * static_cast<float>(k + 1);
}

// Fades every pair of a quantum out (to exactly 0) or in (from exactly 0).
void replacementRamp(const LiveAudioMixPlanes& planes, bool fadesIn) noexcept {
  const std::int64_t n = planes.frameCount;
  if (planes.mixCount < 1 || n <= 0) return;
  const double last = n <= 1 ? 1.0 : static_cast<double>(n - 1);
  for (std::int64_t mix = 0; mix < planes.mixCount; ++mix) {
    float* left = planes.left(static_cast<std::size_t>(mix));
    float* right = planes.right(static_cast<std::size_t>(mix));
    for (std::int64_t i = 0; i < n; ++i) {
      const double x = static_cast<double>(i) / last;
      const auto gain = static_cast<float>(fadesIn ? x : 1.0 - x);
      left[i] *= gain;
      right[i] *= gain;
    }
  }
}

// After a swap the strips start again from nothing, so a pair's sound returns some quanta
// later, often within one: each pair fades in from its own first sound, over length
// frames, gain 0 on that frame and 1 after the last. progress counts the frames of ramp
// already applied, -1 while the pair is still silent.
void fadeInFromFirstSound(float* left, float* right, std::int64_t n, std::int64_t length,
                          std::int64_t& progress) noexcept {
  if (progress >= length) return;
  std::int64_t i = 0;
  if (progress < 0) {
    while (i < n && left[i] == 0.0f && right[i] == 0.0f) ++i;
    if (i == n) return;
    progress = 0;
  }
  const double last = length <= 1 ? 1.0 : static_cast<double>(length - 1);
  for (; i < n && progress < length; ++i, ++progress) {
    const auto gain = static_cast<float>(static_cast<double>(progress) / last);
    left[i] *= gain;
    right[i] *= gain;
  }
}

}  // namespace live_audio_worker_internal

using namespace live_audio_worker_internal;

// ---------------------------------------------------------------------------------------

LiveAudioControlState LiveAudioControlState::initial() {
  LiveAudioControlState state;
  const SwitcherSettings& settings = SwitcherSettings::default_();
  state.switcherState.previewInputID = settings.previewInputID;
  state.switcherState.programInputID = settings.programInputID;
  return state;
}

LiveAudioControlState LiveAudioControlState::of(const Show& show,
                                                const SwitcherRuntimeState& switcherState) {
  LiveAudioControlState state;
  state.inputs = LiveAudioWorker::mixedInputSettings(show.inputs);
  state.compositeAudioFollowResolver = CompositeAudioFollowResolver(show.inputs);
  state.auxBusReturnsToMaster =
      show.audio.auxBusReturnsToMaster.value_or(AudioBusMasterReturnSettings::default_());
  state.mixGains = show.audio.mixGains;
  state.mixMutes = show.audio.mixMutes;
  state.muteFadeMilliseconds = std::clamp<std::int64_t>(show.audio.muteFadeMilliseconds, 0, 2000);
  state.switcherState = switcherState;
  return state;
}

std::map<Uuid, InputAudioSettings> LiveAudioWorker::mixedInputSettings(
    const std::vector<ShowInput>& inputs) {
  std::map<Uuid, InputAudioSettings> result;
  for (const ShowInput& input : inputs) {
    const InputAudioPairing& pairing = input.audio.pairing;
    const bool paired = pairing.includesOwn || !pairing.otherInputIDs.empty();
    bool heard = false;
    const auto& source = input.source;
    if (source.as<AudioDeviceInputSettings>() || source.as<ReplayInputSettings>()) {
      heard = true;
    } else if (const auto* ndi = source.as<NDIInputSettings>()) {
      heard = ndi->streamQuality == NDIStreamQuality::audioOnly || paired;
    } else if (source.as<BlackmagicInputSettings>() || source.as<MediaFileInputSettings>() ||
               source.as<NetworkInputSettings>()) {
      heard = paired;
    } else if (const auto* window = source.as<WindowCaptureSettings>()) {
      heard = window->capturesAudio && paired;
    }
    if (heard) result.emplace(input.id, input.audio);
  }
  return result;
}

std::int64_t LiveAudioWorker::muteFadeFrameCount(std::int64_t muteFadeMilliseconds,
                                                 std::int64_t showSampleRate) {
  const Wide f = Wide{std::max<std::int64_t>(0, muteFadeMilliseconds)} * Wide{showSampleRate};
  if (f < 1000) return 1;
  const Wide frames = f / 1000;
  return frames > largestFrameCount ? std::numeric_limits<std::int64_t>::max()
                                    : static_cast<std::int64_t>(frames);
}

std::int64_t LiveAudioWorker::timelineCapacityFrameCount(std::int64_t playoutFrameCount,
                                                         std::int64_t sampleRate) {
  if (sampleRate < 1 || playoutFrameCount < 0) invalidPlayout();
  const std::int64_t playoutMilliseconds =
      checked(Wide{playoutFrameCount} * 1000 / Wide{sampleRate});
  if (playoutMilliseconds > std::numeric_limits<std::int64_t>::max() - 100) invalidPlayout();
  const Wide capacity = Wide{framesForMilliseconds(sampleRate, 10)} +
                        Wide{framesForMilliseconds(sampleRate, playoutMilliseconds + 100)} + 49'152;
  return std::max(checked(capacity), checked(Wide{playoutFrameCount} * 4));
}

std::int64_t LiveAudioWorker::timelineCapacityNanoseconds(std::int64_t capacityFrameCount,
                                                          std::int64_t sampleRate) {
  if (sampleRate < 1 || capacityFrameCount < 0) invalidPlayout();
  return checked(Wide{capacityFrameCount} * 1'000'000'000 / Wide{sampleRate});
}

// ---------------------------------------------------------------------------------------

using Processor = LiveAudioSourceProcessor;
using ProcessorPointer = std::shared_ptr<LiveAudioSourceProcessor>;
using Configuration = LiveAudioVST3RuntimeConfiguration;

struct PendingVST3Replacement {
  std::shared_ptr<Configuration> configuration;
  LiveAudioWorker::ReplacementCompletion completion;
};

struct LiveAudioWorker::Impl {
  Impl(std::int64_t rate, std::int64_t capacity, TaskQueue* release, std::int64_t laneCount)
      : showSampleRate(rate),
        releaseQueue(release != nullptr ? release : &MainQueue::shared()),
        timeline(rate, LiveAudioTimelineAccumulator::quantumFrameCount(rate),
                 LiveAudioTimelineAccumulator::initialGraceFrameCount(rate), capacity, 4, 9),
        lanes(std::make_unique<LiveAudioSourceLanes>(laneCount, releaseQueue)) {}

  std::vector<Output> outputs;
  Output soloHost;
  std::unique_ptr<SoloPairOutputSink> soloHostSink;
  std::shared_ptr<LiveAudioSoloOutput> soloOutput;
  std::int64_t showSampleRate;
  AudioResamplingQuality resamplingQuality{};
  std::shared_ptr<audio::InputAudioActivityMeterStore> inputActivityMeters;
  std::shared_ptr<audio::MixAudioActivityMeterStore> mixActivityMeters;
  std::shared_ptr<ProgramAudioTap> programAudioTap;
  std::shared_ptr<InputRecordingAudioTaps> inputRecordingTaps;
  std::shared_ptr<InputRecordingAudioTaps> syncCheckAudioTaps;
  TaskQueue* releaseQueue;
  LiveAudioTimelineAccumulator timeline;
  std::int64_t timelineCapacityNanoseconds = 0;
  std::shared_ptr<Configuration> vst3Configuration;
  std::unique_ptr<LiveAudioVST3MixProcessor> vst3MixProcessor;
  std::shared_ptr<const LiveAudioControlState> controlState =
      std::make_shared<const LiveAudioControlState>(LiveAudioControlState::initial());
  bool hasReceivedControlState = false;
  std::map<Uuid, ProcessorPointer> processors;
  std::map<Uuid, Uuid> laneOwners;
  std::uint64_t nonFiniteMixEffectSampleCount = 0;
  std::map<Uuid, std::unique_ptr<DeviceClockDriftCompensator>> deviceClockCompensators;
  std::optional<PendingVST3Replacement> pendingVST3Replacement;
  bool fadesInAfterVST3Replacement = false;
  // The fade-in of each mix after a swap, and the frames rendered while one still waits.
  std::array<std::int64_t, audioMixCount> fadeInProgress{};
  std::int64_t fadeInWaitedFrameCount = 0;
  float masterBlackoutLevel = 1.0f;
  LiveAudioMixMuteLevels mixMuteLevels;
  LiveAudioWorkloadMonitor workload;
  std::uint64_t lastMixEffectNanoseconds = 0;
  mutable BriefSpinMutex ingressLock;
  LiveAudioIngressLimiter ingressLimiter;
  std::uint64_t lastIngressOverflowReport = 0;
  std::uint64_t ingressOverflowReportCount = 0;
  bool isShutDown = false;
  LiveAudioIngressRing ingress;
  std::array<ProgramAudioQueueList, audioMixCount> tapQueues;
  std::array<const float*, 2 * audioMixCount> planeStarts{};
  // What the worker let go, released on the release queue.
  std::vector<std::shared_ptr<const void>> released;
  // What the render pass let go, freed by the housekeeping timer.
  LiveAudioRetireRing retiring;
  std::uint64_t workerFreeCount = 0;
  std::atomic<bool>* reportingFlag = nullptr;
  // Last: destroyed first, running what is queued while everything it touches lives.
  std::unique_ptr<LiveAudioSourceLanes> lanes;
  std::unique_ptr<LiveAudioWorkerQueue> queue;
  std::uint64_t reportedClosureFailureCount = 0;  // the release queue's
  // On the release queue: frees what the render pass retired and writes the workload
  // report, so that the worker never frees, formats or logs.
  RepeatingTimer housekeeping;

  static void releaseAdmission(void* context, const Uuid& sourceID) noexcept {
    auto* impl = static_cast<Impl*>(context);
    std::lock_guard guard(impl->ingressLock);
    impl->ingressLimiter.complete(sourceID);
  }

  Uuid laneKey(const Uuid& stripKey) const {
    const auto owner = laneOwners.find(stripKey);
    return owner == laneOwners.end() ? stripKey : owner->second;
  }

  // Real-time: hands the object to the release queue without allocating.
  void retire(std::shared_ptr<const void>&& object) noexcept {
    if (!object) return;
    if (!retiring.push(object)) {
      ++workerFreeCount;
      object.reset();
    }
  }
  void keepHouse() {
    retiring.drain();
    // A control closure that threw did not do what it was queued for: said here, since
    // the worker never formats or logs.
    const std::uint64_t failed = queue->failedClosureCount();
    if (failed != reportedClosureFailureCount) {
      VorlanticLog::audio().error(
          "The live audio worker could not apply {} control change(s); {} so far",
          failed - reportedClosureFailureCount, failed);
      reportedClosureFailureCount = failed;
    }
    if (reportingFlag != nullptr && reportingFlag->load(std::memory_order_relaxed)) {
      if (auto report = workload.reportIfDue(uptime())) LiveAudioWorkloadMonitor::log(*report);
    } else {
      // Keeps the recording ring from filling while nobody reports.
      workload.drain();
    }
  }

  void letGo(std::shared_ptr<const void> object) {
    if (object) released.push_back(std::move(object));
  }
  void flushReleased() {
    if (released.empty()) return;
    releaseQueue->async([objects = std::move(released)]() mutable { objects.clear(); });
    released = {};
  }

  // The reset runs on the lane; the converter is readied for the next one where the
  // finished job is destroyed, off the lane (clearing a converter allocates).
  struct ResetWork {
    ProcessorPointer processor;
    void operator()() noexcept { processor->reset(); }
    ResetWork(ProcessorPointer p) noexcept : processor(std::move(p)) {}
    ResetWork(ResetWork&&) noexcept = default;
    ~ResetWork() {
      if (processor) processor->prepareForNextReset();
    }
  };
  void resetOnLane(const ProcessorPointer& processor, const Uuid& laneSourceID) {
    LiveAudioLane& lane = lanes->lane(laneSourceID);
    lane.async(LiveAudioLaneJob::make(ResetWork(processor)));
  }

  void reportIngressOverflow() {
    std::uint64_t dropped = 0;
    {
      std::lock_guard guard(ingressLock);
      const std::uint64_t now = uptime();
      if (lastIngressOverflowReport != 0 && now - lastIngressOverflowReport < 1'000'000'000) return;
      lastIngressOverflowReport = now == 0 ? 1 : now;
      dropped = ingressLimiter.droppedBlockCount;
      ++ingressOverflowReportCount;
    }
    VorlanticLog::audio().error(
        "Audio input is arriving faster than it can be mixed; dropped {} blocks", dropped);
  }

  bool admit(LiveAudioIngressRecord&& record) {
    bool admitted = false;
    {
      std::lock_guard guard(ingressLock);
      admitted = ingressLimiter.admit(record.sourceID());
    }
    if (!admitted) {
      reportIngressOverflow();
      return false;
    }
    const Uuid sourceID = record.sourceID();
    if (!ingress.push(std::move(record))) {
      releaseAdmission(this, sourceID);
      return false;
    }
    queue->wakeToDrain();
    return true;
  }

  void drainIngress();
  void decide(LiveAudioIngressRecord& record, LiveAudioIngressAdmission& admission);
  ProcessorPointer processorFor(const Uuid& key, std::int64_t rate, std::int64_t channels,
                                bool readsMedia);
  void reconcile(std::shared_ptr<const LiveAudioControlState> state);
  void render();
  void renderQuantum(const LiveAudioMixPlanes& planes, MediaTimestamp start,
                     std::int64_t startFrame, bool jumped, const SoloRender& solo,
                     std::int64_t nowNanoseconds, bool replacementPending, bool& swapReady,
                     std::uint64_t& nonFinite);
  void performPendingVST3Replacement(bool fadeIn);
  void installConfiguration(std::shared_ptr<Configuration> configuration);
  void dropProcessing();
};

// The work of one block on its source's lane: both strips, in order.
struct LaneWork {
  LiveAudioWorker::Impl* impl = nullptr;
  std::shared_ptr<const LiveAudioControlState::Strips> strips;
  ProcessorPointer first;
  ProcessorPointer second;
  std::shared_ptr<const void> storage;
  audio::AudioBlock avBlock;
  const void* data = nullptr;
  const float* right = nullptr;
  std::size_t stride = 0;
  std::int32_t channelCount = 0;
  std::int32_t frameCount = 0;
  std::atomic<bool>* busyUntilRead = nullptr;
  std::int64_t presentationNanoseconds = 0;
  std::int64_t disciplinedFrameCount = -1;
  float followWeight = 1;
  LiveAudioIngressRecord::Kind kind = LiveAudioIngressRecord::Kind::planar;
  bool firstSoloed = false;
  bool secondSoloed = false;
  Uuid sourceID;
  bool released = false;

  LaneWork() = default;
  LaneWork(LaneWork&& other) noexcept
      : impl(std::exchange(other.impl, nullptr)),
        strips(std::move(other.strips)),
        first(std::move(other.first)),
        second(std::move(other.second)),
        storage(std::move(other.storage)),
        avBlock(std::move(other.avBlock)),
        data(other.data),
        right(other.right),
        stride(other.stride),
        channelCount(other.channelCount),
        frameCount(other.frameCount),
        busyUntilRead(std::exchange(other.busyUntilRead, nullptr)),
        presentationNanoseconds(other.presentationNanoseconds),
        disciplinedFrameCount(other.disciplinedFrameCount),
        followWeight(other.followWeight),
        kind(other.kind),
        firstSoloed(other.firstSoloed),
        secondSoloed(other.secondSoloed),
        sourceID(other.sourceID),
        released(other.released) {}
  LaneWork& operator=(LaneWork&&) = delete;
  ~LaneWork() { release(); }

  void release() noexcept {
    if (impl != nullptr && !released) {
      released = true;
      LiveAudioWorker::Impl::releaseAdmission(impl, sourceID);
    }
  }

  // Runs in real time (a source lane).
  void operator()() noexcept {
    const std::uint64_t start = uptime();
    std::uint64_t effect = 0;
    runStrip(*first, strips->first, sourceID, firstSoloed, effect);
    if (second && strips->second && strips->secondStripID)
      runStrip(*second, *strips->second, *strips->secondStripID, secondSoloed, effect);
    if (busyUntilRead != nullptr) busyUntilRead->store(false, std::memory_order_release);
    impl->workload.recordSource(sourceID, uptime() - start, effect);
    release();
  }

  void runStrip(Processor& processor, const InputAudioSettings& settings, const Uuid& stripKey,
                bool soloed, std::uint64_t& effect) noexcept {
    std::int64_t frames = frameCount;
    bool loaded = false;
    switch (kind) {
      case LiveAudioIngressRecord::Kind::planar:
        loaded = processor.loadPlanarFloat32(
            data,
            stride * static_cast<std::size_t>(channelCount - 1) +
                static_cast<std::size_t>(frameCount) * sizeof(float),
            channelCount, frameCount, stride, settings.channelSelection);
        break;
      case LiveAudioIngressRecord::Kind::media:
        loaded = processor.loadMedia(avBlock, settings.channelSelection);
        break;
      case LiveAudioIngressRecord::Kind::device:
        loaded = processor.loadStereo(static_cast<const float*>(data), right, frameCount);
        break;
    }
    if (!loaded) return;
    if (kind != LiveAudioIngressRecord::Kind::device)
      frames = processor.retime(frames, disciplinedFrameCount < 0
                                            ? std::nullopt
                                            : std::optional<std::int64_t>(disciplinedFrameCount));
    MediaTimestamp at;
    try {
      at = MediaTimestamp(processor.placedPresentationNanoseconds(presentationNanoseconds));
    } catch (...) {
      return;
    }
    auto activity = [&](std::span<const float> l, std::span<const float> r,
                        const audio::SourceMeterPoint& point) {
      if (!impl->inputActivityMeters) return;
      audio::InputAudioActivityMeterStore::Scheduled reading;
      reading.inputID = stripKey;
      reading.isOutput = point.isOutput();
      reading.presentationNanoseconds = presentationNanoseconds;
      reading.level = audio::InputAudioActivityLevel::measure(l, r, point.gainDecibels());
      impl->inputActivityMeters->schedule(reading);
    };
    auto solo = [&](std::span<const float> l, std::span<const float> r) {
      try {
        impl->timeline.submitSolo(l, r, at);
      } catch (...) {
      }
    };
    const bool counts = !settings.isMuted && (settings.mixAssignments[AudioMix::master] ||
                                              settings.mixAssignments[AudioMix::busA] ||
                                              settings.mixAssignments[AudioMix::busB]);
    auto output = [&](const LiveAudioMixPlanes& planes, std::uint32_t routeMask) {
      try {
        const LiveAudioTimelinePlacement placement = impl->timeline.submit(planes, at, routeMask);
        if (counts) processor.countPlacement(placement, planes.frameCount);
      } catch (...) {
      }
    };
    std::optional<Processor::SoloHandler> soloHandler;
    if (soloed) soloHandler.emplace(solo);
    // The strip's sound at the show rate for input recording and the sync check; the
    // taps answer without a lock while nothing is attached.
    std::optional<InputRecordingAudioTaps::Handler> recording;
    std::optional<InputRecordingAudioTaps::Handler> syncCheck;
    if (impl->inputRecordingTaps)
      recording = impl->inputRecordingTaps->handler(stripKey, at, impl->showSampleRate);
    if (impl->syncCheckAudioTaps)
      syncCheck = impl->syncCheckAudioTaps->handler(stripKey, at, impl->showSampleRate);
    auto record = [&](std::span<const float> l, std::span<const float> r) {
      if (recording) (*recording)(l, r);
      if (syncCheck) (*syncCheck)(l, r);
    };
    std::optional<Processor::RecordingHandler> recordingHandler;
    if (recording || syncCheck) recordingHandler.emplace(record);
    processor.processNormalized(frames, settings, followWeight, recordingHandler, activity,
                                soloHandler, output);
    effect += processor.lastEffectNanoseconds();
  }
};

ProcessorPointer LiveAudioWorker::Impl::processorFor(const Uuid& key, std::int64_t rate,
                                                     std::int64_t channels, bool readsMedia) {
  const auto found = processors.find(key);
  if (found != processors.end()) {
    const Processor& existing = *found->second;
    if (existing.inputSampleRate() == rate && existing.inputChannelCount() == channels &&
        existing.showSampleRate() == showSampleRate && existing.readsMediaSamples() == readsMedia)
      return found->second;
    resetOnLane(found->second, laneKey(key));
    letGo(found->second);
  }
  std::shared_ptr<LiveAudioVST3Processing> path;
  if (vst3Configuration) path = vst3Configuration->path(VST3EffectChainTarget::source(key));
  auto made =
      std::make_shared<Processor>(rate, channels, showSampleRate, resamplingQuality,
                                  std::move(path), controlState->muteFadeMilliseconds, readsMedia);
  workload.prepareSource(laneKey(key));
  processors[key] = made;
  return made;
}

void LiveAudioWorker::Impl::drainIngress() {
  if (isShutDown) return;
  LiveAudioIngressRecord record;
  while (ingress.pop(record)) {
    LiveAudioIngressAdmission admission(&Impl::releaseAdmission, this, record.sourceID());
    decide(record, admission);
    // The record's samples now live in the lane work, if any; what is left (a dropped
    // block) is freed off the worker.
    retire(std::move(record.planar.storage));
    retire(std::move(record.device.storage));
  }
}

void LiveAudioWorker::Impl::decide(LiveAudioIngressRecord& record,
                                   LiveAudioIngressAdmission& admission) {
  const Uuid sourceID = record.sourceID();
  const auto stripsFound = controlState->strips.find(sourceID);
  LaneWork work;
  work.sourceID = sourceID;
  std::int64_t rate = 0;
  std::int64_t channels = 0;
  MediaTimestamp presentationTime = record.presentationTime;
  switch (record.kind) {
    case LiveAudioIngressRecord::Kind::planar: {
      const PlanarFloat32AudioBlock& block = record.planar;
      if (block.sampleCount > maximumBlockFrameCount || block.sampleCount < 0 ||
          block.channelCount < 1 || block.channelCount > 1024)
        return;
      if (stripsFound == controlState->strips.end()) return;
      rate = block.sampleRate;
      channels = block.channelCount;
      work.kind = LiveAudioIngressRecord::Kind::planar;
      work.data = block.data;
      work.stride = block.channelStrideBytes;
      work.channelCount = static_cast<std::int32_t>(block.channelCount);
      work.frameCount = static_cast<std::int32_t>(block.sampleCount);
      work.storage = std::move(record.planar.storage);
      break;
    }
    case LiveAudioIngressRecord::Kind::media: {
      const MediaAudioSample& sample = record.media;
      if (sample.descriptor.streamKind != MediaStreamKind::audio || !sample.audio.hasData() ||
          sample.audio.frameCount() > maximumBlockFrameCount)
        return;
      if (stripsFound == controlState->strips.end()) return;
      try {
        const Processor::Format format = Processor::mediaFormat(sample);
        rate = format.sampleRate;
        channels = format.channelCount;
      } catch (...) {
        return;
      }
      work.kind = LiveAudioIngressRecord::Kind::media;
      work.avBlock = std::move(record.media.audio);
      work.frameCount = static_cast<std::int32_t>(work.avBlock.frameCount());
      break;
    }
    case LiveAudioIngressRecord::Kind::device: {
      const DeviceAudioSample& sample = record.device;
      if (static_cast<std::int64_t>(sample.left.size()) > maximumBlockFrameCount) return;
      if (stripsFound == controlState->strips.end()) return;
      auto& compensator = deviceClockCompensators[sourceID];
      if (!compensator) compensator = std::make_unique<DeviceClockDriftCompensator>(showSampleRate);
      std::optional<DeviceAudioSample> answer;
      std::shared_ptr<const void> previousStorage;
      try {
        answer = compensator->process(sample, presentationTime, previousStorage);
      } catch (...) {
      }
      retire(std::move(previousStorage));
      if (!answer) return;
      presentationTime = answer->descriptor.timing.presentationTime;
      rate = answer->sampleRate;
      channels = 2;
      work.kind = LiveAudioIngressRecord::Kind::device;
      work.data = answer->left.data();
      work.right = answer->right.data();
      work.frameCount = static_cast<std::int32_t>(answer->left.size());
      work.busyUntilRead = answer->busyUntilRead;
      work.storage = std::move(answer->storage);
      break;
    }
  }
  const std::shared_ptr<const LiveAudioControlState::Strips>& strips = stripsFound->second;
  const bool readsMedia = record.kind == LiveAudioIngressRecord::Kind::media;
  try {
    work.first = processorFor(sourceID, rate, channels, readsMedia);
    if (strips->second && strips->secondStripID)
      work.second = processorFor(*strips->secondStripID, rate, channels, readsMedia);
  } catch (...) {
    if (work.busyUntilRead != nullptr) work.busyUntilRead->store(false);
    return;
  }
  work.strips = strips;
  work.firstSoloed = strips->first.isSoloed && soloOutput != nullptr;
  work.secondSoloed = strips->second && strips->second->isSoloed && soloOutput != nullptr;
  work.followWeight =
      strips->first.followsProgram
          ? static_cast<float>(controlState->compositeAudioFollowResolver.audioFollowWeight(
                sourceID, controlState->switcherState, presentationTime))
          : 1.0f;
  work.presentationNanoseconds = presentationTime.nanoseconds();
  work.disciplinedFrameCount = record.disciplinedFrameCount.value_or(-1);
  // The admission now travels with the lane work, which releases it once, also when
  // the lane refuses it.
  work.impl = this;
  admission.transfer();
  std::atomic<bool>* busy = work.busyUntilRead;
  if (!lanes->async(sourceID, std::move(work)) && busy != nullptr) busy->store(false);
}

void LiveAudioWorker::Impl::reconcile(std::shared_ptr<const LiveAudioControlState> state) {
  const std::int64_t fade = muteFadeFrameCount(state->muteFadeMilliseconds, showSampleRate);
  if (state->muteFadeMilliseconds != controlState->muteFadeMilliseconds) {
    const std::int64_t milliseconds = state->muteFadeMilliseconds;
    for (const auto& [key, processor] : processors) {
      lanes->lane(laneKey(key))
          .async(LiveAudioLaneJob::make([processor = processor, milliseconds]() noexcept {
            processor->setMuteFadeMilliseconds(milliseconds);
          }));
    }
  }
  (void)fade;
  letGo(controlState);
  controlState = std::move(state);
  if (!hasReceivedControlState) {
    hasReceivedControlState = true;
    for (AudioMix mix : allAudioMixes)
      mixMuteLevels.levels[mix] = controlState->mixMutes[mix] ? 0.0f : 1.0f;
  }
  std::map<Uuid, Uuid> owners;
  for (const auto& [inputID, settings] : controlState->inputs)
    if (splitIsActive(settings)) owners.emplace(settings.split->stripID, inputID);
  for (auto it = processors.begin(); it != processors.end();) {
    const Uuid& key = it->first;
    const bool live = controlState->inputs.contains(key) || owners.contains(key);
    if (live) {
      ++it;
      continue;
    }
    resetOnLane(it->second, laneKey(key));
    if (!laneOwners.contains(key)) lanes->removePin(key);
    letGo(it->second);
    it = processors.erase(it);
  }
  laneOwners = std::move(owners);
  for (auto it = deviceClockCompensators.begin(); it != deviceClockCompensators.end();) {
    if (controlState->inputs.contains(it->first)) {
      ++it;
    } else {
      it = deviceClockCompensators.erase(it);
    }
  }
  flushReleased();
}

void LiveAudioWorker::Impl::renderQuantum(const LiveAudioMixPlanes& planes, MediaTimestamp start,
                                          std::int64_t startFrame, bool jumped,
                                          const SoloRender& solo, std::int64_t nowNanoseconds,
                                          bool replacementPending, bool& swapReady,
                                          std::uint64_t& nonFinite) {
  const std::int64_t n = planes.frameCount;
  const std::size_t mixes = static_cast<std::size_t>(std::max<std::int64_t>(0, planes.mixCount));
  const LiveAudioControlState& state = *controlState;
  const std::uint64_t effectStart = uptime();
  if (vst3MixProcessor) vst3MixProcessor->processBuses(planes, startFrame, jumped);

  const bool fadesOut = replacementPending;
  const bool fadesIn = !replacementPending && fadesInAfterVST3Replacement;
  if (fadesOut) swapReady = true;
  const std::int64_t rampLength = timeline.quantumFrameCount();
  auto fadeIn = [&](std::size_t mix) {
    fadeInFromFirstSound(planes.left(mix), planes.right(mix), n, rampLength, fadeInProgress[mix]);
  };
  for (std::size_t mix = 1; mix < mixes; ++mix) {
    nonFinite += sanitize(planes.left(mix), n);
    nonFinite += sanitize(planes.right(mix), n);
  }
  LiveAudioMixPlanes buses = planes;
  const std::int64_t fade = muteFadeFrameCount(state.muteFadeMilliseconds, showSampleRate);
  auto gainAndMute = [&](AudioMix mix) {
    const std::size_t i = index(mix);
    const float gain = decibelsToGain(state.mixGains[mix].decibels);
    if (gain != 1.0f) {
      for (std::int64_t k = 0; k < n; ++k) {
        planes.left(i)[k] *= gain;
        planes.right(i)[k] *= gain;
      }
    }
    const float target = state.mixMutes[mix] ? 0.0f : 1.0f;
    const float from = mixMuteLevels.levels[mix];
    const float step = static_cast<float>(static_cast<double>(n) / static_cast<double>(fade));
    const float to = target < from ? std::max(target, from - step) : std::min(target, from + step);
    if (!(from == 1.0f && to == 1.0f)) {
      applyRamp(planes.left(i), n, from, to);
      applyRamp(planes.right(i), n, from, to);
    }
    mixMuteLevels.levels[mix] = to;
  };
  if (fadesOut && mixes > 1) {
    buses.base = planes.plane(2);
    buses.mixCount = planes.mixCount - 1;
    replacementRamp(buses, false);
  }
  if (fadesIn)
    for (std::size_t mix = 1; mix < mixes && mix < audioMixCount; ++mix) fadeIn(mix);
  for (std::size_t mix = 1; mix < mixes && mix < audioMixCount; ++mix) {
    const auto bus = static_cast<AudioMix>(mix);
    gainAndMute(bus);
    if (state.auxBusReturnsToMaster[bus]) {
      for (std::int64_t k = 0; k < n; ++k) {
        planes.left(0)[k] += planes.left(mix)[k];
        planes.right(0)[k] += planes.right(mix)[k];
      }
    }
  }
  if (mixes >= 1) {
    if (vst3MixProcessor) vst3MixProcessor->processMaster(planes, startFrame);
    nonFinite += sanitize(planes.left(0), n);
    nonFinite += sanitize(planes.right(0), n);
    if (fadesOut) {
      LiveAudioMixPlanes master = planes;
      master.mixCount = 1;
      replacementRamp(master, false);
    }
    if (fadesIn) fadeIn(0);
    gainAndMute(AudioMix::master);
  }
  lastMixEffectNanoseconds = uptime() - effectStart;
  if (fadesIn) {
    // Done when every mix has faded in; a mix still silent after a whole timeline of
    // frames is not coming back from the swap, and starts later without a fade.
    fadeInWaitedFrameCount += n;
    bool done = true;
    for (std::size_t mix = 0; mix < mixes && mix < audioMixCount; ++mix)
      done = done && fadeInProgress[mix] >= rampLength;
    if (done || fadeInWaitedFrameCount > timeline.capacityFrameCount())
      fadesInAfterVST3Replacement = false;
  }

  if (mixes >= 1) {
    float level = 1.0f;
    if (const auto& blackout = state.switcherState.blackout) {
      double p = 0;
      if (nowNanoseconds > blackout->startedAt.nanoseconds()) {
        const double duration = static_cast<double>(blackout->duration.nanoseconds());
        p = duration <= 0
                ? 1.0
                : std::min(1.0,
                           static_cast<double>(nowNanoseconds - blackout->startedAt.nanoseconds()) /
                               duration);
      }
      level = static_cast<float>(blackout->startLevel +
                                 (blackout->targetLevel - blackout->startLevel) * p);
    }
    if (!(masterBlackoutLevel == 1.0f && level == 1.0f) && n > 0) {
      applyRamp(planes.left(0), n, masterBlackoutLevel, level);
      applyRamp(planes.right(0), n, masterBlackoutLevel, level);
    }
    masterBlackoutLevel = level;
  }

  if (inputActivityMeters) {
    const std::int64_t end =
        start.nanoseconds() +
        static_cast<std::int64_t>(static_cast<Wide>(n) * 1'000'000'000 / showSampleRate);
    inputActivityMeters->releaseRendered(end);
  }
  for (std::size_t mix = 0; mix < mixes && mix < audioMixCount; ++mix) {
    const std::span<const float> left(planes.left(mix), static_cast<std::size_t>(n));
    const std::span<const float> right(planes.right(mix), static_cast<std::size_t>(n));
    if (mixActivityMeters)
      mixActivityMeters->submit(static_cast<AudioMix>(mix),
                                audio::InputAudioActivityLevel::measure(left, right, 0));
    if (programAudioTap) {
      ProgramAudioQueueList& list = tapQueues[mix];
      programAudioTap->queues(static_cast<AudioMix>(mix), list);
      ProgramAudioTap::write(list, left, right, startFrame, jumped);
      list.clear();
    }
  }
  if (!outputs.empty()) {
    const std::size_t planeCount = 2 * std::min(mixes, audioMixCount);
    for (std::size_t p = 0; p < planeCount; ++p) planeStarts[p] = planes.plane(p);
    for (const Output& output : outputs)
      if (output)
        output->enqueueMixPlanes(planeStarts.data(), planeCount, static_cast<std::uint64_t>(n));
  }
  if (soloOutput && mixes >= 1)
    soloOutput->render(planes.left(0), planes.right(0), n, solo, soloHostSink.get());
}

void LiveAudioWorker::Impl::render() {
  const std::uint64_t passStart = uptime();
  lastMixEffectNanoseconds = 0;
  drainIngress();
  bool swapReady = false;
  std::uint64_t nonFinite = 0;
  if (!isShutDown) {
    try {
      const MediaTimestamp now = MediaHostClock::currentTimestamp();
      const bool pending = pendingVST3Replacement.has_value();
      auto handler = [&](const LiveAudioMixPlanes& planes, MediaTimestamp start,
                         std::int64_t startFrame, bool jumped, const SoloRender& solo) {
        renderQuantum(planes, start, startFrame, jumped, solo, now.nanoseconds(), pending,
                      swapReady, nonFinite);
      };
      timeline.renderReadyPlanes(now, pending ? std::optional<std::int64_t>(1) : std::nullopt,
                                 handler);
    } catch (...) {
    }
  }
  nonFiniteMixEffectSampleCount += nonFinite;
  if (swapReady) performPendingVST3Replacement(true);
  workload.recordRender(uptime() - passStart, lastMixEffectNanoseconds);
}

void LiveAudioWorker::Impl::dropProcessing() {
  for (auto& [key, processor] : processors) letGo(processor);
  processors.clear();
  lanes->clearPins();
}

void LiveAudioWorker::Impl::installConfiguration(std::shared_ptr<Configuration> configuration) {
  if (vst3MixProcessor) {
    // The mix processor shares the old paths; they go with it.
    released.push_back(std::shared_ptr<const void>(std::move(vst3MixProcessor)));
  }
  letGo(vst3Configuration);
  vst3Configuration = std::move(configuration);
  if (!vst3Configuration) return;
  std::vector<std::shared_ptr<LiveAudioVST3Processing>> paths;
  for (AudioMix mix : allAudioMixes)
    paths.push_back(vst3Configuration->path(VST3EffectChainTarget::mix(mix)));
  vst3MixProcessor = std::make_unique<LiveAudioVST3MixProcessor>(
      std::move(paths), vst3Configuration->busAlignmentFrameCount(),
      vst3Configuration->mixLatencyFrameCount() - vst3Configuration->busAlignmentFrameCount(),
      lanes.get());
  const auto timing = vst3Configuration->timing();
  vst3MixProcessor->retime(timing.busAlignmentFrameCount, timing.masterFrameCount);
}

void LiveAudioWorker::Impl::performPendingVST3Replacement(bool fadeIn) {
  if (!pendingVST3Replacement) return;
  if (!lanes->quiesceAndWait(std::chrono::milliseconds(50))) return;
  PendingVST3Replacement request = std::move(*pendingVST3Replacement);
  pendingVST3Replacement.reset();
  std::optional<LiveAudioVST3StateCapture> capture;
  std::vector<std::shared_ptr<Configuration>> givenUp;
  if (vst3Configuration) {
    capture = vst3Configuration->captureStateSnapshot();
    givenUp.push_back(vst3Configuration);
  }
  // Every processor is dropped next and its converter with it: only the effect paths'
  // history is reset, and the converters, whose reset allocates, are left alone.
  for (auto& [key, processor] : processors) processor->resetEffects();
  dropProcessing();
  timeline.reset();
  installConfiguration(std::move(request.configuration));
  fadesInAfterVST3Replacement = fadeIn;
  fadeInProgress.fill(-1);
  fadeInWaitedFrameCount = 0;
  flushReleased();
  if (request.completion) request.completion(true, std::move(capture), std::move(givenUp));
}

// ---------------------------------------------------------------------------------------

LiveAudioWorker::LiveAudioWorker() = default;

LiveAudioWorker::~LiveAudioWorker() {
  if (!impl_) return;
  impl_->housekeeping.cancel();
  if (impl_->queue) impl_->queue->stop();
  impl_->retiring.drain();
  impl_->flushReleased();
}

std::shared_ptr<LiveAudioWorker> LiveAudioWorker::create(
    Output output, std::int64_t showSampleRate, AudioResamplingQuality resamplingQuality,
    std::int64_t playoutFrameCount,
    std::shared_ptr<audio::InputAudioActivityMeterStore> inputActivityMeters,
    std::shared_ptr<audio::MixAudioActivityMeterStore> mixActivityMeters,
    std::shared_ptr<ProgramAudioTap> programAudioTap,
    std::shared_ptr<InputRecordingAudioTaps> inputRecordingTaps,
    std::shared_ptr<InputRecordingAudioTaps> syncCheckAudioTaps,
    std::shared_ptr<LiveAudioVST3RuntimeConfiguration> vst3Configuration, Options options) {
  if (showSampleRate < 1) invalidPlayout();
  checked(Wide{showSampleRate} * 100 + 999);
  const std::int64_t capacity = timelineCapacityFrameCount(playoutFrameCount, showSampleRate);
  std::shared_ptr<LiveAudioWorker> worker(new LiveAudioWorker());
  worker->impl_ =
      std::make_unique<Impl>(showSampleRate, capacity, options.releaseQueue,
                             options.laneCount.value_or(LiveAudioSourceLanes::defaultLaneCount()));
  Impl& impl = *worker->impl_;
  if (output) impl.outputs.push_back(output);
  impl.soloHost = output;
  if (output) impl.soloHostSink = std::make_unique<SoloPairOutputSink>(*output);
  impl.resamplingQuality = resamplingQuality;
  impl.inputActivityMeters = std::move(inputActivityMeters);
  impl.mixActivityMeters = std::move(mixActivityMeters);
  impl.programAudioTap = std::move(programAudioTap);
  impl.inputRecordingTaps = std::move(inputRecordingTaps);
  impl.syncCheckAudioTaps = std::move(syncCheckAudioTaps);
  impl.timelineCapacityNanoseconds = timelineCapacityNanoseconds(capacity, showSampleRate);
  impl.reportingFlag = &worker->isReportingWorkload;
  impl.installConfiguration(std::move(vst3Configuration));
  std::weak_ptr<LiveAudioWorker> weak = worker;
  Impl* raw = &impl;
  impl.queue = std::make_unique<LiveAudioWorkerQueue>(
      [raw] { raw->render(); }, [raw] { raw->drainIngress(); },
      [raw](std::shared_ptr<const void>&& closure) { raw->retire(std::move(closure)); },
      renderIntervalNanoseconds);
  impl.housekeeping = impl.releaseQueue->every(
      std::chrono::milliseconds(20), std::chrono::milliseconds(10), [raw] { raw->keepHouse(); });
  if (options.startsRenderTimer) impl.queue->setTimer(true);
  return worker;
}

template <class Work>
void LiveAudioWorker::onQueue(Work work) {
  std::weak_ptr<LiveAudioWorker> weak = weak_from_this();
  impl_->queue->async([weak, work = std::move(work)]() mutable {
    auto worker = weak.lock();
    work(worker ? worker->impl_.get() : nullptr);
    // Never destroyed on its own queue: a last reference goes to the release queue.
    if (worker && worker.use_count() == 1) {
      TaskQueue* release = worker->impl_->releaseQueue;
      release->async([worker = std::move(worker)]() mutable { worker.reset(); });
    }
  });
}

void LiveAudioWorker::sync(const std::function<void()>& work) {
  if (impl_->queue->isCurrent()) {
    work();
    return;
  }
  // An atomic wait, so that the worker takes no lock to say it is done.
  std::atomic<bool> finished{false};
  impl_->queue->async([&] {
    struct Done {
      std::atomic<bool>& finished;
      ~Done() {
        finished.store(true);
        finished.notify_all();
      }
    } done{finished};
    work();
  });
  finished.wait(false);
}

// Runs in real time (the worker's tick).
void LiveAudioWorker::renderReadyTimeline() { impl_->render(); }

std::uint64_t LiveAudioWorker::failedControlClosureCount() const noexcept {
  return impl_->queue->failedClosureCount();
}

bool LiveAudioWorker::quiesceLanes(std::chrono::nanoseconds timeout) {
  const bool quiet = impl_->lanes->quiesceAndWait(timeout);
  impl_->lanes->drainReleases();
  return quiet;
}

void LiveAudioWorker::update(const Show& show, const SwitcherRuntimeState& switcherState) {
  update(LiveAudioControlState::of(show, switcherState));
}

void LiveAudioWorker::update(LiveAudioControlState state) {
  // The strips' settings are derived here, on the calling thread, once per state.
  state.strips.clear();
  for (const auto& [inputID, settings] : state.inputs) {
    LiveAudioControlState::Strips strips;
    strips.first = settings;
    if (splitIsActive(settings)) strips.first.heardChannel = InputAudioSplitChannel::first;
    if (settings.split) {
      strips.second = settings.secondStripSettings();
      if (strips.second) strips.secondStripID = settings.split->stripID;
    }
    state.strips.emplace(inputID,
                         std::make_shared<const LiveAudioControlState::Strips>(std::move(strips)));
  }
  auto shared = std::make_shared<const LiveAudioControlState>(std::move(state));
  onQueue([shared](Impl* impl) mutable {
    if (impl != nullptr) impl->reconcile(std::move(shared));
  });
}

void LiveAudioWorker::setMixGraceMilliseconds(std::int64_t milliseconds) {
  onQueue([milliseconds](Impl* impl) {
    if (impl != nullptr) impl->timeline.setGraceMilliseconds(milliseconds);
  });
}

void LiveAudioWorker::setOutputs(std::vector<Output> outputs, Output soloHost,
                                 std::function<void()> completion) {
  std::unique_ptr<SoloPairOutputSink> sink;
  if (soloHost) sink = std::make_unique<SoloPairOutputSink>(*soloHost);
  auto moved = std::make_shared<
      std::tuple<std::vector<Output>, Output, std::unique_ptr<SoloPairOutputSink>>>(
      std::move(outputs), std::move(soloHost), std::move(sink));
  onQueue([moved, completion = std::move(completion)](Impl* impl) {
    if (impl != nullptr) {
      auto& [newOutputs, newHost, newSink] = *moved;
      std::swap(impl->outputs, newOutputs);
      std::swap(impl->soloHost, newHost);
      std::swap(impl->soloHostSink, newSink);
      // The devices given up are stopped and freed off the worker.
      impl->released.push_back(moved);
      impl->flushReleased();
    }
    if (completion) completion();
  });
}

void LiveAudioWorker::setSolo(bool isOn, std::shared_ptr<LiveAudioSoloSink> sink, float levelLinear,
                              std::shared_ptr<audio::MixAudioActivityMeterStore> meters,
                              std::function<void()> completion) {
  std::shared_ptr<LiveAudioSoloOutput> solo;
  if (isOn)
    solo = std::make_shared<LiveAudioSoloOutput>(std::move(sink), std::move(meters), levelLinear,
                                                 impl_->timeline.quantumFrameCount());
  onQueue([solo, completion = std::move(completion)](Impl* impl) mutable {
    if (impl != nullptr) {
      impl->letGo(impl->soloOutput);
      impl->soloOutput = std::move(solo);
      impl->flushReleased();
    }
    if (completion) completion();
  });
}

void LiveAudioWorker::setSoloLevel(float level) {
  onQueue([level](Impl* impl) {
    if (impl != nullptr && impl->soloOutput)
      impl->soloOutput->setTargetLevel(std::isfinite(level) && level >= 0 ? level : 0.0f);
  });
}

void LiveAudioWorker::timelineStatistics(
    std::function<void(std::optional<LiveAudioTimelineStatistics>)> completion) {
  onQueue([completion = std::move(completion)](Impl* impl) {
    completion(impl != nullptr ? std::optional(impl->timeline.statistics()) : std::nullopt);
  });
}

void LiveAudioWorker::placementCounts(
    std::function<void(std::optional<std::map<Uuid, SourceAudioPlacementCounts>>)> completion) {
  onQueue([completion = std::move(completion)](Impl* impl) {
    if (impl == nullptr) return completion(std::nullopt);
    std::map<Uuid, SourceAudioPlacementCounts> counts;
    for (const auto& [key, processor] : impl->processors)
      counts[key] = {processor->keptFrames(), processor->lateFrames(), processor->earlyFrames()};
    completion(std::move(counts));
  });
}

void LiveAudioWorker::sampleHealth(
    std::function<void(std::optional<LiveAudioSampleHealth>)> completion) {
  onQueue([completion = std::move(completion)](Impl* impl) {
    if (impl == nullptr) return completion(std::nullopt);
    LiveAudioSampleHealth health;
    for (const auto& [key, processor] : impl->processors) {
      const std::uint64_t input = processor->nonFiniteInputSamples();
      const std::uint64_t effect = processor->nonFiniteEffectSamples();
      if (input == 0 && effect == 0) continue;
      health.inputSampleCount += input;
      health.effectSampleCount += effect;
      health.sourceIDs.insert(impl->laneKey(key));
    }
    health.mixEffectSampleCount = impl->nonFiniteMixEffectSampleCount;
    completion(std::move(health));
  });
}

void LiveAudioWorker::shutdown(std::chrono::nanoseconds quiesceTimeout,
                               ShutdownCompletion completion) {
  std::shared_ptr<LiveAudioWorker> strong = shared_from_this();
  impl_->queue->async([strong, quiesceTimeout, completion = std::move(completion)]() mutable {
    Impl& impl = *strong->impl_;
    impl.queue->setTimer(false);
    impl.isShutDown = true;
    if (impl.pendingVST3Replacement) {
      PendingVST3Replacement request = std::move(*impl.pendingVST3Replacement);
      impl.pendingVST3Replacement.reset();
      if (request.completion) request.completion(false, std::nullopt, {request.configuration});
    }
    std::optional<LiveAudioVST3StateCapture> capture;
    if (impl.lanes->quiesceAndWait(quiesceTimeout)) {
      if (impl.vst3Configuration) capture = impl.vst3Configuration->captureStateSnapshot();
    } else {
      VorlanticLog::audio().error(
          "Plug-in state was not captured while stopping: a source is still inside its effect "
          "chain.");
    }
    // Blocks still in the ring are dropped, their admissions released.
    LiveAudioIngressRecord record;
    while (impl.ingress.pop(record)) Impl::releaseAdmission(&impl, record.sourceID());
    impl.dropProcessing();
    impl.deviceClockCompensators.clear();
    std::vector<std::shared_ptr<Configuration>> givenUp;
    if (impl.vst3Configuration) givenUp.push_back(impl.vst3Configuration);
    impl.installConfiguration(nullptr);
    impl.flushReleased();
    if (completion) completion(std::move(capture), std::move(givenUp));
    // The last reference may be this one: the worker is then released off its queue.
    impl.releaseQueue->async([strong = std::move(strong)]() mutable { strong.reset(); });
  });
}

// Runs in real time (a source's thread or the worker's).
void LiveAudioWorker::submit(const DeckLinkAudioSample& sample, MediaTimestamp presentationTime,
                             std::optional<std::int64_t> disciplinedFrameCount) {
  submit(static_cast<const PlanarFloat32AudioBlock&>(sample), presentationTime,
         disciplinedFrameCount);
}

// Runs in real time (a source's thread or the worker's).
bool LiveAudioWorker::submit(const PlanarFloat32AudioBlock& block, MediaTimestamp presentationTime,
                             std::optional<std::int64_t> disciplinedFrameCount) {
  LiveAudioIngressRecord record;
  record.kind = LiveAudioIngressRecord::Kind::planar;
  record.planar = block;
  record.presentationTime = presentationTime;
  record.disciplinedFrameCount = disciplinedFrameCount;
  return impl_->admit(std::move(record));
}

void LiveAudioWorker::submit(const MediaAudioSample& sample, MediaTimestamp presentationTime,
                             std::optional<std::int64_t> disciplinedFrameCount) {
  LiveAudioIngressRecord record;
  record.kind = LiveAudioIngressRecord::Kind::media;
  record.media = sample;
  record.presentationTime = presentationTime;
  record.disciplinedFrameCount = disciplinedFrameCount;
  impl_->admit(std::move(record));
}

// Runs in real time (a source's thread or the worker's).
void LiveAudioWorker::submit(const DeviceAudioSample& sample, MediaTimestamp presentationTime) {
  LiveAudioIngressRecord record;
  record.kind = LiveAudioIngressRecord::Kind::device;
  record.device = sample;
  record.presentationTime = presentationTime;
  impl_->admit(std::move(record));
}

void LiveAudioWorker::reset(const Uuid& inputID) {
  onQueue([inputID](Impl* impl) {
    if (impl == nullptr) return;
    const auto compensator = impl->deviceClockCompensators.find(inputID);
    if (compensator != impl->deviceClockCompensators.end()) compensator->second->dropPending();
    impl->workload.removeSource(inputID);
    const auto own = impl->processors.find(inputID);
    if (own != impl->processors.end()) impl->resetOnLane(own->second, inputID);
    for (const auto& [strip, owner] : impl->laneOwners) {
      if (owner != inputID) continue;
      const auto found = impl->processors.find(strip);
      if (found != impl->processors.end()) impl->resetOnLane(found->second, inputID);
    }
  });
}

void LiveAudioWorker::captureVST3State(
    std::function<void(std::optional<LiveAudioVST3StateCapture>)> completion) {
  onQueue([completion = std::move(completion)](Impl* impl) {
    if (impl == nullptr) return completion(std::nullopt);
    if (!impl->lanes->quiesceAndWait(std::chrono::milliseconds(50))) {
      VorlanticLog::audio().error(
          "Plug-in state was not captured: a source is still inside its effect chain. The "
          "Show keeps the settings it already had.");
      return completion(std::nullopt);
    }
    completion(impl->vst3Configuration
                   ? std::optional(impl->vst3Configuration->captureStateSnapshot())
                   : std::nullopt);
  });
}

void LiveAudioWorker::replaceVST3Configuration(
    std::shared_ptr<LiveAudioVST3RuntimeConfiguration> configuration,
    ReplacementCompletion completion) {
  onQueue([configuration, completion = std::move(completion)](Impl* impl) mutable {
    if (impl == nullptr || impl->isShutDown) {
      if (completion) completion(false, std::nullopt, {configuration});
      return;
    }
    if (impl->pendingVST3Replacement) {
      // The request it displaces is answered, not forgotten: its sender waits for it.
      PendingVST3Replacement displaced = std::move(*impl->pendingVST3Replacement);
      impl->pendingVST3Replacement.reset();
      if (displaced.completion)
        displaced.completion(false, std::nullopt, {displaced.configuration});
    }
    impl->pendingVST3Replacement =
        PendingVST3Replacement{std::move(configuration), std::move(completion)};
    if (!impl->timeline.nextRenderFrame()) impl->performPendingVST3Replacement(false);
  });
}

void LiveAudioWorker::setVST3EffectBypassed(bool bypassed, const VST3EffectChainTarget& target,
                                            const Uuid& effectID, ChangeCompletion completion) {
  onQueue([bypassed, target, effectID, completion = std::move(completion)](Impl* impl) {
    if (impl == nullptr || !impl->vst3Configuration) return completion(false, std::nullopt);
    const bool changed = impl->vst3Configuration->setBypassed(bypassed, target, effectID);
    const auto timing = impl->vst3Configuration->timing();
    if (impl->vst3MixProcessor)
      impl->vst3MixProcessor->retime(timing.busAlignmentFrameCount, timing.masterFrameCount);
    completion(changed, timing);
  });
}

void LiveAudioWorker::setBuiltInEffects(const audio::VorlanticBuiltInEffectsParameters& parameters,
                                        const VST3EffectChainTarget& target,
                                        ChangeCompletion completion) {
  onQueue([parameters, target, completion = std::move(completion)](Impl* impl) {
    if (impl == nullptr || !impl->vst3Configuration) return completion(false, std::nullopt);
    const bool changed = impl->vst3Configuration->setBuiltInEffects(parameters, target);
    const auto timing = impl->vst3Configuration->timing();
    if (impl->vst3MixProcessor)
      impl->vst3MixProcessor->retime(timing.busAlignmentFrameCount, timing.masterFrameCount);
    completion(changed, timing);
  });
}

const LiveAudioMixMuteLevels& LiveAudioWorker::mixMuteLevels() const noexcept {
  return impl_->mixMuteLevels;
}
float LiveAudioWorker::masterBlackoutLevel() const noexcept { return impl_->masterBlackoutLevel; }
bool LiveAudioWorker::hasReceivedControlState() const noexcept {
  return impl_->hasReceivedControlState;
}
std::size_t LiveAudioWorker::processorCount() const noexcept { return impl_->processors.size(); }
bool LiveAudioWorker::hasProcessor(const Uuid& stripKey) const noexcept {
  return impl_->processors.contains(stripKey);
}
bool LiveAudioWorker::hasCompensator(const Uuid& inputID) const noexcept {
  return impl_->deviceClockCompensators.contains(inputID);
}
std::optional<std::size_t> LiveAudioWorker::pinnedLane(const Uuid& sourceID) const {
  return impl_->lanes->pinnedLane(sourceID);
}
std::int64_t LiveAudioWorker::graceFrameCount() const { return impl_->timeline.graceFrameCount(); }
std::int64_t LiveAudioWorker::processorMuteFadeFrames(const Uuid& stripKey) const {
  const auto found = impl_->processors.find(stripKey);
  return found == impl_->processors.end() ? -1 : found->second->muteFadeFrames();
}
std::uint64_t LiveAudioWorker::droppedBlockCount() const {
  std::lock_guard guard(impl_->ingressLock);
  return impl_->ingressLimiter.droppedBlockCount;
}
std::uint64_t LiveAudioWorker::workerFreeCount() const noexcept { return impl_->workerFreeCount; }
std::size_t LiveAudioWorker::freeRetired() { return impl_->retiring.drain(); }
std::uint64_t LiveAudioWorker::ingressOverflowReportCount() const {
  std::lock_guard guard(impl_->ingressLock);
  return impl_->ingressOverflowReportCount;
}
bool LiveAudioWorker::hasPendingVST3Replacement() const noexcept {
  return impl_->pendingVST3Replacement.has_value();
}
std::shared_ptr<LiveAudioVST3RuntimeConfiguration> LiveAudioWorker::vst3Configuration()
    const noexcept {
  return impl_->vst3Configuration;
}
LiveAudioTimelineAccumulator& LiveAudioWorker::timeline() noexcept { return impl_->timeline; }
LiveAudioSourceLanes& LiveAudioWorker::lanes() noexcept { return *impl_->lanes; }
LiveAudioWorkloadMonitor& LiveAudioWorker::workloadMonitor() noexcept { return impl_->workload; }

}  // namespace vorlantic
