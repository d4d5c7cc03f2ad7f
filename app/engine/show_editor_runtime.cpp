#include "app/engine/show_editor_runtime.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "app/engine/source_session_relays.h"
#include "app/services/system_load_monitor.h"
#include "app/shell/operator_toast_center.h"
#include "app/shell/sync_check_model.h"
#include "audio/devices/audio_system.h"
#include "audio/engine/devices/audio_output_device_catalog.h"
#include "audio/engine/devices/audio_output_profile_store.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "audio/engine/loudness/media_loudness_coordinator.h"
#include "audio/engine/loudness/program_loudness_meter.h"
#include "audio/engine/program_audio_tap.h"
#include "audio/engine/vst3/vst3_runtime_preparation_model.h"
#include "control/automation/automation_action_dispatcher.h"
#include "control/automation/automation_activity_store.h"
#include "control/automation/automation_engine.h"
#include "control/automation/automation_event_bus.h"
#include "control/automation/automation_event_relay.h"
#include "control/automation/automation_rule_fired_journal_entry.h"
#include "control/automation/automation_task_delay_scheduler.h"
#include "control/automation/hotkey_sequencer.h"
#include "control/automation/keyboard_trigger_monitor.h"
#include "control/cameras/cam_control_center.h"
#include "control/cameras/cam_far_end.h"
#include "control/cameras/cam_tally_server.h"
#include "control/surfaces/control_health_sampler.h"
#include "control/surfaces/control_trigger_router.h"
#include "control/surfaces/local_control_server.h"
#include "control/surfaces/run_loop_camera_move_clock.h"
#include "control/web_remote/web_remote_relay_client.h"
#include "control/web_remote/web_remote_server.h"
#include "model/document/show_document.h"
#include "model/journal/output_journal_entries.h"
#include "model/journal/show_heartbeat.h"
#include "model/journal/show_journal.h"
#include "model/journal/show_opened_journal_entries.h"
#include "outputs/display/external_program_output_controller.h"
#include "outputs/meeting/meeting_camera_output.h"
#include "outputs/meeting/meeting_microphone_output.h"
#include "outputs/ndi/ndi_output_controller.h"
#include "outputs/program/live_output_registry.h"
#include "outputs/recording/cut_mark_sidecar_writer.h"
#include "outputs/recording/cut_marks_model.h"
#include "outputs/recording/input_recording_controller.h"
#include "outputs/recording/recording_output_controller.h"
#include "outputs/replay/replay_output_controller.h"
#include "outputs/sdi/sdi_output_controller.h"
#include "outputs/streaming/plenavo_outputs_model.h"
#include "outputs/streaming/stream_key_store.h"
#include "outputs/streaming/stream_output_controller.h"
#include "outputs/streaming/tessarine_model.h"
#include "platform/app_folders.h"
#include "platform/main_queue.h"
#include "platform/media_host_clock.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"
#include "sources/capture/camera_preview_model.h"
#include "sources/data/data_source_coordinator.h"
#include "sources/decklink/blackmagic_connector_refresh.h"
#include "sources/framework/operator_source_coordinator.h"
#include "sources/framework/source_delay_memory_ledger.h"
#include "sources/framework/unavailable_source_session.h"
#include "sources/media/media_item_preview.h"
#include "sources/media/media_transport_store.h"
#include "sources/ndi/ndi_capture_preview_model.h"
#include "sources/ndi/ndi_extra_addresses.h"
#include "sources/ndi/ndi_sender_names.h"
#include "sources/relay/stream_relay_actions.h"
#include "sources/relay/stream_relay_camera_links.h"
#include "sources/replay/replay_library_controller.h"
#include "sources/replay/replay_sequence_controller.h"
#include "video/auto_director_controller.h"
#include "video/hub/live_video_frame_store.h"
#include "video/monitor/live_store_monitor_frame_provider.h"
#include "video/monitor/program_tap_monitor_frame_provider.h"
#include "video/overlay/overlay_render_state_store.h"
#include "video/picture/input_color_preset_store.h"
#include "video/picture/live_picture_preview.h"
#include "video/program/composite_render_configuration_store.h"

