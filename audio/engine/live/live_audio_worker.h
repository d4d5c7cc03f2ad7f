#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "audio/builtin/vorlantic_built_in_audio_effects.h"
#include "audio/engine/live/composite_audio_follow_resolver.h"
#include "audio/engine/live/input_recording_audio_taps.h"
#include "audio/engine/live/live_audio_samples.h"
#include "audio/engine/live/live_audio_timeline_accumulator.h"
#include "audio/engine/live/media_audio_sample.h"
#include "audio/engine/vst3/live_audio_vst3_runtime_configuration.h"
#include "model/audio/audio_mix.h"
#include "model/audio/audio_resampling_quality.h"
#include "model/audio/input_audio_settings.h"
#include "model/switcher/switcher_runtime_state.h"
#include "platform/uuid.h"

namespace vorlantic {

struct Show;
struct ShowInput;
class TaskQueue;
class LiveAudioSoloSink;
class LiveAudioSoloOutput;
class LiveAudioSourceLanes;
class LiveAudioWorkloadMonitor;
class ProgramAudioTap;
namespace audio {
class InputAudioActivityMeterStore;
class MixAudioActivityMeterStore;
class AudioDeviceOutput;
}  // namespace audio

// The token of one admitted block: its release runs exactly once, when the worker
// releases it after the block's lane work or when it is destroyed unreleased.
class LiveAudioIngressAdmission {
 public:
  using Release = void (*)(void* context, const Uuid& sourceID) noexcept;
  LiveAudioIngressAdmission() noexcept = default;
  LiveAudioIngressAdmission(Release release, void* context, const Uuid& sourceID) noexcept
      : release_(release), context_(context), sourceID_(sourceID) {}
  LiveAudioIngressAdmission(LiveAudioIngressAdmission&& other) noexcept
      : release_(other.release_), context_(other.context_), sourceID_(other.sourceID_) {
    other.release_ = nullptr;
  }
  LiveAudioIngressAdmission& operator=(LiveAudioIngressAdmission&&) = delete;
  ~LiveAudioIngressAdmission() { release(); }

  void release() noexcept {
    if (release_ != nullptr && !hasReleased_.exchange(true)) release_(context_, sourceID_);
  }
  // Another owner releases the block now: this token no longer does.
  void transfer() noexcept { release_ = nullptr; }
  bool hasReleased() const noexcept { return release_ == nullptr || hasReleased_.load(); }

 private:
  Release release_ = nullptr;
  void* context_ = nullptr;
  Uuid sourceID_;
  std::atomic<bool> hasReleased_{false};
};

// The mute gain of each mix at the end of the last rendered quantum: 1 open, 0 muted.
struct LiveAudioMixMuteLevels {
  AudioMixValues<float> levels = AudioMixValues<float>::filled(1.0f);
  bool operator==(const LiveAudioMixMuteLevels&) const = default;
};

// What the controller journals about bad samples.
struct LiveAudioSampleHealth {
  std::uint64_t inputSampleCount = 0;
  std::uint64_t effectSampleCount = 0;
  std::uint64_t mixEffectSampleCount = 0;
  std::set<Uuid> sourceIDs;
  bool operator==(const LiveAudioSampleHealth&) const = default;
};

struct SourceAudioPlacementCounts {
  std::uint64_t keptFrameCount = 0;
  std::uint64_t lateFrameCount = 0;
  std::uint64_t earlyFrameCount = 0;
  bool operator==(const SourceAudioPlacementCounts&) const = default;
};

// What the worker mixes by. Strips holds, for every input, the settings each of its
// strips runs with, derived once when the state is built so that no block copies them.
struct LiveAudioControlState {
  struct Strips {
    InputAudioSettings first;
    std::optional<Uuid> secondStripID;
    std::optional<InputAudioSettings> second;
    bool operator==(const Strips&) const = default;
  };

  std::map<Uuid, InputAudioSettings> inputs;
  CompositeAudioFollowResolver compositeAudioFollowResolver;
  AudioBusMasterReturnSettings auxBusReturnsToMaster = AudioBusMasterReturnSettings::default_();
  AudioMixGainSettings mixGains = AudioMixGainSettings::unity();
  AudioMixMuteSettings mixMutes = AudioMixMuteSettings::none();
  std::int64_t muteFadeMilliseconds = 100;
  SwitcherRuntimeState switcherState;
  std::map<Uuid, std::shared_ptr<const Strips>> strips;

