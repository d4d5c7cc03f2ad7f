#pragma once

// The live engine of one open show: it owns every live controller of the show, makes
// them in one fixed order, hands earlier ones to later ones, installs the callbacks
// between them (each holding its target weakly), makes the source coordinator over the
// production session factory and journals the show-opened block. Construction starts
// nothing and never throws: what can fail (devices, servers, files) fails when the show
// window starts it. Main thread.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/operator_production_source_session_factory.h"
#include "control/surfaces/control_live_facts.h"
#include "control/surfaces/control_running_facts.h"
#include "model/input/show_input.h"
#include "model/journal/journal_line.h"
#include "model/show/show.h"
#include "model/switcher/switcher_settings.h"
#include "platform/observation.h"
#include "video/switcher_controller.h"

namespace vorlantic {

class AudioOutputProfileStore;
class AutoDirectorController;
class AutomationActionDispatcher;
class AutomationActivityStore;
class AutomationEngine;
class AutomationEventBus;
class CameraPreviewModel;
class CamControlCenter;
class CamFarEnd;
class CamTallyServer;
class CompositeRenderConfigurationStore;
class ControlHealthSampler;
class ControlTriggerRouter;
class AudioOutputDeviceCatalog;
class CutMarksModel;
class DataSourceCoordinator;
class ExternalProgramOutputController;
class HotkeySequencer;
class InputColorPresetStore;
class InputRecordingController;
class KeyboardTriggerMonitor;
class LiveAudioOutputController;
class LiveOutputRegistry;
class LiveVideoFrameStore;
class LocalControlServer;
class MediaItemPreviewCache;
class MediaTransportStore;
class MeetingCameraOutput;
class MeetingMicrophoneOutput;
class NDICapturePreviewModel;
class NDIOutputController;
class OperatorSourceCoordinator;
class OperatorToastCenter;
class OverlayRenderStateStore;
class OverlayTransitionStore;
class PlenavoOutputsModel;
class ProgramAudioTap;
class ProgramTapMonitorFrameProvider;
class RecordingOutputController;
class ReplayLibraryController;
class ReplayOutputController;
class ReplaySequenceController;
class SDIOutputController;
class ShowDocument;
class ShowHeartbeat;
class ShowJournal;
class StatisticsSampler;
class StreamOutputController;
class StreamRelayCameraLinks;
class SyncCheckModel;
class SystemLoadMonitor;
class TessarineModel;
class UserDefaults;
class VST3RuntimePreparationModel;
class WebRemoteRelayClient;
class WebRemoteServer;
struct AutomationEventRelay;
struct FolderRescanRelay;
struct LiveStoreMonitorFrameProvider;
struct ReplaySequenceEndingRelay;
namespace audio {
class AudioSystem;
class MediaLoudnessCoordinator;
class ProgramLoudnessDisplay;
}  // namespace audio

// What the engine takes from its surroundings; live() is the process's.
struct ShowEditorRuntimeEnvironment {
  UserDefaults* defaults = nullptr;
  ShowJournal* journal = nullptr;
  audio::AudioSystem* audioSystem = nullptr;
  std::shared_ptr<LiveOutputRegistry> liveOutputs;
  // The web remote's pages; none when the installed data lacks them.
  std::optional<std::filesystem::path> webRemotePageFolder;
  // Where NDI's own configuration file is looked for.
  std::map<std::string, std::string> processEnvironment;
  std::filesystem::path home;
  // The live audio output; one over the audio system and defaults above when empty.
  std::function<std::shared_ptr<LiveAudioOutputController>()> makeAudioOutput;
  // The Program renderer; the switcher's own when empty.
  SwitcherController::EngineFactory makeProgramEngine;
  // Changes the session factory before the coordinator is made over it (tests, and
  // kinds that are not in this library).
  std::function<void(OperatorProductionSourceSessionFactory&)> adjustSessionFactory;
  // The loopback control socket's port; tests give a free one.
  std::uint16_t controlPort = 49721;

  static ShowEditorRuntimeEnvironment live();
};

class ShowEditorRuntime : public std::enable_shared_from_this<ShowEditorRuntime> {
 public:
  static std::shared_ptr<ShowEditorRuntime> make(
      const SwitcherSettings& settings, const std::vector<ShowInput>& inputs, const Show& show,
      ShowEditorRuntimeEnvironment environment = ShowEditorRuntimeEnvironment::live());
  ~ShowEditorRuntime();
  ShowEditorRuntime(const ShowEditorRuntime&) = delete;
  ShowEditorRuntime& operator=(const ShowEditorRuntime&) = delete;