extern char** environ;

namespace vorlantic {

namespace show_editor_runtime {

std::map<std::string, std::string> processEnvironment() {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string::npos)
      variables.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return variables;
}

template <class T>
std::weak_ptr<T> weak(const std::shared_ptr<T>& strong) {
  return strong;
}

}  // namespace show_editor_runtime

ShowEditorRuntimeEnvironment ShowEditorRuntimeEnvironment::live() {
  ShowEditorRuntimeEnvironment environment;
  environment.defaults = &UserDefaults::standard();
  environment.journal = &ShowJournal::shared();
  environment.audioSystem = &audio::AudioSystem::standard();
  environment.liveOutputs = LiveOutputRegistry::shared();
  std::error_code error;
  const auto pages = AppFolders::installedDataDirectory() / "WebRemote";
  if (std::filesystem::is_directory(pages, error)) environment.webRemotePageFolder = pages;
  environment.processEnvironment = show_editor_runtime::processEnvironment();
  environment.home = AppFolders::home();
  return environment;
}

std::shared_ptr<ShowEditorRuntime> ShowEditorRuntime::make(
    const SwitcherSettings& settings, const std::vector<ShowInput>& inputs, const Show& show,
    ShowEditorRuntimeEnvironment environment) {
  std::shared_ptr<ShowEditorRuntime> runtime(
      new ShowEditorRuntime(settings, inputs, show, std::move(environment)));
  runtime->build(settings, inputs, show);
  return runtime;
}

ShowEditorRuntime::ShowEditorRuntime(const SwitcherSettings&, const std::vector<ShowInput>&,
                                     const Show&, ShowEditorRuntimeEnvironment environment)
    : environment_(std::move(environment)) {
  if (!environment_.defaults) environment_.defaults = &UserDefaults::standard();
  if (!environment_.journal) environment_.journal = &ShowJournal::shared();
  if (!environment_.audioSystem) environment_.audioSystem = &audio::AudioSystem::standard();
  if (!environment_.liveOutputs) environment_.liveOutputs = LiveOutputRegistry::shared();
}

ShowEditorRuntime::~ShowEditorRuntime() = default;

void ShowEditorRuntime::journal(JournalLevel level, std::string text) const {
  environment_.journal->enqueue(level, std::move(text));
}