  static LiveAudioControlState initial();
  // The state of a show and a switcher state, as the controller hands it over.
  static LiveAudioControlState of(const Show& show, const SwitcherRuntimeState& switcherState);
  bool operator==(const LiveAudioControlState&) const = default;
};

// The real-time core of the live audio engine, one per running audio output. Its own
// real-time thread (the worker queue) runs the control closures in order and, every 5 ms
// on absolute monotonic deadlines, the render pass. Sources hand it blocks from their
// threads through a fixed ring; the per-source work runs on the source lanes.
class LiveAudioWorker : public std::enable_shared_from_this<LiveAudioWorker> {
 public:
  static constexpr const char* queueLabel = "fi.quolbaxen.Vorlantic.live-audio-worker";
  static constexpr std::int64_t renderIntervalNanoseconds = 5'000'000;
  static constexpr std::int64_t maximumBlockFrameCount = 8192;

  using Output = std::shared_ptr<audio::AudioDeviceOutput>;
  using ReplacementCompletion =
      std::function<void(bool, std::optional<LiveAudioVST3StateCapture>,
                         std::vector<std::shared_ptr<LiveAudioVST3RuntimeConfiguration>>)>;
  using ShutdownCompletion =
      std::function<void(std::optional<LiveAudioVST3StateCapture>,
                         std::vector<std::shared_ptr<LiveAudioVST3RuntimeConfiguration>>)>;
  using ChangeCompletion =
      std::function<void(bool, std::optional<LiveAudioVST3RuntimeConfiguration::Timing>)>;

  struct Options {
    // Where processors, paths and configurations the worker lets go are released, and
    // where the lanes' finished jobs are destroyed; the main queue when absent.
    TaskQueue* releaseQueue = nullptr;
    // Tests drive the render pass by hand.
    bool startsRenderTimer = true;
    std::optional<std::int64_t> laneCount;
  };

  // Throws LiveAudioOutputError::invalidPlayoutConfiguration and the timeline's errors.
  static std::shared_ptr<LiveAudioWorker> create(
      Output output, std::int64_t showSampleRate, AudioResamplingQuality resamplingQuality,
      std::int64_t playoutFrameCount,
      std::shared_ptr<audio::InputAudioActivityMeterStore> inputActivityMeters,
      std::shared_ptr<audio::MixAudioActivityMeterStore> mixActivityMeters,
      std::shared_ptr<ProgramAudioTap> programAudioTap,
      std::shared_ptr<InputRecordingAudioTaps> inputRecordingTaps,
      std::shared_ptr<InputRecordingAudioTaps> syncCheckAudioTaps,
      std::shared_ptr<LiveAudioVST3RuntimeConfiguration> vst3Configuration, Options options);
  ~LiveAudioWorker();
  LiveAudioWorker(const LiveAudioWorker&) = delete;
  LiveAudioWorker& operator=(const LiveAudioWorker&) = delete;

  // Sizing of the mix timeline.
  static std::int64_t timelineCapacityFrameCount(std::int64_t playoutFrameCount,
                                                 std::int64_t sampleRate);
  static std::int64_t timelineCapacityNanoseconds(std::int64_t capacityFrameCount,
                                                  std::int64_t sampleRate);
  // The inputs whose sound the mixes hear, with their settings.
  static std::map<Uuid, InputAudioSettings> mixedInputSettings(
      const std::vector<ShowInput>& inputs);
  // ⌊max(0, ms) × rate / 1000⌋, at least 1.
  static std::int64_t muteFadeFrameCount(std::int64_t muteFadeMilliseconds,
                                         std::int64_t showSampleRate);