  std::shared_ptr<SwitcherController> switcher;
  std::shared_ptr<CameraPreviewModel> capturePreview;
  std::shared_ptr<NDICapturePreviewModel> ndiPreview;
  std::shared_ptr<LiveVideoFrameStore> liveVideoFrames;
  std::shared_ptr<LiveAudioOutputController> liveAudioOutput;
  std::shared_ptr<AudioOutputDeviceCatalog> audioOutputDevices;
  std::shared_ptr<AudioOutputProfileStore> audioOutputProfile;
  std::shared_ptr<InputColorPresetStore> colorPresets;
  std::shared_ptr<ExternalProgramOutputController> externalProgramOutput;
  std::shared_ptr<StreamOutputController> streamOutput;
  std::shared_ptr<RecordingOutputController> recordingOutput;
  std::shared_ptr<InputRecordingController> inputRecording;
  std::shared_ptr<NDIOutputController> ndiOutput;
  std::shared_ptr<MeetingCameraOutput> meetingCamera;
  std::shared_ptr<MeetingMicrophoneOutput> meetingMicrophone;
  std::shared_ptr<audio::ProgramLoudnessDisplay> programLoudness;
  std::shared_ptr<SDIOutputController> sdiOutput;
  std::shared_ptr<SystemLoadMonitor> systemLoad;
  std::shared_ptr<VST3RuntimePreparationModel> vst3Runtime;
  std::shared_ptr<OperatorSourceCoordinator> sourceCoordinator;
  std::shared_ptr<CompositeRenderConfigurationStore> compositeRenderConfiguration;
  std::shared_ptr<OverlayRenderStateStore> overlayRenderState;
  std::shared_ptr<OverlayTransitionStore> overlayTransitions;
  std::shared_ptr<MediaTransportStore> mediaTransport;
  std::shared_ptr<MediaItemPreviewCache> mediaItemPreviews;
  std::shared_ptr<FolderRescanRelay> folderRescans;
  std::shared_ptr<ReplayOutputController> replayOutput;
  std::shared_ptr<StatisticsSampler> statisticsSampler;  // absent until the window makes it
  std::shared_ptr<ShowHeartbeat> showHeartbeat;
  std::shared_ptr<ReplayLibraryController> replayLibrary;
  std::shared_ptr<ReplaySequenceController> replaySequences;
  std::shared_ptr<AutoDirectorController> autoDirector;
  std::shared_ptr<ReplaySequenceEndingRelay> replaySequenceEndings;
  std::shared_ptr<DataSourceCoordinator> dataSources;
  std::shared_ptr<ControlHealthSampler> controlHealth;
  std::shared_ptr<audio::MediaLoudnessCoordinator> mediaLoudness;
  std::shared_ptr<AutomationEventBus> automationEvents;
  std::shared_ptr<AutomationEventRelay> automationEventRelay;
  std::shared_ptr<AutomationActivityStore> automationActivity;
  std::shared_ptr<OperatorToastCenter> toasts;
  std::shared_ptr<SyncCheckModel> syncCheck;
  std::shared_ptr<ControlTriggerRouter> controlTriggers;
  std::shared_ptr<HotkeySequencer> hotkeySequencer;
  std::shared_ptr<KeyboardTriggerMonitor> keyboardTriggers;
  std::shared_ptr<LocalControlServer> controlServer;
  std::shared_ptr<WebRemoteServer> webRemote;
  std::shared_ptr<CamTallyServer> camTally;
  std::shared_ptr<CamControlCenter> camControl;
  std::shared_ptr<StreamRelayCameraLinks> relayCameras;
  std::shared_ptr<CamFarEnd> camFarEnd;
  std::function<void()> controlSurfaceStateDidChange;
  std::vector<Subscription> controlSurfaceObservers;
  std::shared_ptr<AutomationActionDispatcher> automationDispatcher;
  std::shared_ptr<AutomationEngine> automations;
  std::shared_ptr<ProgramTapMonitorFrameProvider> programMonitorFrames;
  std::shared_ptr<LiveStoreMonitorFrameProvider> previewMonitorFrames;

  // Made on first read and kept; reading one never makes another.
  const std::shared_ptr<TessarineModel>& tessarine();
  const std::shared_ptr<PlenavoOutputsModel>& plenavoOutputs();
  const std::shared_ptr<CutMarksModel>& cutMarks();
  const std::shared_ptr<WebRemoteRelayClient>& webRemoteRelay();
  bool hasTessarine() const { return tessarine_ != nullptr; }
  bool hasPlenavoOutputs() const { return plenavoOutputs_ != nullptr; }
  bool hasCutMarks() const { return cutMarks_ != nullptr; }
  bool hasWebRemoteRelay() const { return webRemoteRelay_ != nullptr; }

  // The program audio tap: the live audio output's.
  const std::shared_ptr<ProgramAudioTap>& programAudioTap() const;
  // The session factory the coordinator makes its sessions with.
  const OperatorProductionSourceSessionFactory& sessionFactory() const { return sessionFactory_; }

  ControlRunningFacts controlRunningFacts(const Show& show, bool isQuickOverlayUp) const;
  ControlLiveFacts controlLiveFacts(const Show& show);
  void observeControlSurfaceState(const std::shared_ptr<ShowDocument>& document);

  // Follows the stream output's running state and starts the Program loudness meter.
  void startProgramLoudness();

  // The presentation hold in nanoseconds: 0 without an audio output.
  static std::int64_t presentationHoldNanoseconds(
      const std::weak_ptr<LiveAudioOutputController>& audioOutput);

 private:
  ShowEditorRuntime(const SwitcherSettings& settings, const std::vector<ShowInput>& inputs,
                    const Show& show, ShowEditorRuntimeEnvironment environment);
  void build(const SwitcherSettings& settings, const std::vector<ShowInput>& inputs,
             const Show& show);
  void journalShowOpened(const Show& show, const std::vector<ShowInput>& inputs);
  void installCallbacks(const Show& show, const std::vector<ShowInput>& inputs);
  void journal(JournalLevel level, std::string text) const;

  ShowEditorRuntimeEnvironment environment_;
  OperatorProductionSourceSessionFactory sessionFactory_;
  std::shared_ptr<TessarineModel> tessarine_;
  std::shared_ptr<PlenavoOutputsModel> plenavoOutputs_;
  std::shared_ptr<CutMarksModel> cutMarks_;
  std::shared_ptr<WebRemoteRelayClient> webRemoteRelay_;
};

}  // namespace vorlantic