void ShowEditorRuntime::build(const SwitcherSettings& settings,
                              const std::vector<ShowInput>& inputs, const Show& show) {
  using show_editor_runtime::weak;
  const SourceDelayProofConfiguration& delayProof = SourceDelayProofConfiguration::default_();
  UserDefaults& defaults = *environment_.defaults;

  // 1 to 5: previews, the audio device catalog and stores, the display output.
  capturePreview = std::make_shared<CameraPreviewModel>(delayProof);
  ndiPreview = std::make_shared<NDICapturePreviewModel>(
      NDISourceRefreshConfiguration{5000}, delayProof, NDIDiagnosticPublicationPolicy{25},
      NDIHXDriverDiagnostic{});
  audioOutputDevices = std::make_shared<AudioOutputDeviceCatalog>(*environment_.audioSystem);
  audioOutputProfile = std::make_shared<AudioOutputProfileStore>(defaults);
  colorPresets = std::make_shared<InputColorPresetStore>(&defaults);
  externalProgramOutput = std::make_shared<ExternalProgramOutputController>();

  // 6 to 11: the outputs, sharing one registry.
  const std::shared_ptr<LiveOutputRegistry> registry = environment_.liveOutputs;
  streamOutput = std::make_shared<StreamOutputController>(
      StreamKeyStore{"fi.quolbaxen.Vorlantic.streamKey"}, registry);
  recordingOutput = std::make_shared<RecordingOutputController>(
      registry, std::make_shared<CutMarkSidecarWriter>());
  inputRecording = std::make_shared<InputRecordingController>(
      registry, [] { return MediaHostClock::currentTimestamp().nanoseconds(); });
  ndiOutput = std::make_shared<NDIOutputController>(registry);
  sdiOutput = std::make_shared<SDIOutputController>();

  // 12 to 33.
  systemLoad = std::make_shared<SystemLoadMonitor>();
  vst3Runtime = VST3RuntimePreparationModel::live();
  overlayRenderState = std::make_shared<OverlayRenderStateStore>();
  overlayTransitions = std::make_shared<OverlayTransitionStore>();
  mediaTransport = std::make_shared<MediaTransportStore>();
  mediaItemPreviews = std::make_shared<MediaItemPreviewCache>();
  folderRescans = std::make_shared<FolderRescanRelay>();
  statisticsSampler = nullptr;
  replayLibrary = std::make_shared<ReplayLibraryController>();
  replaySequences = std::make_shared<ReplaySequenceController>();
  autoDirector = std::make_shared<AutoDirectorController>();
  replaySequenceEndings = std::make_shared<ReplaySequenceEndingRelay>();
  dataSources = std::make_shared<DataSourceCoordinator>();
  controlHealth = std::make_shared<ControlHealthSampler>();
  mediaLoudness = std::make_shared<audio::MediaLoudnessCoordinator>(std::nullopt);
  automationEvents = std::make_shared<AutomationEventBus>();
  automationEventRelay = std::make_shared<AutomationEventRelay>();
  automationActivity = std::make_shared<AutomationActivityStore>();
  toasts = std::make_shared<OperatorToastCenter>();
  toasts->displaySeconds = 2.5;
  syncCheck = std::make_shared<SyncCheckModel>();
  keyboardTriggers = std::make_shared<KeyboardTriggerMonitor>();
  LocalControlServer::Options controlOptions;
  controlOptions.port = environment_.controlPort;
  // The state is built and requests carried out where the show lives.
  controlOptions.owner = [](std::function<void()> task) {
    MainQueue::shared().async(std::move(task));
  };
  controlServer = std::make_shared<LocalControlServer>(std::move(controlOptions));
  webRemote = std::make_shared<WebRemoteServer>(environment_.webRemotePageFolder);
  camTally = std::make_shared<CamTallyServer>();
  camControl = std::make_shared<CamControlCenter>(std::make_shared<RunLoopCameraMoveClock>());
  relayCameras = std::make_shared<StreamRelayCameraLinks>();
  camFarEnd = std::make_shared<CamFarEnd>();
  controlSurfaceStateDidChange = nullptr;
  controlSurfaceObservers.clear();
  automationDispatcher = std::make_shared<AutomationActionDispatcher>();

  // 34 and 35: the hub, the audio output, and the hold of pictures that present by their
  // time for as long as their sound takes to be mixed.
  liveVideoFrames = LiveVideoFrameStore::make();
  if (environment_.makeAudioOutput) {
    liveAudioOutput = environment_.makeAudioOutput();
  } else {
    LiveAudioOutputController::Environment audio;
    audio.audioSystem = environment_.audioSystem;
    audio.defaults = environment_.defaults;
    liveAudioOutput = LiveAudioOutputController::create(std::move(audio));
  }
  {
    std::weak_ptr<LiveAudioOutputController> audioOutput = liveAudioOutput;
    std::lock_guard guard(liveVideoFrames->presentationHold().lock);
    liveVideoFrames->presentationHold().provider = [audioOutput] {
      return MediaDuration(presentationHoldNanoseconds(audioOutput));
    };
  }

  // 36 and 37.
  compositeRenderConfiguration =
      std::make_shared<CompositeRenderConfigurationStore>(show, LivePicturePreview::shared());
  switcher = SwitcherController::make(settings, environment_.makeProgramEngine);

  // 38 to 42: what takes Program and the mixes.
  replayOutput =
      std::make_shared<ReplayOutputController>(switcher->programOutputTap(), programAudioTap());
  meetingCamera =
      std::make_shared<MeetingCameraOutput>(switcher->programOutputTap(), liveVideoFrames);
  meetingMicrophone = std::make_shared<MeetingMicrophoneOutput>(programAudioTap());
  programLoudness = std::make_shared<audio::ProgramLoudnessDisplay>(
      *programAudioTap(), static_cast<int>(show.audio.sampleRate.hertz));
  {
    HeartbeatSources sources;
    sources.load = [monitor = weak(systemLoad)] {
      const auto locked = monitor.lock();
      return locked ? locked->load().get() : SystemLoad{};
    };
    sources.streamStatistics = [stream = weak(streamOutput)] {
      HeartbeatSources::StreamCounts counts;
      if (const auto locked = stream.lock()) {
        const auto statistics = locked->statistics();
        counts.droppedFrameCount = statistics.droppedFrameCount;
        counts.droppedAudioBlockCount = statistics.droppedAudioBlockCount;
        counts.droppedVideoEncodeCount = statistics.droppedVideoEncodeCount;
        counts.droppedAudioEncodeCount = statistics.droppedAudioEncodeCount;
      }
      return counts;
    };
    sources.recordingStatistics = [recording = weak(recordingOutput)] {
      HeartbeatSources::RecorderCounts counts;
      if (const auto locked = recording.lock()) {
        const auto statistics = locked->statistics();
        counts.droppedFrameCount = statistics.droppedFrameCount;
        counts.evictedFrameCount = statistics.evictedFrameCount;
        counts.refusedAudioBlockCount = statistics.refusedAudioBlockCount;
      }
      return counts;
    };
    sources.inputRecordingRows = [recording = weak(inputRecording)] {
      std::vector<HeartbeatSources::RecorderCounts> rows;
      if (const auto locked = recording.lock())
        for (const auto& row : locked->rows())
          rows.push_back({row.statistics.droppedFrameCount, row.statistics.evictedFrameCount,
                          row.statistics.refusedAudioBlockCount});
      return rows;
    };
    sources.replayStatistics = [replay = weak(replayOutput)] {
      HeartbeatSources::ReplayCounts counts;
      if (const auto locked = replay.lock()) {
        const auto statistics = locked->statistics();
        counts.evictedFrameCount = statistics.evictedFrameCount;
        counts.refusedAudioBlockCount = statistics.refusedAudioBlockCount;
      }
      return counts;
    };
    sources.programDroppedFrameCount = [program = weak(switcher)]() -> std::uint64_t {
      const auto locked = program.lock();
      return locked ? locked->droppedFrameCount().get() : 0;
    };
    sources.takeProgramTimerReading = [program = weak(switcher)] {
      const auto locked = program.lock();
      if (!locked) return ProgramTimerReading{};
      const ProgramTimerReading taken = locked->timerSinceTaken();
      locked->timerSinceTaken() = {};
      return taken;
    };
    sources.takeSDIMinuteReadings = [sdi = weak(sdiOutput)] {
      const auto locked = sdi.lock();
      return locked ? locked->takeMinuteReadings() : std::vector<SDIOutputMinuteReading>{};
    };
    sources.delayBufferedBytes = [] {
      std::vector<std::int64_t> bytes;
      for (const auto& [id, entry] : SourceDelayMemoryLedger::shared().snapshot())
        bytes.push_back(entry.bufferedBytes);
      return bytes;
    };
    showHeartbeat = std::make_shared<ShowHeartbeat>(std::move(sources), *environment_.journal,
                                                    MainQueue::shared());
  }

  // 43 to 48: automation, triggers and the monitors.
  automations = std::make_shared<AutomationEngine>(std::make_shared<AutomationTaskDelayScheduler>(),
                                                   automationDispatcher);
  automationDispatcher->eventBus = automationEvents;
  controlTriggers = std::make_shared<ControlTriggerRouter>(automationDispatcher);
  hotkeySequencer = std::make_shared<HotkeySequencer>(
      std::make_shared<AutomationTaskDelayScheduler>(),
      [dispatcher = weak(automationDispatcher)](
          const AutomationAction& action, const std::optional<Uuid>& owner, bool alreadyConfirmed) {
        if (const auto locked = dispatcher.lock())
          locked->perform(action, owner, AutomationChain::operatorOrigin, alreadyConfirmed);
      });
  controlTriggers->sequencer = hotkeySequencer;
  programMonitorFrames =
      std::make_shared<ProgramTapMonitorFrameProvider>(switcher->programOutputTap());
  previewMonitorFrames = std::make_shared<LiveStoreMonitorFrameProvider>(
      LiveStoreMonitorFrameProvider{liveVideoFrames});

  // 49 and 50: the session factory and the coordinator over it.
  sessionFactory_.liveVideoFrames = liveVideoFrames;
  sessionFactory_.liveAudioOutput = liveAudioOutput;
  sessionFactory_.compositeRenderConfiguration = compositeRenderConfiguration;
  sessionFactory_.overlayTransitions = overlayTransitions;
  sessionFactory_.overlayRenderState = overlayRenderState;
  sessionFactory_.mediaTransport = mediaTransport;
  sessionFactory_.folderRescans = folderRescans;
  sessionFactory_.replaySequenceEndings = replaySequenceEndings;
  sessionFactory_.automationEvents = automationEventRelay;
  sessionFactory_.dataSources = dataSources;
  sessionFactory_.relayCameras = relayCameras;
  sessionFactory_.camControl = camControl;
  sessionFactory_.camFarEnd = camFarEnd;
  if (environment_.adjustSessionFactory) environment_.adjustSessionFactory(sessionFactory_);
  sourceCoordinator = OperatorSourceCoordinator::make(
      [self = weak_from_this()](const ShowInput& input, OperatorSourceStatusHandler handler)
          -> std::shared_ptr<OperatorSourceSession> {
        if (const auto locked = self.lock())
          return locked->sessionFactory_.makeSession(input, std::move(handler));
        return std::make_shared<UnavailableSourceSession>(std::move(handler));
      },
      BlackmagicConnectorRefresh::standard(), NDISenderNames::live());
  if (environment_.journal != &ShowJournal::shared()) {
    sourceCoordinator->journal = [journal = environment_.journal](JournalLevel level,
                                                                  std::string text) {
      journal->enqueue(level, std::move(text));
    };
  }

  // 51: giving a relay address back, on a queue of its own: the request blocks until the
  // service answers.
  sourceCoordinator->releaseRelayAddress = [](const NetworkRelayAddress& address) {
    static auto* const releases = new SerialQueue("fi.quolbaxen.Vorlantic.relay.release");
    releases->async([address] { StreamRelayActions::live().release(address); });
  };

  // 52 to 54.
  sourceCoordinator->synchronize(inputs);
  journalShowOpened(show, inputs);
  installCallbacks(show, inputs);
}