  // Control, from any thread; each runs on the worker queue.
  void update(const Show& show, const SwitcherRuntimeState& switcherState);
  void update(LiveAudioControlState state);
  void setMixGraceMilliseconds(std::int64_t milliseconds);
  void setOutputs(std::vector<Output> outputs, Output soloHost, std::function<void()> completion);
  void setSolo(bool isOn, std::shared_ptr<LiveAudioSoloSink> sink, float levelLinear,
               std::shared_ptr<audio::MixAudioActivityMeterStore> meters,
               std::function<void()> completion);
  void setSoloLevel(float level);
  void timelineStatistics(
      std::function<void(std::optional<LiveAudioTimelineStatistics>)> completion);
  void placementCounts(
      std::function<void(std::optional<std::map<Uuid, SourceAudioPlacementCounts>>)> completion);
  void sampleHealth(std::function<void(std::optional<LiveAudioSampleHealth>)> completion);
  void shutdown(std::chrono::nanoseconds quiesceTimeout, ShutdownCompletion completion);

  // Ingress, from the sources' threads; the hand-over allocates nothing.
  void submit(const DeckLinkAudioSample& sample, MediaTimestamp presentationTime,
              std::optional<std::int64_t> disciplinedFrameCount);
  void submit(const MediaAudioSample& sample, MediaTimestamp presentationTime,
              std::optional<std::int64_t> disciplinedFrameCount);
  bool submit(const PlanarFloat32AudioBlock& block, MediaTimestamp presentationTime,
              std::optional<std::int64_t> disciplinedFrameCount);
  void submit(const DeviceAudioSample& sample, MediaTimestamp presentationTime);
  void reset(const Uuid& inputID);

  // Effect configuration.
  void captureVST3State(std::function<void(std::optional<LiveAudioVST3StateCapture>)> completion);
  void replaceVST3Configuration(std::shared_ptr<LiveAudioVST3RuntimeConfiguration> configuration,
                                ReplacementCompletion completion);
  void setVST3EffectBypassed(bool bypassed, const VST3EffectChainTarget& target,
                             const Uuid& effectID, ChangeCompletion completion);
  void setBuiltInEffects(const audio::VorlanticBuiltInEffectsParameters& parameters,
                         const VST3EffectChainTarget& target, ChangeCompletion completion);

  std::atomic<bool> isReportingWorkload{false};

  // For tests and the engine's own use: runs work on the worker queue and waits for it.
  void sync(const std::function<void()>& work);
  // One render tick, on the worker queue (the timer's handler).
  void renderReadyTimeline();
  // Waits (real time, bounded) until the lanes ran everything queued so far. Worker queue.
  bool quiesceLanes(std::chrono::nanoseconds timeout);

  // Worker queue only; for tests.
  const LiveAudioMixMuteLevels& mixMuteLevels() const noexcept;
  float masterBlackoutLevel() const noexcept;
  bool hasReceivedControlState() const noexcept;
  std::size_t processorCount() const noexcept;
  bool hasProcessor(const Uuid& stripKey) const noexcept;
  bool hasCompensator(const Uuid& inputID) const noexcept;
  std::optional<std::size_t> pinnedLane(const Uuid& sourceID) const;
  std::int64_t graceFrameCount() const;
  std::int64_t processorMuteFadeFrames(const Uuid& stripKey) const;
  std::uint64_t droppedBlockCount() const;
  std::uint64_t ingressOverflowReportCount() const;
  // Control closures that threw (each is also reported in the log, off the worker).
  std::uint64_t failedControlClosureCount() const noexcept;
  // Objects the render pass had to free itself because the retire ring was full.
  std::uint64_t workerFreeCount() const noexcept;
  // Frees what the render pass retired (the release queue does it every 20 ms); off the
  // worker queue only. Returns how many.
  std::size_t freeRetired();
  bool hasPendingVST3Replacement() const noexcept;
  std::shared_ptr<LiveAudioVST3RuntimeConfiguration> vst3Configuration() const noexcept;
  LiveAudioTimelineAccumulator& timeline() noexcept;
  LiveAudioSourceLanes& lanes() noexcept;
  // Any thread: the monitor whose reports isReportingWorkload writes to the log.
  LiveAudioWorkloadMonitor& workloadMonitor() noexcept;

  struct Impl;

 private:
  LiveAudioWorker();
  template <class Work>
  void onQueue(Work work);

  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlantic
