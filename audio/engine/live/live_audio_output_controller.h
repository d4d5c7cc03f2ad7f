#pragma once

// The main-thread owner of one open show's live sound: it opens the output devices this
// computer's profile asks for, creates and feeds the live audio worker, keeps the mix
// running through devices that go and come back, lines devices up, runs the solo monitor,
// reports health in the journal and the system log, and is the gate to the running effects.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "audio/devices/audio_device.h"
#include "audio/engine/live/live_audio_diagnostics.h"
#include "audio/engine/live/live_audio_media_scheduling.h"
#include "audio/engine/live/live_audio_worker.h"
#include "audio/engine/live/live_vst3_effects_control.h"
#include "audio/engine/live/output_device_plan.h"
#include "audio/engine/live/source_audio_placement_watch.h"
#include "model/audio/audio_builtin_effects.h"
#include "model/audio/audio_output_settings.h"
#include "platform/host_clock.h"
#include "platform/observation.h"
#include "platform/task_queue.h"

namespace vorlantic {

struct Show;
class UserDefaults;
class ProgramAudioTap;
class LiveAudioSoloOutput;
namespace audio {
class AudioSystem;
class InputAudioActivityMeterStore;
class MixAudioActivityMeterStore;
class AudioDeviceOutput;
}  // namespace audio

class LiveAudioOutputController : public std::enable_shared_from_this<LiveAudioOutputController>,
                                  public LiveAudioMediaScheduling {
 public:
  // The dates of its watches: wall-clock dates that advance with the host clock, so that a
  // step of the system time neither hides nor repeats a report.
  using Date = std::chrono::system_clock::time_point;
  using Output = std::shared_ptr<audio::AudioDeviceOutput>;
  using StopCompletion = std::function<void(std::optional<LiveAudioVST3StateCapture>)>;
  using CaptureCompletion = std::function<void(std::optional<LiveAudioVST3StateCapture>)>;
  using ReplacementCompletion = std::function<void(bool, std::optional<LiveAudioVST3StateCapture>)>;
  // The running plug-in of one effect of a configuration, or none.
  using EditorProcessorLookup = std::function<std::shared_ptr<VorlanticVST3Processor>(
      const LiveAudioVST3RuntimeConfiguration&, const VST3EffectChainTarget&, const Uuid&)>;
  using EditorAccessoryProvider =
      std::function<std::optional<VST3EditorAccessory>(const VST3EffectChainTarget&, const Uuid&)>;

  static constexpr std::chrono::milliseconds deviceWatchInterval{500};
  static constexpr std::chrono::seconds droppedAudioInterval{1};

  // What the controller runs on. Empty members take the process's own.
  struct Environment {
    audio::AudioSystem* audioSystem = nullptr;  // AudioSystem::standard()
    UserDefaults* defaults = nullptr;           // UserDefaults::standard()
    // Handed to each worker it creates.
    TaskQueue* workerReleaseQueue = nullptr;
    bool workerStartsRenderTimer = true;
    std::optional<std::int64_t> workerLaneCount;
    // Until plug-ins are hosted the configurations hand out no processor.
    EditorProcessorLookup editorProcessor;
  };

  // One entry of openSlots.
  struct OpenedSlot {
    std::shared_ptr<OutputDeviceSlot> slot;
    std::optional<audio::AudioDevice> device;
    bool deviceIsPresent = false;
    std::optional<std::string> error;
  };

  // Main thread.
  static std::shared_ptr<LiveAudioOutputController> create();
  static std::shared_ptr<LiveAudioOutputController> create(Environment environment);
  // Stops as stop() does and cancels its timers.
  ~LiveAudioOutputController() override;
  LiveAudioOutputController(const LiveAudioOutputController&) = delete;
  LiveAudioOutputController& operator=(const LiveAudioOutputController&) = delete;

  // Published values, written on the main thread.
  const Observable<std::string>& statusText() const { return statusText_; }
  const Observable<bool>& isRunning() const { return isRunning_; }
  const Observable<std::optional<std::string>>& waitingForDeviceName() const {
    return waitingForDeviceName_;
  }
  const Observable<std::optional<std::string>>& notPlayingHereReason() const {
    return notPlayingHereReason_;
  }
  const Observable<bool>& isSoloPlaying() const { return isSoloPlaying_; }
  const Observable<bool>& isStopping() const { return isStopping_; }
  const Observable<bool>& isReplacingVST3() const { return isReplacingVST3_; }
  const Observable<std::string>& soloStatusText() const { return soloStatusText_; }
  const Observable<std::int64_t>& mixMarginMilliseconds() const { return mixMarginMilliseconds_; }
  const Observable<std::int64_t>& effectLatencyMilliseconds() const {
    return effectLatencyMilliseconds_;
  }
  const Observable<bool>& isReportingAudioWorkload() const { return isReportingAudioWorkload_; }

  // Kept for the controller's life; the same objects serve every run.
  LiveAudioDiagnostics& diagnostics() { return diagnostics_; }
  const std::shared_ptr<audio::InputAudioActivityMeterStore>& inputActivityMeters() const {
    return inputActivityMeters_;
  }
  const std::shared_ptr<audio::MixAudioActivityMeterStore>& mixActivityMeters() const {
    return mixActivityMeters_;
  }
  const std::shared_ptr<audio::MixAudioActivityMeterStore>& soloActivityMeters() const {
    return soloActivityMeters_;
  }
  const std::shared_ptr<ProgramAudioTap>& programAudioTap() const { return programAudioTap_; }
  const std::shared_ptr<InputRecordingAudioTaps>& inputRecordingTaps() const {
    return inputRecordingTaps_;
  }
  const std::shared_ptr<InputRecordingAudioTaps>& syncCheckAudioTaps() const {
    return syncCheckAudioTaps_;
  }

  // Running the output. Main thread.
  void start(const Show& show, const AudioOutputSettings& outputSettings,
             const SwitcherRuntimeState& switcherState,
             std::shared_ptr<LiveAudioVST3RuntimeConfiguration> vst3Configuration);
  void update(const Show& show, const SwitcherRuntimeState& switcherState);
  void stop(StopCompletion completion = {});
  void applyRouting(const AudioOutputSettings& settings);
  void setSolo(const std::optional<SoloOutputRoute>& route,
               const std::optional<InputAudioGain>& level);
  // Every running worker shuts down on its queue; true when all finished in time. Any
  // thread but a worker's.
  static bool haltAllForExit(double waitingAtMostSeconds);

  // Any thread: the running worker (call it outside any lock of yours), and the facts the
  // sources schedule their sound and pictures by.
  std::shared_ptr<LiveAudioWorker> worker() const;
  std::int64_t mediaSchedulingLeadNanoseconds() const;
  // Mix grace plus effect latency, never below 0.
  std::int64_t pictureWaitNanoseconds() const;
  std::int64_t timelineCapacityNanoseconds() const;
  std::int64_t runningSampleRate() const;
  std::int64_t mixGraceMilliseconds() const;
  std::int64_t effectLatencyNanoseconds() const;
  std::uint64_t placementRestartGeneration(const Uuid& inputID) const;
  // The grace, lead, capacity and the input's restart generation in one hold of the lock,
  // for the capture sessions' placement step. Allocates nothing.
  LiveAudioMediaSchedulingValues mediaSchedulingValues(const Uuid& inputID) const override;

  // Health and settings switches. Main thread.
  void setEffectLatency(std::int64_t frameCount, std::int64_t sampleRate);
  void setReportingAudioWorkload(bool isOn);
  void setMixMarginMilliseconds(std::int64_t milliseconds);

  // Live effects. Main thread.
  void captureVST3State(VST3CaptureReason reason, CaptureCompletion completion);
  // Throws VST3EditorOpenError or the error the editor session reports.
  void openVST3Editor(const VST3EffectChainTarget& target, const Uuid& effectID,
                      const std::string& title);
  std::vector<VST3EditorRestorationRequest> visibleVST3Editors() const;
  void restoreVST3Editors(const std::vector<VST3EditorRestorationRequest>& requests);
  void closeVST3Editors();
  std::int64_t openVST3EditorCount() const;
  bool canReachVST3InPlace() const;
  std::optional<VST3EffectStateSnapshot> readVST3State(const VST3EffectChainTarget& target,
                                                       const Uuid& effectID);
  bool loadVST3State(const Data& componentState, const std::optional<Data>& controllerState,
                     const VST3EffectChainTarget& target, const Uuid& effectID);
  void setVST3EffectBypassed(bool bypassed, const VST3EffectChainTarget& target,
                             const Uuid& effectID, std::function<void(bool)> completion);
  void replaceVST3Configuration(std::shared_ptr<LiveAudioVST3RuntimeConfiguration> configuration,
                                ReplacementCompletion completion);
  void setBuiltInEffects(const AudioBuiltInEffects& effects, const VST3EffectChainTarget& target,
                         std::function<void()> missing);
  void setVST3EditorDidClose(std::function<void()> handler);
  void setVST3EditorAccessory(EditorAccessoryProvider provider);
  const std::shared_ptr<LiveAudioVST3RuntimeConfiguration>& meteredVST3Configuration() const {
    return meteredVST3Configuration_;
  }
  const std::unordered_map<VST3EditorSessionKey, VST3EditorSessionRecord>& editorSessions() const {
    return editorSessions_;
  }
  bool isCapturingVST3State() const { return isCapturingVST3State_; }

  // One tick of the device watch, which its timer runs every half second. Main thread.
  void watchDevicesNow();

  // What runs now. Main thread.
  const std::vector<std::shared_ptr<OutputDeviceSlot>>& slots() const { return slots_; }
  const std::optional<PhysicalSinkConfiguration>& sinkConfiguration() const {
    return sinkConfiguration_;
  }
  const std::optional<std::string>& alignmentDescription() const { return alignmentDescription_; }
  const Output& soloDeviceOutput() const { return soloDeviceOutput_; }
  const std::shared_ptr<OutputDeviceSlot>& soloHostSlot() const { return soloHostSlot_; }
  std::shared_ptr<OutputDeviceSlot> soloHostCandidate() const;
  std::vector<std::string> deviceLines(std::int64_t sampleRate) const;
  const std::unordered_map<VST3EffectChainTarget, AudioBuiltInEffects>& givenBuiltInEffects()
      const {
    return givenBuiltInEffects_;
  }
  // Any thread: the device text most recently published by any controller.
  static std::optional<std::string> runningDeviceDescription();

  // Helpers without state of their own.
  static std::optional<audio::AudioDevice> resolveDevice(
      audio::AudioSystem& system, const AudioOutputDeviceSelection& selection);
  // Throws the first failure: the buffer request, the output's creation or its start.
  static Output makeSink(audio::AudioSystem& system, audio::AudioDevice device,
                         const PhysicalSinkConfiguration& configuration, bool followsSystemDefault);
  static std::vector<OpenedSlot> openSlots(audio::AudioSystem& system, const OutputDevicePlan& plan,
                                           const PhysicalSinkConfiguration& engineConfiguration);
  // Holds back every slot's unit by its alignment delay against the slowest one (stored in
  // the slot too); with two or more units, their description ("Speakers +0.0 ms, …").
  static std::optional<std::string> lineUp(
      audio::AudioSystem& system, const std::vector<std::shared_ptr<OutputDeviceSlot>>& slots,
      std::int64_t sampleRate, const UserDefaults& defaults);
  static std::string displayName(audio::AudioSystem& system,
                                 const std::optional<AudioOutputDeviceSelection>& selection,
                                 const UserDefaults& defaults);
  static std::string deviceName(const std::optional<AudioOutputDeviceSelection>& selection,
                                const UserDefaults& defaults);
  static void rememberName(const audio::AudioDevice& device,
                           const AudioOutputDeviceSelection& selection, UserDefaults& defaults);
  static std::string hardwareBufferDescription(std::optional<std::int64_t> requested,
                                               std::int64_t actual);
  static std::optional<std::string> soloPairConflict(
      const StereoChannelPair& pair, const std::optional<PhysicalSinkConfiguration>& configuration);
  static std::map<Uuid, std::string> inputNames(const std::vector<ShowInput>& inputs);
  static std::int64_t storedMixMarginMilliseconds(const UserDefaults& defaults);
  // "in time", "12 ppm faster", "more than 1000 ppm off".
  static std::string driftText(const audio::AudioDeviceOutput& output);
  static std::string driftText(double partsPerMillion, bool isSaturated);
  // The frames of ms milliseconds at rate, rounded up; none when rate × ms does not fit or
  // is not above 0, or the frames in nanoseconds or the timeline's capacity do not fit.
  static std::optional<std::int64_t> playoutFrameCount(std::int64_t rate, std::int64_t ms);

 private:
  explicit LiveAudioOutputController(Environment environment);

  // Start and stop.
  void fail(const Error& error);
  void releaseAll(StopCompletion completion, bool isDestroying);

  // Routing.
  void pushOutputs();
  void waitForOutputDevice(OutputDeviceSlot& slot, bool isConnected,
                           const std::optional<std::string>& error);
  void describeDevices(std::int64_t playoutFrameCount);
  void alignDevices();
  void refreshPlaysHere();
  std::string slotName(const OutputDeviceSlot& slot) const;
  void publishWaitingName();

  // Solo.
  void applySolo(bool pushingOutputs);
  void replaceWorkerSolo(const std::shared_ptr<LiveAudioWorker>& worker,
                         std::shared_ptr<LiveAudioSoloSink> sink, bool isOn);
  void stopRetiringSoloOutputs();
  AudioOutputDeviceSelection soloSelection() const;

  // Device watch.
  void startDeviceWatch();
  void watchTick();
  void revalidateOutputDevice();
  void revalidateSoloDevice();
  void outputDeviceConnected(OutputDeviceSlot& slot, const audio::AudioDevice& device);
  void rebindPhysicalOutput(const std::shared_ptr<OutputDeviceSlot>& slot,
                            const audio::AudioDevice& device);

  // Health.
  void startDroppedAudioReporting();
  void stopDroppedAudioReporting();
  void reportTick();
  void statisticsPass(const LiveAudioTimelineStatistics& statistics);
  void placementPass(const std::map<Uuid, SourceAudioPlacementCounts>& counts);
  void sampleHealthPass(const LiveAudioSampleHealth& health);
  void journalDropouts();

  // Effects.
  void handleCaptureRequest(VST3CaptureReason reason, CaptureCompletion completion);
  void performVST3StateCapture(const std::shared_ptr<LiveAudioWorker>& worker,
                               CaptureCompletion completion);
  void drainPendingCaptureRequests();
  std::shared_ptr<VorlanticVST3Processor> editorProcessor(const VST3EffectChainTarget& target,
                                                          const Uuid& effectID) const;
  void sendBuiltInEffects(const AudioBuiltInEffects& effects, const VST3EffectChainTarget& target,
                          std::function<void()> missing);
  void resendBuiltInEffects();
  void setEffectLatency(const LiveAudioVST3RuntimeConfiguration::Timing& timing);

  Date now() const;
  void requireMainThread(const char* operation) const;
  template <class Work>
  std::function<void()> onMain(Work work);

  Environment environment_;
  // The wall date and the host time at creation, from which now() counts.
  Date wallOrigin_ = std::chrono::system_clock::now();
  std::uint64_t hostOrigin_ = hostClockNanoseconds();
  audio::AudioSystem& audioSystem_;
  UserDefaults& defaults_;

  Observable<std::string> statusText_{"Stopped"};
  Observable<bool> isRunning_{false};
  Observable<std::optional<std::string>> waitingForDeviceName_;
  Observable<std::optional<std::string>> notPlayingHereReason_;
  Observable<bool> isSoloPlaying_{false};
  Observable<bool> isStopping_{false};
  Observable<bool> isReplacingVST3_{false};
  Observable<std::string> soloStatusText_{"Off"};
  Observable<std::int64_t> mixMarginMilliseconds_{80};
  Observable<std::int64_t> effectLatencyMilliseconds_{0};
  Observable<bool> isReportingAudioWorkload_{false};

  LiveAudioDiagnostics diagnostics_;
  std::shared_ptr<audio::InputAudioActivityMeterStore> inputActivityMeters_;
  std::shared_ptr<audio::MixAudioActivityMeterStore> mixActivityMeters_;
  std::shared_ptr<audio::MixAudioActivityMeterStore> soloActivityMeters_;
  std::shared_ptr<ProgramAudioTap> programAudioTap_;
  std::shared_ptr<InputRecordingAudioTaps> inputRecordingTaps_;
  std::shared_ptr<InputRecordingAudioTaps> syncCheckAudioTaps_;

  mutable std::mutex workerLock_;
  std::shared_ptr<LiveAudioWorker> worker_;

  std::vector<std::shared_ptr<OutputDeviceSlot>> slots_;
  std::optional<PhysicalSinkConfiguration> sinkConfiguration_;
  std::vector<Output> retiringOutputs_;
  std::optional<std::string> alignmentDescription_;
  std::optional<RepeatingTimer> deviceWatchTimer_;
  AudioOutputDeviceSelection setupDevice_;
  std::optional<SoloOutputRoute> soloRoute_;
  std::optional<InputAudioGain> soloLevel_;
  Output soloDeviceOutput_;
  std::shared_ptr<OutputDeviceSlot> soloHostSlot_;
  std::vector<Output> retiringSoloOutputs_;
  bool hasReportedSoloFailure_ = false;
  OutputDropoutWatch soloDropouts_;
  const audio::AudioDeviceOutput* soloDropoutUnit_ = nullptr;

  mutable std::mutex mediaSchedulingLock_;
  std::int64_t mediaSchedulingLead_ = 0;
  std::int64_t runningSampleRate_ = 0;
  std::int64_t timelineCapacityNanoseconds_ = 0;
  std::int64_t mixGraceMilliseconds_ = 80;
  std::int64_t effectLatencyNanoseconds_ = 0;
  std::map<Uuid, std::uint64_t> placementRestartGenerations_;

  SourceAudioPlacementWatch placementWatch_;
  SourcePlacementRestarts placementRestarts_;
  std::map<Uuid, std::string> inputNames_;
  std::optional<std::string> ownDeviceDescription_;
  std::uint64_t reportedTimelineRecoveryCount_ = 0;
  std::uint64_t reportedLateFrameCount_ = 0;
  std::uint64_t reportedTrimmedFrameCount_ = 0;
  std::uint64_t reportedFutureFrameCount_ = 0;
  std::optional<Date> lastTimelineDropReport_;
  std::optional<Date> lastSampleHealthReport_;
  LiveAudioSampleHealth reportedSampleHealth_;
  std::optional<RepeatingTimer> droppedAudioTimer_;

  std::unordered_map<VST3EditorSessionKey, VST3EditorSessionRecord> editorSessions_;
  bool isClosingVST3Editors_ = false;
  bool isCapturingVST3State_ = false;
  std::vector<std::pair<VST3CaptureReason, CaptureCompletion>> pendingCaptureRequests_;
  std::function<void()> vst3EditorDidClose_;
  EditorAccessoryProvider vst3EditorAccessory_;
  std::unordered_map<VST3EffectChainTarget, AudioBuiltInEffects> givenBuiltInEffects_;
  std::shared_ptr<LiveAudioVST3RuntimeConfiguration> meteredVST3Configuration_;
};

}  // namespace vorlantic