void ShowEditorRuntime::journalShowOpened(const Show& show, const std::vector<ShowInput>& inputs) {
  const std::vector<std::string> addresses = NDIExtraAddresses::load(*environment_.defaults);
  const auto fileAddresses = NDIExtraAddresses::configurationFileAddresses(
      environment_.processEnvironment, environment_.home);
  const auto discovery = NDIDiscoveryJournalEntries::snapshotLine(addresses, fileAddresses);
  for (auto& entry : ShowOpenedJournalEntries::make(show, inputs, discovery))
    journal(entry.level, std::move(entry.text));
}

void ShowEditorRuntime::installCallbacks(const Show& show, const std::vector<ShowInput>& inputs) {
  using show_editor_runtime::weak;
  const auto coordinator = weak(sourceCoordinator);

  // 2 and 3: Program membership and tally.
  switcher->programMembershipHandler = [coordinator](const std::set<Uuid>& entered,
                                                     const std::set<Uuid>& exited) {
    if (const auto locked = coordinator.lock()) locked->mediaProgramRootsDidChange(entered, exited);
  };
  switcher->tallyDidChange = [coordinator, tally = weak(camTally)](
                                 const std::set<Uuid>& changed, const SwitcherRuntimeState& state) {
    if (const auto locked = coordinator.lock()) {
      for (const auto& id : changed) {
        const auto runtime = locked->runtime(id);
        if (!runtime) continue;
        const SwitcherTally onAir = state.tally(id);
        // The runtime keeps it and tells its session.
        runtime->setTally({onAir.isProgram, onAir.isPreview});
      }
    }
    if (const auto server = tally.lock()) server->tallyChanged(changed);
  };

  // 4 to 12: phones and cameras.
  camTally->cameraChanged = [center = weak(camControl)](const Uuid& id,
                                                        const std::optional<CamState>& state) {
    if (const auto locked = center.lock()) locked->cameraChanged(id, state);
  };
  camTally->phonePresenceChanged = [coordinator](const Uuid& id, bool isHere) {
    const auto locked = coordinator.lock();
    if (!locked) return;
    const auto runtime = locked->runtime(id);
    if (!runtime) return;
    runtime->setPhoneOnThisNetwork(isHere);
  };
  relayCameras->cameraChanged = [center = weak(camControl)](const Uuid& id,
                                                            const std::optional<CamState>& state) {
    if (const auto locked = center.lock()) locked->cameraChanged(id, state);
  };
  camControl->batteryLow = [coordinator, journal = environment_.journal](
                               const Uuid& id, const CamBattery& battery) {
    std::optional<std::string> name;
    if (const auto locked = coordinator.lock()) name = locked->inputName(id);
    journal->enqueue(JournalLevel::notice, name.value_or("A phone") + ": phone battery at " +
                                               std::to_string(battery.percent) + "%, not charging");
  };
  camFarEnd->camTally = camTally;
  camFarEnd->relayCameras = relayCameras;
  relayCameras->farWarned = [farEnd = weak(camFarEnd)](const Uuid& id, std::int64_t kbps) {
    if (const auto locked = farEnd.lock()) locked->warned(id, kbps, FarWarning::Source::relay);
  };
  camControl->send = [tally = weak(camTally), relay = weak(relayCameras)](
                         const Uuid& id, const CamControl& control) {
    if (const auto locked = tally.lock()) locked->send(control, id);
    if (const auto locked = relay.lock()) locked->send(control, id);
  };
  camControl->sendPTZ = [coordinator](const Uuid& id, const PTZCommand& command) {
    const auto locked = coordinator.lock();
    if (!locked) return;
    const auto runtime = locked->runtime(id);
    if (!runtime) return;
    if (const auto& session = runtime->session()) session->sendPTZ(command);
  };
  camTally->tallyProvider = [program = weak(switcher)](const Uuid& id) {
    const auto locked = program.lock();
    if (!locked) return CamTallyServer::Tally{};
    const SwitcherTally onAir = locked->currentState().tally(id);
    return CamTallyServer::Tally{onAir.isProgram, onAir.isPreview};
  };

  // 13 to 16: automation.
  switcher->automationEventPublisher = [bus = weak(automationEvents)](AutomationTrigger trigger,
                                                                      const Uuid& id) {
    if (const auto locked = bus.lock()) locked->publish(trigger, id);
  };
  automationEventRelay->handler = [bus = weak(automationEvents)](AutomationTrigger trigger,
                                                                 const Uuid& id) {
    if (const auto locked = bus.lock()) locked->publish(trigger, id);
  };
  automations->subscribeTo(*automationEvents);
  automations->ruleDidFire = [coordinator, activity = weak(automationActivity),
                              journal = environment_.journal](const Uuid& id, const Uuid&,
                                                              const std::string& ruleName) {
    if (const auto locked = activity.lock()) locked->input(id)->noteFired();
    std::optional<std::string> name;
    if (const auto locked = coordinator.lock()) name = locked->inputName(id);
    journal->enqueue(JournalLevel::info,
                     AutomationRuleFiredJournalEntry{ruleName, name.value_or("input")}.text());
  };

  // 17.
  automationActivity->update(inputs);
  automations->update(inputs);
  dataSources->synchronize(show.dataSources);
  controlTriggers->mappings = show.controlMappings;
  if (controlTriggers->sequencer) controlTriggers->sequencer->update(show.controlMappings);
}

