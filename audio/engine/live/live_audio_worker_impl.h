#pragma once

// The worker's private state and helpers, shared only by the files that implement
// LiveAudioWorker.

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

[[noreturn]] inline void invalidPlayout() {
  throw LiveAudioOutputError(LiveAudioOutputError::Kind::invalidPlayoutConfiguration);
}

inline std::int64_t checked(Wide value) {
  if (value < 0 || value > largestFrameCount) invalidPlayout();
  return static_cast<std::int64_t>(value);
}

// ⌈rate × milliseconds / 1000⌉, at least 1.
inline std::int64_t framesForMilliseconds(std::int64_t rate, std::int64_t milliseconds) {
  const Wide product = Wide{rate} * Wide{milliseconds};
  return std::max<std::int64_t>(1, checked((product + 999) / 1000));
}

inline std::uint64_t uptime() noexcept { return hostClockNanoseconds(); }

inline bool splitIsActive(const InputAudioSettings& settings) {
  return settings.split.has_value() && settings.split->isEnabled &&
         settings.channelSelection.mode == InputAudioChannelSelection::Mode::stereo &&
         settings.pairing.includesOwn;
}

inline float decibelsToGain(double decibels) {
  return static_cast<float>(std::pow(10.0, decibels / 20.0));
}

inline std::uint64_t sanitize(float* samples, std::int64_t count) noexcept {
  std::uint64_t bad = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    if (!std::isfinite(samples[i])) {
      samples[i] = 0;
      ++bad;
    }
  }
  return bad;
}

inline void applyRamp(float* samples, std::int64_t count, float start, float end) noexcept {
  if (count <= 0) return;
  const float step = (end - start) / static_cast<float>(count);
  for (std::int64_t k = 0; k < count; ++k) samples[k] *= start + step * static_cast<float>(k + 1);
}

// Fades every pair of a quantum out (to exactly 0) or in (from exactly 0).
inline void replacementRamp(const LiveAudioMixPlanes& planes, bool fadesIn) noexcept {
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
inline void fadeInFromFirstSound(float* left, float* right, std::int64_t n, std::int64_t length,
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

}  // namespace vorlantic