std::int64_t ShowEditorRuntime::presentationHoldNanoseconds(
    const std::weak_ptr<LiveAudioOutputController>& audioOutput) {
  const auto locked = audioOutput.lock();
  return locked ? locked->pictureWaitNanoseconds() : 0;
}

const std::shared_ptr<ProgramAudioTap>& ShowEditorRuntime::programAudioTap() const {
  return liveAudioOutput->programAudioTap();
}

const std::shared_ptr<TessarineModel>& ShowEditorRuntime::tessarine() {
  if (!tessarine_) tessarine_ = std::make_shared<TessarineModel>();
  return tessarine_;
}

const std::shared_ptr<PlenavoOutputsModel>& ShowEditorRuntime::plenavoOutputs() {
  if (!plenavoOutputs_) plenavoOutputs_ = std::make_shared<PlenavoOutputsModel>();
  return plenavoOutputs_;
}

const std::shared_ptr<CutMarksModel>& ShowEditorRuntime::cutMarks() {
  if (!cutMarks_) cutMarks_ = CutMarksModel::make(recordingOutput, *environment_.defaults);
  return cutMarks_;
}

const std::shared_ptr<WebRemoteRelayClient>& ShowEditorRuntime::webRemoteRelay() {
  if (!webRemoteRelay_)
    webRemoteRelay_ =
        std::make_shared<WebRemoteRelayClient>(webRemote, environment_.webRemotePageFolder);
  return webRemoteRelay_;
}

void ShowEditorRuntime::startProgramLoudness() {
  programLoudness->start(streamOutput->isRunningValue());
}

ControlRunningFacts ShowEditorRuntime::controlRunningFacts(const Show& show,
                                                           bool isQuickOverlayUp) const {
  ControlRunningFacts facts;
  const auto& buckets = show.replay.buckets;
  const auto& clipsByBucket = replayLibrary->clipsByBucketID();
  std::vector<ReplayClip> clips;
  for (const auto& bucket : buckets)
    if (const auto found = clipsByBucket.find(bucket.id); found != clipsByBucket.end())
      clips.insert(clips.end(), found->second.begin(), found->second.end());
  const ReplayClip* newest = nullptr;
  for (const auto& clip : clips)
    if (!newest || clip.capturedAt > newest->capturedAt) newest = &clip;
  facts.selectedReplayBucketID = replayLibrary->resolvedBucketID(buckets);
  std::optional<ReplayClip> selected;
  if (facts.selectedReplayBucketID)
    selected = replayLibrary->selectedClip(*facts.selectedReplayBucketID);

  const SwitcherRuntimeState state = switcher->currentState();
  facts.programInputID = state.programInputID;
  facts.previewInputID = state.previewInputID;
  const SwitcherRuntimeState again = switcher->currentState();
  facts.isFadedToBlack = again.blackout && again.blackout->targetLevel <= 0;
  facts.isTransitioning = again.transition.has_value();
  if (again.transition) facts.transitionButton = again.transition->button;

  facts.isStreaming = streamOutput->isRunning();
  facts.isRecording = recordingOutput->isRunning();
  facts.isRecordingInputs = inputRecording->isRunning();
  facts.isNDIOutputRunning = ndiOutput->isRunning();
  for (const auto& source : ndiOutput->statistics().sources)
    facts.ndiConnectionCount += source.connectionCount;
  facts.isReplayPlaying = replaySequences->isPlaying();
  facts.isAutoDirectorRunning = autoDirector->isRunning();
  facts.isQuickOverlayUp = isQuickOverlayUp;
  facts.isExternalOutputRunning = externalProgramOutput->isRunning() || sdiOutput->isRunning();

  for (const auto& bucket : buckets) {
    const auto found = clipsByBucket.find(bucket.id);
    facts.replayClipCounts.emplace(
        bucket.id,
        found == clipsByBucket.end() ? 0 : static_cast<std::int64_t>(found->second.size()));
  }
  if (newest) facts.lastReplayClipName = newest->url.filename().string();
  if (selected) facts.selectedReplayClipName = selected->url.filename().string();
  return facts;
}

ControlLiveFacts ShowEditorRuntime::controlLiveFacts(const Show& show) {
  ControlLiveFacts facts;
  const auto pair = controlHealth->sample(std::chrono::system_clock::now(), [this] {
    ControlHealthSampler::Pair fresh;
    if (streamOutput->isRunning())
      fresh.stream =
          ControlLiveFacts::streamHealth(streamOutput->statistics(), streamOutput->runtime());
    if (recordingOutput->isRunning())
      fresh.recording = CompanionState::RecordingHealth{
          static_cast<std::int64_t>(recordingOutput->statistics().elapsed)};
    return fresh;
  });
  facts.stream = pair.stream;
  facts.recording = pair.recording;
  for (const auto& source : show.dataSources)
    if (const auto runtime = dataSources->runtime(source.id))
      facts.dataSources[source.id] =
          ControlLiveFacts::DataSnapshot{runtime->table(), runtime->selectedRowIndex()};
  for (const auto& input : show.inputs)
    if (input.source.as<LocalHTMLOverlaySettings>())
      // No package is read in this build, so no overlay declares a parameter.
      facts.overlayDefinitions[input.id] = {};
  return facts;
}

void ShowEditorRuntime::observeControlSurfaceState(const std::shared_ptr<ShowDocument>& document) {
  controlSurfaceObservers.clear();
  const std::weak_ptr<ShowEditorRuntime> self = weak_from_this();
  // Each change is told in a later task, so that the callback reads the changed state.
  const auto changed = [self] {
    MainQueue::shared().async([self] {
      if (const auto locked = self.lock())
        if (locked->controlSurfaceStateDidChange) locked->controlSurfaceStateDidChange();
    });
  };
  // Our observables deliver their value on subscribing; that is no change.
  const auto follow = [&](const auto& observable) {
    auto first = std::make_shared<bool>(true);
    controlSurfaceObservers.push_back(
        observable.subscribe(MainQueue::shared(), [changed, first](const auto&) {
          if (std::exchange(*first, false)) return;
          changed();
        }));
  };
  follow(switcher->state());
  follow(streamOutput->isRunningValue());
  follow(recordingOutput->isRunningValue());
  follow(inputRecording->isRunningValue());
  follow(ndiOutput->isRunningValue());
  follow(replaySequences->isPlayingValue());
  controlSurfaceObservers.push_back(
      replayLibrary->changes().subscribe(MainQueue::shared(), changed));
  follow(autoDirector->isRunningValue());
  follow(externalProgramOutput->isRunningValue());
  follow(sdiOutput->isRunningValue());
  if (document)
    controlSurfaceObservers.push_back(
        document->showChanges().subscribe(MainQueue::shared(), changed));
}

}  // namespace vorlantic
