#include "app/host/headless_show_host.h"

#include "app/host/headless_monitors.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "app/engine/operator_runtime_synchronization_view.h"
#include "app/engine/source_session_relays.h"
#include "app/host/data_report_lines.h"
#include "app/host/headless_replay.h"
#include "app/host/transport_report_lines.h"
#include "app/services/system_load_monitor.h"
#include "app/shell/operator_toast_center.h"
#include "audio/engine/devices/audio_output_profile_store.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "audio/engine/loudness/media_loudness_coordinator.h"
#include "audio/engine/loudness/program_loudness_meter.h"
#include "audio/engine/show_mixer_controller.h"
#include "audio/engine/vst3/catalog/vst3_launch_check.h"
#include "audio/engine/vst3/live_audio_vst3_runtime_configuration.h"
#include "audio/engine/vst3/vst3_runtime_preparation_model.h"
#include "control/automation/automation_action_dispatcher.h"
#include "control/automation/automation_activity_store.h"
#include "control/automation/automation_engine.h"
#include "control/automation/automation_event_bus.h"
#include "control/automation/keyboard_trigger_monitor.h"
#include "control/automation/show_automation_verbs.h"
#include "control/automation/show_control_dispatcher.h"
#include "control/cameras/cam_control_center.h"
#include "control/cameras/cam_tally_server.h"
#include "control/surfaces/companion_state_builder.h"
#include "control/surfaces/control_trigger_router.h"
#include "control/surfaces/local_control_server.h"
#include "control/web_remote/web_remote_relay_client.h"
#include "control/web_remote/web_remote_server.h"
#include "model/document/show_document.h"
#include "model/document/show_document_error.h"
#include "model/file/secret_scrubbing.h"
#include "model/file/show_file_codec.h"
#include "model/journal/show_heartbeat.h"
#include "model/journal/show_journal.h"
#include "outputs/display/external_program_output_controller.h"
#include "outputs/meeting/meeting_camera_output.h"
#include "outputs/meeting/meeting_microphone_output.h"
#include "outputs/program/confirmation_question.h"
#include "outputs/program/live_output_registry.h"
#include "outputs/recording/input_recording_controller.h"
#include "outputs/recording/recording_output_controller.h"
#include "outputs/replay/replay_output_controller.h"
#include "outputs/streaming/stream_key_store.h"
#include "outputs/streaming/stream_output_controller.h"
#include "platform/file_io.h"
#include "platform/host_clock.h"
#include "platform/main_queue.h"
#include "platform/media_host_clock.h"
#include "sources/capture/camera_preview_model.h"
#include "sources/data/data_source_coordinator.h"
#include "sources/framework/operator_source_coordinator.h"
#include "sources/media/media_transport_store.h"
#include "sources/ndi/ndi_capture_preview_model.h"
#include "sources/relay/stream_relay_camera_links.h"
#include "sources/replay/show_replay_controller.h"
#include "video/auto_director_controller.h"
#include "video/hub/live_video_frame_store.h"
#include "video/picture/input_noise_reduction.h"
#include "video/show_actions.h"

namespace vorlantic {

namespace headless_show_host {

// SIGHUP (a closed terminal) and SIGQUIT end the show as SIGINT and SIGTERM do, so that
// none of them cuts a recording off; SIGUSR1 takes a cut mark, SIGUSR2 asks for Stop the
// Show.
sigset_t readSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
    sigaddset(&set, number);
  return set;
}

}  // namespace headless_show_host

// The stop signals read through a signalfd on a thread of its own, which counts them
// and wakes the main queue; SIGUSR1 runs the add-cut-mark action and SIGUSR2 asks for
// Stop the Show there, until a control path exists.
struct HeadlessShowHost::SignalReader {
  int signalDescriptor = -1;
  int stopDescriptor = -1;
  std::atomic<int> count{0};
  // When the first stop signal was read (host clock); 0 before.
  std::atomic<std::uint64_t> firstAt{0};
  // Called on the main queue for each SIGUSR1 and SIGUSR2.
  std::shared_ptr<std::function<void()>> cutMark = std::make_shared<std::function<void()>>();
  std::shared_ptr<std::function<void()>> stopTheShow = std::make_shared<std::function<void()>>();
  std::thread thread;

  SignalReader() {
    const sigset_t set = headless_show_host::readSignals();
    signalDescriptor = signalfd(-1, &set, SFD_CLOEXEC);
    stopDescriptor = eventfd(0, EFD_CLOEXEC);
    if (signalDescriptor < 0 || stopDescriptor < 0) return;
    thread = std::thread([this] { read(); });
  }
  ~SignalReader() {
    if (thread.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = ::write(stopDescriptor, &one, sizeof one);
      thread.join();
    }
    if (signalDescriptor >= 0) ::close(signalDescriptor);
    if (stopDescriptor >= 0) ::close(stopDescriptor);
  }
  void read() {
    while (true) {
      pollfd descriptors[2] = {{signalDescriptor, POLLIN, 0}, {stopDescriptor, POLLIN, 0}};
      if (::poll(descriptors, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (descriptors[1].revents != 0) return;
      if (descriptors[0].revents & POLLIN) {
        signalfd_siginfo info{};
        if (::read(signalDescriptor, &info, sizeof info) == sizeof info) {
          if (info.ssi_signo == SIGUSR1 || info.ssi_signo == SIGUSR2) {
            MainQueue::shared().async([action = info.ssi_signo == SIGUSR1 ? cutMark : stopTheShow] {
              if (*action) (*action)();
            });
            continue;
          }
          std::uint64_t none = 0;
          firstAt.compare_exchange_strong(none, hostClockNanoseconds());
          count.fetch_add(1);
          MainQueue::shared().async([] {});
        }
      }
    }
  }
};

namespace headless_show_host {

std::string lifecycleLine(const ShowInput& input, const OperatorSourceLifecycleState& state) {
  return input.name + ": " + displayedLifecycle(input, state).detailText();
}

constexpr std::chrono::hours forever{24 * 365 * 100};

}  // namespace headless_show_host

HeadlessShowHost::HeadlessShowHost(Environment environment) : environment_(std::move(environment)) {
  if (!environment_.engine.journal) environment_.engine.journal = &ShowJournal::shared();
  if (!environment_.engine.liveOutputs)
    environment_.engine.liveOutputs = LiveOutputRegistry::shared();
}

HeadlessShowHost::~HeadlessShowHost() {
  subscriptions_.clear();
  engine_.reset();
  signals_.reset();
}

void HeadlessShowHost::blockStopSignals() {
  const sigset_t set = headless_show_host::readSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A reader of standard output or error that goes away fails the writes, which are
  // dropped; the show goes on.
  ::signal(SIGPIPE, SIG_IGN);
}

void HeadlessShowHost::say(const std::string& text) const {
  if (environment_.say) environment_.say(text);
}

std::function<void(const ConfirmationQuestion&, std::function<void()>)>
HeadlessShowHost::replayQuestions() const {
  // As the stop questions: the question and the run's answer go to standard error, and a
  // confirmation comes on the next turn, as a click would.
  const bool confirms = answersConfirm_;
  const auto sayLine = environment_.say;
  std::weak_ptr<ShowDocument> document = document_;
  return [confirms, sayLine, document](const ConfirmationQuestion& question,
                                       std::function<void()> confirmed) {
    const auto line = [&](const std::string& text) {
      const auto shown = document.lock();
      if (sayLine) sayLine(shown ? scrubbingSecrets(text, shown->show()) : text);
    };
    line("Asked: " + question.message + " " + question.detail);
    line("Answered (--answer " + std::string(confirms ? "confirm" : "cancel") +
         "): " + (confirms ? question.confirmTitle : question.cancelTitle));
    if (confirms) MainQueue::shared().async(std::move(confirmed));
  };
}

std::string HeadlessShowHost::masked(std::string text) const {
  if (!document_) return text;
  return scrubbingSecrets(std::move(text), document_->show());
}

void HeadlessShowHost::requestStop() { stopRequested_ = true; }

bool HeadlessShowHost::signalled() const { return signals_ && signals_->count.load() > 0; }

int HeadlessShowHost::run(const Options& options) {
  const std::uint64_t began = hostClockNanoseconds();
  if (environment_.handlesSignals) signals_ = std::make_unique<SignalReader>();
  ShowJournal& journal = *environment_.engine.journal;
  journal.start().get();

  int status = cleanEnd;
  answersConfirm_ = options.answersConfirm;
  // The modules new or changed since the last run are read before the show opens, so that
  // its catalog finds them in the cache; the progress "window" is standard error.
  VST3LaunchCheck& launchCheck = VST3LaunchCheck::shared();
  launchCheck.start(VST3LaunchCheck::liveSources(), [this](const std::string& line) { say(line); });
  MainQueue::shared().runUntil([&] { return launchCheck.isFinished() || signalled(); },
                               headless_show_host::forever);
  const auto unknownInput = [&]() -> std::optional<std::string> {
    for (const std::string& name : options.startInputs)
      if (std::none_of(document_->show().inputs.begin(), document_->show().inputs.end(),
                       [&](const ShowInput& input) { return input.name == name; }))
        return name;
    return std::nullopt;
  };
  std::optional<std::string> unknown;
  if (!open(options.show)) {
    status = failed;
  } else if ((unknown = unknownInput())) {
    say("The Show has no input named \"" + masked(*unknown) + "\" to start.");
    status = usage;
  } else {
    engine_ = ShowEditorRuntime::make(document_->show().switcher, document_->show().inputs,
                                      document_->show(), environment_.engine);
    installAutomationVerbs();
    serveControlSurfaces();
    followInputs();
    followOutputs();
    if (options.transport) followTransport(began);
    if (options.data) followData(began);
    start();
    // Start pressed on each input named, as an operator would.
    for (const std::string& name : options.startInputs)
      for (const ShowInput& input : document_->show().inputs)
        if (input.name == name)
          if (const auto runtime = engine_->sourceCoordinator->runtime(input.id))
            runtime->startByOperator(input);
    // A signal during the start ends the show once the step under way is done.
    const bool outputsStarted = startOutputs(options);
    if (outputsStarted && !signalled()) outputsController().restoreOutputsSavedOn();
    if (options.monitors && environment_.writePicture) {
      try {
        monitors_ = std::make_unique<HeadlessMonitors>(*options.monitors, document_, engine_,
                                                       environment_.writePicture);
      } catch (const std::exception& error) {
        say(masked(std::string("The monitors could not start: ") + error.what()));
      }
    }
    if (outputsStarted && !signalled())
      MainQueue::shared().runUntil([&] { return stopRequested_ || signalled(); },
                                   options.runFor.value_or(headless_show_host::forever));
    const int seenSignals = signals_ ? signals_->count.load() : 0;
    isStopping_ = true;
    if (signals_) *signals_->stopTheShow = nullptr;
    outputsController().forgetQuestionsOfClosingShow();

    // The whole stop is bounded from the signal that asked for it, the wait for a start's
    // step included.
    const std::uint64_t signalledAt = signals_ ? signals_->firstAt.load() : 0;
    const std::uint64_t stopBegan = signalledAt != 0 ? signalledAt : hostClockNanoseconds();
    const std::uint64_t deadline =
        stopBegan + static_cast<std::uint64_t>(std::chrono::nanoseconds(teardownLimit).count());

    // The monitors' last pictures, while the show still draws them.
    if (monitors_) monitors_->stop();
    monitors_.reset();
    // The outputs first, so that a recording is finalised.
    bool finalized = false;
    environment_.engine.liveOutputs->finalizeAll([&finalized] { finalized = true; });
    std::vector<std::string> overran = teardownShow(deadline);
    int toldStillStopping = seenSignals;
    const auto done = [&] {
      if (signals_ && signals_->count.load() > toldStillStopping) {
        toldStillStopping = signals_->count.load();
        say("Still stopping.");
      }
      return finalized && stillRunning().empty();
    };
    const std::uint64_t now = hostClockNanoseconds();
    const auto remaining = std::chrono::nanoseconds(now < deadline ? deadline - now : 0);
    const bool inTime = MainQueue::shared().runUntil(done, remaining) || done();
    if (!inTime || !overran.empty()) {
      std::vector<std::string> left = std::move(overran);
      if (!finalized) left.insert(left.begin(), "the outputs");
      for (const auto& name : stillRunning()) left.push_back(name);
      std::string named;
      for (const auto& name : left) named += (named.empty() ? "" : ", ") + name;
      say("Not stopped after 10 s: " + masked(named) + ".");
      status = failed;
    } else if (!outputsStarted) {
      status = outputCouldNotStart;
    } else if (outputFailed_) {
      status = outputStoppedWithError;
    }
    subscriptions_.clear();
    engine_.reset();
    MainQueue::shared().runUntilIdle();
  }

  journal.flush().get();
  if (!journal.stopAndWait()) status = failed;
  // The journal outlives this show; the next one's secrets are its own.
  journal.setMirrorFilter({});
  return status;
}

bool HeadlessShowHost::open(const std::filesystem::path& path) {
  ShowDocumentEnvironment documentEnvironment =
      ShowDocumentEnvironment::live(nullptr, environment_.engine.liveOutputs);
  // Streaming reads a key the show leaves empty from the keyring; the open report asks
  // there first.
  documentEnvironment.streamKeyIsStored = [](const Uuid& destinationID) {
    try {
      return StreamKeyStore{}.key(destinationID).has_value();
    } catch (const std::exception&) {
      return false;
    }
  };
  document_ = ShowDocument::make(std::move(documentEnvironment));
  try {
    document_->read(path);
  } catch (const std::exception& error) {
    // The text may quote the file; what the file keeps secret stays masked.
    std::optional<Show> stored;
    try {
      if (const auto bytes =
              readWholeFile(path, "ShowFile", "show file", ShowFileCodec::maximumFileSize))
        stored = ShowFileCodec::decodeStored(*bytes);
    } catch (const std::exception&) {
    }
    std::string text = error.what();
    if (const auto* presentable = dynamic_cast<const ShowDocumentError*>(&error);
        presentable && !presentable->recoverySuggestion().empty())
      text += " " + presentable->recoverySuggestion();
    say(stored ? scrubbingSecrets(std::move(text), *stored) : text);
    document_.reset();
    return false;
  }
  // The folder of the file the Show was opened from.
  std::error_code ignored;
  const std::filesystem::path opened =
      document_->fileURL().value_or(std::filesystem::absolute(path, ignored));
  showFolder_ = opened.empty() ? std::nullopt : std::optional(opened.parent_path());
  // The journal's lines reach standard error through the system log: masked as the
  // host's own are, from before the first line that can quote an input's name.
  environment_.engine.journal
      ->setMirrorFilter([show = document_->show()](std::string text) {
        return scrubbingSecrets(std::move(text), show);
      })
      .get();
  if (const auto& report = document_->openReport()) {
    say("Opening the Show changed or found:");
    for (const auto& line : report->changes) say("  " + masked(line));
    for (const auto& line : report->unfinished) say("  " + masked(line));
  }
  return true;
}

void HeadlessShowHost::saveOperatorStopped(const Uuid& inputID, bool isStopped) {
  for (const auto& input : document_->show().inputs) {
    if (input.id != inputID) continue;
    const bool storedStopped = input.isStoppedByOperator.value_or(false);
    if (storedStopped == isStopped) return;
    ShowInput changed = input;
    changed.isStoppedByOperator = isStopped ? std::optional<bool>(true) : std::nullopt;
    document_->updateInput(changed);
    return;
  }
}

void HeadlessShowHost::start() {
  ShowEditorRuntime& engine = *engine_;
  const Show& show = document_->show();
  // A machine without a profile of its own takes the one an older show carries.
  if (!engine.audioOutputProfile->hasPersistedProfile() && show.legacyAudioOutput)
    engine.audioOutputProfile->update(*show.legacyAudioOutput);
  engine.liveVideoFrames->noiseReduction().configure(show.inputs);
  for (Subscription& replay : HeadlessReplay::wire(engine, document_, replayQuestions()))
    subscriptions_.push_back(std::move(replay));
  engine.sourceCoordinator->operatorIntentDidChange = [this](const Uuid& id, bool stopped) {
    saveOperatorStopped(id, stopped);
  };
  std::weak_ptr<ShowDocument> document = document_;
  // Media loudness: the measured gains reach every media session, and the files measured
  // follow the show's inputs and its folder.
  engine.mediaLoudness->setGainsDidChange(
      [coordinator = std::weak_ptr<OperatorSourceCoordinator>(engine.sourceCoordinator)](
          const audio::MediaLoudnessCoordinator::Gains& gains) {
        if (const auto locked = coordinator.lock()) locked->updateMediaLoudnessGains(gains);
      });
  const auto updateLoudness =
      [document, loudness = std::weak_ptr<audio::MediaLoudnessCoordinator>(engine.mediaLoudness)] {
        const auto shown = document.lock();
        const auto coordinator = loudness.lock();
        if (shown && coordinator) coordinator->update(shown->show().inputs, shown->folderURL());
      };
  updateLoudness();
  subscriptions_.push_back(document_->showChanges().subscribe(MainQueue::shared(), updateLoudness));
  // The rules and their badges follow the show's inputs.
  subscriptions_.push_back(document_->showChanges().subscribe(
      MainQueue::shared(),
      [document, rules = std::weak_ptr<AutomationEngine>(engine.automations),
       activity = std::weak_ptr<AutomationActivityStore>(engine.automationActivity)] {
        const auto shown = document.lock();
        if (!shown) return;
        if (const auto locked = rules.lock()) locked->update(shown->show().inputs);
        if (const auto locked = activity.lock()) locked->update(shown->show().inputs);
      }));
  subscriptions_.push_back(
      document_->folderChanges().subscribe(MainQueue::shared(), updateLoudness));
  engine.folderRescans->imageHandler = [document](const Uuid& id,
                                                  const std::vector<ImageItem>& items) {
    const auto locked = document.lock();
    if (!locked) return;
    for (const auto& input : locked->show().inputs)
      if (input.id == id)
        if (const auto* image = input.source.as<ImageInputSettings>()) {
          ShowInput changed = input;
          ImageInputSettings settings = *image;
          settings.items = items;
          changed.source = settings;
          locked->updateInput(changed);
          return;
        }
  };
  engine.folderRescans->mediaHandler = [document](const Uuid& id,
                                                  const std::vector<MediaPlaylistItem>& items) {
    const auto locked = document.lock();
    if (!locked) return;
    for (const auto& input : locked->show().inputs)
      if (input.id == id)
        if (const auto* media = input.source.as<MediaFileInputSettings>()) {
          ShowInput changed = input;
          MediaFileInputSettings settings = *media;
          settings.items = items;
          changed.source = settings;
          locked->updateInput(changed);
          return;
        }
  };

  // The director and the switcher's command observer.
  std::weak_ptr<SwitcherController> switcher = engine.switcher;
  std::weak_ptr<LiveVideoFrameStore> frames = engine.liveVideoFrames;
  engine.autoDirector->setSend([switcher](const SwitcherCommand& command) {
    if (const auto locked = switcher.lock()) locked->send(command, SwitcherCommandOrigin::director);
  });
  engine.autoDirector->setSourcesWithPicture([document, frames] {
    std::unordered_set<Uuid> withPicture;
    const auto show = document.lock();
    const auto hub = frames.lock();
    if (!show || !hub) return withPicture;
    for (const auto& input : show->show().inputs)
      if (hub->latestFrame(input.id)) withPicture.insert(input.id);
    return withPicture;
  });
  engine.autoDirector->setSteps([document] {
    const auto locked = document.lock();
    if (!locked) return std::vector<ShowAutoDirectorStep>{};
    return locked->show().autoDirector.resolving(locked->show().inputs).steps;
  });
  engine.switcher->commandWasSent = [director = std::weak_ptr<AutoDirectorController>(
                                         engine.autoDirector)](SwitcherCommandOrigin origin) {
    if (const auto locked = director.lock()) locked->switcherCommandWasSent(origin);
  };

  engine.systemLoad->start();
  engine.showHeartbeat->start();
  engine.startProgramLoudness();

  // The show's VST3 chains, for all nine mixes while the show names no active ones; the
  // catalog is read only when an enabled effect needs it. The sound starts only with a
  // prepared configuration.
  const std::set<AudioMix> mixes(allAudioMixes.begin(), allAudioMixes.end());
  engine.vst3Runtime->loadCachedCatalogIfNeeded();
  // The launch check's notice, once the show's catalog has taken the cache.
  if (const std::optional<std::string> notice = VST3LaunchCheck::shared().takeNotice())
    say("VST3: " + masked(*notice));
  if (!engine.vst3Runtime->hasCatalogSnapshot() &&
      VST3RuntimePreparationModel::hasEnabledEffects(show, mixes))
    engine.vst3Runtime->refresh();
  const auto vst3Configuration = engine.vst3Runtime->prepare(show, mixes);
  say("VST3: " + masked(engine.vst3Runtime->statusText()));
  for (const LiveAudioVST3RuntimeIssue& issue : engine.vst3Runtime->runtimeIssues())
    say("VST3 " + describe(issue.context) + ": " + masked(issue.message));
  // The live audio output, kept in step with the switcher from here on.
  if (vst3Configuration)
    engine.liveAudioOutput->start(show, engine.audioOutputProfile->settings().get(),
                                  engine.switcher->currentState(), vst3Configuration);
  subscriptions_.push_back(OperatorRuntimeSynchronizationView{
      engine.switcher, [document, audio = std::weak_ptr<LiveAudioOutputController>(
                                      engine.liveAudioOutput)](const SwitcherRuntimeState& state) {
        const auto shown = document.lock();
        const auto output = audio.lock();
        if (shown && output) output->update(shown->show(), state);
      }}.appear());

  // Program rendering.
  engine.switcher->document = document_;
  engine.switcher->liveVideoFrames = engine.liveVideoFrames;
  engine.switcher->overlayConfigurationStore = engine.compositeRenderConfiguration;
  engine.switcher->overlayRenderState = engine.overlayRenderState;
  engine.switcher->overlayTransitions = engine.overlayTransitions;
  engine.switcher->configure(show.video);

  std::uint64_t now = 0;
  try {
    now = static_cast<std::uint64_t>(MediaHostClock::currentTimestamp().nanoseconds());
  } catch (const std::exception&) {
  }
  engine.sourceCoordinator->startEligibleSources(now);
  engine.sourceCoordinator->startRetryTimerIfNeeded();
  engine.switcher->notifyProgramMembershipChange(
      {}, SwitcherController::programMemberRoots(engine.switcher->currentState()));
  engine.switcher->announceTally();

  if (show.autoDirector.resolving(show.inputs).steps.size() >= 2) {
    ShowDirectingController directing{*engine.switcher, *engine.autoDirector, {}};
    directing.environment.show = [document] {
      const auto locked = document.lock();
      return locked ? locked->show() : Show{};
    };
    directing.toggleAutoDirectorIfItCanRun();
    if (engine.autoDirector->isRunning()) say("The automatic director is running.");
  } else {
    say("The automatic director does not run: its rotation needs two inputs of the Show. "
        "Program and Preview stay as stored.");
  }
}

void HeadlessShowHost::followInputs() {
  const auto lastLines = std::make_shared<std::map<Uuid, std::string>>();
  for (const auto& input : document_->show().inputs) {
    const auto runtime = engine_->sourceCoordinator->runtime(input.id);
    if (!runtime) continue;
    subscriptions_.push_back(runtime->observableState().subscribe(
        MainQueue::shared(), [this, input, lastLines](const OperatorSourceLifecycleState& state) {
          std::string line = masked(headless_show_host::lifecycleLine(input, state));
          auto& last = (*lastLines)[input.id];
          if (line == last) return;
          last = line;
          say(line);
        }));
  }
  subscriptions_.push_back(engine_->toasts->current().subscribe(
      MainQueue::shared(), [this](const std::optional<OperatorToast>& toast) {
        if (toast) say(masked(toast->text));
      }));
}

void HeadlessShowHost::followTransport(std::uint64_t runBegan) {
  const auto seconds = [runBegan] {
    return static_cast<double>(hostClockNanoseconds() - runBegan) / 1e9;
  };
  for (const auto& input : document_->show().inputs)
    subscriptions_.push_back(
        engine_->mediaTransport->input(input.id)->observableSnapshot().subscribe(
            MainQueue::shared(),
            [this, seconds](const std::optional<MediaTransportSnapshot>& snapshot) {
              if (snapshot) say(masked(transportSnapshotLine(seconds(), *snapshot)));
            }));
  // The bus keeps its subscribers for the engine's life, which may outlast this host.
  std::weak_ptr<ShowDocument> document = document_;
  engine_->automationEvents->subscribe(
      [say = environment_.say, document, seconds](const AutomationEvent& event) {
        const auto show = document.lock();
        if (say && show)
          say(scrubbingSecrets(automationTriggerLine(seconds(), event.trigger, event.inputID),
                               show->show()));
      });
}

void HeadlessShowHost::followData(std::uint64_t runBegan) {
  const auto seconds = [runBegan] {
    return static_cast<double>(hostClockNanoseconds() - runBegan) / 1e9;
  };
  std::weak_ptr<ShowDocument> document = document_;
  const auto say = environment_.say;
  const auto sayMasked = [say, document](const std::string& line) {
    const auto show = document.lock();
    if (say && show) say(scrubbingSecrets(line, show->show()));
  };
  engine_->dataSources->readDidFinish = [sayMasked, seconds](
                                            const DataSourceRuntime& runtime,
                                            const std::optional<std::string>& error) {
    sayMasked(dataReadLine(seconds(), runtime, error));
  };
  engine_->dataSources->cursorDidMove = [sayMasked, seconds](const DataSourceRuntime& runtime) {
    sayMasked(dataCursorLine(seconds(), runtime));
  };
}

void HeadlessShowHost::followOutputs() {
  const auto follow = [this](const Observable<bool>& running, std::string name) {
    auto first = std::make_shared<bool>(true);
    subscriptions_.push_back(
        running.subscribe(MainQueue::shared(), [this, name, first](const bool& isRunning) {
          if (std::exchange(*first, false)) return;
          say(name + (isRunning ? " started." : " stopped."));
        }));
  };
  auto lastSound = std::make_shared<std::string>();
  subscriptions_.push_back(engine_->liveAudioOutput->statusText().subscribe(
      MainQueue::shared(), [this, lastSound](const std::string& status) {
        if (status.empty() || status == *lastSound) return;
        *lastSound = status;
        say("Sound: " + masked(status));
      }));
  followStream();
  follow(engine_->recordingOutput->isRunningValue(), "Program recording");
  std::weak_ptr<RecordingOutputController> recording = engine_->recordingOutput;
  auto lastStatus = std::make_shared<std::string>(engine_->recordingOutput->statusText());
  auto lastHealth = std::make_shared<std::string>();
  // The health follows the status and the statistics; a warning or a failure is told once
  // each time it changes.
  const auto tellHealth = [this, recording, lastHealth] {
    const auto controller = recording.lock();
    if (!controller) return;
    const RecordingOutputHealth health = controller->health();
    const bool troubled =
        health.is<RecordingOutputHealth::Warning>() || health.is<RecordingOutputHealth::Failed>();
    const std::string text = troubled ? health.text() : std::string();
    if (text == *lastHealth) return;
    *lastHealth = text;
    if (!troubled) return;
    say("recording health: " + masked(text));
    if (health.is<RecordingOutputHealth::Failed>() && !isStopping_ && recordingStarted_)
      outputFailed_ = true;
  };
  subscriptions_.push_back(engine_->recordingOutput->statusTextValue().subscribe(
      MainQueue::shared(), [this, lastStatus, tellHealth](const std::string& status) {
        if (status != *lastStatus) {
          *lastStatus = status;
          say("recording status: " + masked(status));
        }
        tellHealth();
      }));
  subscriptions_.push_back(engine_->recordingOutput->statisticsValue().subscribe(
      MainQueue::shared(), [tellHealth](const ProgramRecorderStatistics&) { tellHealth(); }));
  follow(engine_->inputRecording->isRunningValue(), "Input recording");
  auto lastInputStatus = std::make_shared<std::string>(engine_->inputRecording->statusText());
  subscriptions_.push_back(engine_->inputRecording->statusTextValue().subscribe(
      MainQueue::shared(), [this, lastInputStatus](const std::string& status) {
        if (status == *lastInputStatus) return;
        *lastInputStatus = status;
        say("input recording status: " + masked(status));
      }));
  if (signals_) {
    *signals_->cutMark = [dispatcher = std::weak_ptr(engine_->automationDispatcher)] {
      AutomationAction mark;
      mark.id = Uuid::random();
      mark.kind = AutomationActionKind::AddCutMark{};
      if (const auto locked = dispatcher.lock())
        locked->perform(mark, std::nullopt, AutomationChain::operatorOrigin, false);
    };
    *signals_->stopTheShow = [this] { outputsController().requestStopTheShow(); };
  }
}

// Every change of the stream's status, and of its health to a warning or a failure, on
// standard error.
void HeadlessShowHost::followStream() {
  StreamOutputController& stream = *engine_->streamOutput;
  auto lastHealth = std::make_shared<StreamOutputHealth>();
  const auto healthChanged = [this, lastHealth, weak = std::weak_ptr(engine_->streamOutput)] {
    const auto controller = weak.lock();
    if (!controller) return;
    const StreamOutputHealth health = controller->health();
    if (health == *lastHealth) return;
    *lastHealth = health;
    if (health.is<StreamOutputHealth::Warning>() || health.is<StreamOutputHealth::Failed>())
      say("stream health: " + masked(health.text()));
    if (health.is<StreamOutputHealth::Failed>() && !isStopping_ && streamStarted_)
      outputFailed_ = true;
  };
  subscriptions_.push_back(stream.statusTextValue().subscribe(
      MainQueue::shared(),
      [this, healthChanged, first = std::make_shared<bool>(true)](const std::string& text) {
        // The first call is the value as it stands ("Not streaming"), not a change.
        if (!std::exchange(*first, false)) say("stream status: " + masked(text));
        healthChanged();
      }));
  subscriptions_.push_back(stream.statisticsValue().subscribe(
      MainQueue::shared(), [healthChanged](const StreamOutputStatistics&) { healthChanged(); }));
  subscriptions_.push_back(stream.isRunningValue().subscribe(
      MainQueue::shared(), [healthChanged](const bool&) { healthChanged(); }));
  subscriptions_.push_back(stream.isStartingValue().subscribe(
      MainQueue::shared(), [healthChanged](const bool&) { healthChanged(); }));
}

bool HeadlessShowHost::startOutputs(const Options& options) {
  // Starts through the output actions, which never ask before a start.
  const ShowOutputsController outputs = outputsController();
  // Starting takes a moment off the main queue; the run begins once it is on air.
  constexpr std::chrono::seconds startLimit{60};
  if (options.record && !signalled()) {
    say("Starting the Program recording.");
    outputs.requestRecordingOutputToggle(false);
    MainQueue::shared().runUntil([&] { return !engine_->recordingOutput->isStarting(); },
                                 startLimit);
    if (!engine_->recordingOutput->isRunning()) {
      say("The Program recording could not start: " +
          masked(engine_->recordingOutput->statusText()));
      return false;
    }
    recordingStarted_ = true;
  }
  if (options.recordInputs && !signalled()) {
    say("Starting the input recording.");
    outputs.requestInputRecordingToggle(false);
    MainQueue::shared().runUntil([&] { return !engine_->inputRecording->isStarting(); },
                                 startLimit);
    MainQueue::shared().runUntilIdle();  // the status lines so far
    if (!engine_->inputRecording->isRunning()) return false;
  }
  if (options.stream && !signalled()) {
    say("Starting streaming to the enabled destinations.");
    outputs.requestStreamOutputToggle(false);
    MainQueue::shared().runUntil([&] { return !engine_->streamOutput->isStarting(); }, startLimit);
    if (!engine_->streamOutput->isRunning()) {
      say("Streaming could not start: " + masked(engine_->streamOutput->statusText()));
      return false;
    }
    streamStarted_ = true;
  }
  return true;
}

ShowOutputsController HeadlessShowHost::outputsController() const {
  ShowEditorRuntime& engine = *engine_;
  ShowOutputsController outputs;
  outputs.switcher = engine.switcher;
  outputs.streamOutput = engine.streamOutput;
  outputs.recordingOutput = engine.recordingOutput;
  outputs.inputRecording = engine.inputRecording;
  outputs.ndiOutput = engine.ndiOutput;
  outputs.externalProgramOutput = engine.externalProgramOutput;
  outputs.sdiOutput = engine.sdiOutput;
  outputs.programAudioTap = engine.programAudioTap();
  if (engine.liveVideoFrames)
    outputs.inputRecordingVideoTaps = engine.liveVideoFrames->sharedInputRecordingTaps();
  if (engine.liveAudioOutput)
    outputs.inputRecordingAudioTaps = engine.liveAudioOutput->inputRecordingTaps();

  std::weak_ptr<ShowDocument> document = document_;
  ShowOutputsController::Environment& environment = outputs.environment;
  environment.show = [document] {
    const auto shown = document.lock();
    return shown ? shown->show() : Show{};
  };
  environment.showName = [document] {
    const auto shown = document.lock();
    return shown ? shown->show().name : std::string();
  };
  environment.showFolder = [folder = showFolder_] { return folder; };
  environment.setOutputs = [document](const ShowOutputSettings& settings) {
    if (const auto shown = document.lock())
      shown
          ->binding<ShowOutputSettings>(
              [](Show& show) -> ShowOutputSettings& { return show.outputs; })
          .set(settings);
  };
  environment.setStreamOutputSettings = [document, stream = std::weak_ptr(engine.streamOutput)](
                                            const StreamOutputSettings& settings) {
    if (const auto shown = document.lock())
      shown
          ->binding<StreamOutputSettings>(
              [](Show& show) -> StreamOutputSettings& { return show.outputs.stream; })
          .set(settings);
    // A destination switched on joins a running stream, one switched off leaves it.
    if (const auto running = stream.lock()) running->updateDestinations(settings);
  };
  environment.busNames = [document] {
    std::map<AudioMix, std::string> names;
    if (const auto shown = document.lock())
      if (const auto& buses = shown->show().audio.buses)
        for (const auto& bus : *buses)
          if (!bus.name.empty() && !names.contains(bus.mix)) names[bus.mix] = bus.name;
    return names;
  };
  environment.ndiMultiviewPicture = [] { return std::shared_ptr<NDIMultiviewPicture>(); };
  // No Plenavo session runs without the show window.
  environment.isPlenavoRunning = [] { return false; };
  environment.plenavo = [tessarine = engine.tessarine()] {
    return std::static_pointer_cast<ShowPlenavo>(tessarine);
  };
  environment.plenavoEndLimit = std::chrono::seconds(5);
  // Nobody to ask: each question and the run's answer go to standard error, and the answer
  // comes on the next turn, as a click would.
  const bool confirms = answersConfirm_;
  const auto say = environment_.say;
  const auto sayMasked = [say, document](const std::string& line) {
    const auto shown = document.lock();
    if (say) say(shown ? scrubbingSecrets(line, shown->show()) : line);
  };
  const auto tell = [sayMasked, confirms](const ConfirmationQuestion& question) {
    sayMasked("Asked: " + question.message + " " + question.detail);
    sayMasked("Answered (--answer " + std::string(confirms ? "confirm" : "cancel") +
              "): " + (confirms ? question.confirmTitle : question.cancelTitle));
  };
  environment.askToStop = [tell, confirms](const ConfirmationQuestion& question,
                                           std::function<void(bool)> answer) {
    tell(question);
    MainQueue::shared().async([answer = std::move(answer), confirms] { answer(confirms); });
  };
  environment.askStopTheShow = [tell, confirms](const ConfirmationQuestion& question,
                                                std::function<void()> cancelled,
                                                std::function<void()> confirmed) {
    tell(question);
    MainQueue::shared().async(confirms ? std::move(confirmed) : std::move(cancelled));
  };
  environment.tellStopTheShow = [sayMasked](const std::string& message, const std::string& detail,
                                            std::function<void()> dismissed) {
    sayMasked("Told: " + message + ". " + detail);
    MainQueue::shared().async(std::move(dismissed));
  };
  environment.showToast = [toasts = std::weak_ptr(engine.toasts)](const std::string& text,
                                                                  OperatorToast::Tone tone) {
    if (const auto centre = toasts.lock()) centre->show(text, tone);
  };
  environment.journal = [](JournalLevel level, const std::string& text) {
    ShowJournal::record(level, text);
  };
  return outputs;
}

void HeadlessShowHost::installAutomationVerbs() {
  std::weak_ptr<ShowDocument> document = document_;
  // The host keeps its document for as long as the engine runs, so the show read by
  // reference stays valid through each verb.
  const auto show = [document]() -> const Show& {
    static const Show none;
    const auto shown = document.lock();
    return shown ? shown->show() : none;
  };
  ShowEditorRuntime& engine = *engine_;
  const auto showCopy = [document] {
    const auto shown = document.lock();
    return shown ? shown->show() : Show{};
  };
  const auto commitInput = [document](const ShowInput& input) {
    const auto shown = document.lock();
    return shown && shown->updateInput(input).has_value();
  };
  // The replay actions over this show's engine and document.
  replay_ = std::make_shared<ShowReplayController>(
      HeadlessReplay::controller(engine, document, replayQuestions()));

  ShowAutomationVerbs::Controllers controllers;
  controllers.show = show;
  controllers.switcher = engine.switcher;
  controllers.sources = engine.sourceCoordinator;
  controllers.cameras = engine.camControl;
  controllers.dataSources = engine.dataSources;
  controllers.replayLibrary = engine.replayLibrary;
  controllers.replay = replay_;
  controllers.outputs = [this] { return outputsController(); };

  // The mixer changes the stored show, then hands it to the live audio output.
  const auto updateLiveAudio = [audio = std::weak_ptr(engine.liveAudioOutput),
                                switcher = std::weak_ptr(engine.switcher)](const Show& show) {
    const auto output = audio.lock();
    const auto locked = switcher.lock();
    if (output && locked) output->update(show, locked->currentState());
  };
  ShowMixerController::Environment mixing;
  mixing.show = showCopy;
  mixing.applyLiveSettings = [document, updateLiveAudio](const ShowInputLiveSettings& settings,
                                                         const Uuid& inputID) {
    const auto shown = document.lock();
    if (!shown) return false;
    for (const auto& input : shown->show().inputs)
      if (input.id == inputID) {
        if (!shown->updateInput(input.replacingLiveSettings(settings))) return false;
        updateLiveAudio(shown->show());
        return true;
      }
    return false;
  };
  mixing.previewLiveSettings = [document, updateLiveAudio](const ShowInputLiveSettings& settings,
                                                           const Uuid& inputID) {
    const auto shown = document.lock();
    if (!shown) return;
    Show previewed = shown->show();
    for (auto& input : previewed.inputs)
      if (input.id == inputID) input = input.replacingLiveSettings(settings);
    updateLiveAudio(previewed);
  };
  mixing.setAudio = [document](const ShowAudioSettings& audio) {
    if (const auto shown = document.lock())
      shown->binding<ShowAudioSettings>([](Show& show) -> ShowAudioSettings& { return show.audio; })
          .set(audio);
  };
  mixing.updateLiveAudio = updateLiveAudio;
  mixing.audioOutputSettings = [profile = std::weak_ptr(engine.audioOutputProfile)] {
    const auto locked = profile.lock();
    return locked ? locked->settings().get() : AudioOutputSettings{};
  };
  mixing.applyAudioOutputProfile =
      [profile = std::weak_ptr(engine.audioOutputProfile)](const AudioOutputSettings& settings) {
        if (const auto locked = profile.lock()) locked->update(settings);
      };
  mixing.setSolo = [audio = std::weak_ptr(engine.liveAudioOutput)](
                       const std::optional<SoloOutputRoute>& route,
                       const std::optional<InputAudioGain>& level) {
    if (const auto output = audio.lock()) output->setSolo(route, level);
  };
  mixing.journal = [](JournalLevel level, const std::string& text) {
    ShowJournal::record(level, text);
  };
  controllers.mixer = [mixing] { return ShowMixerController{mixing}; };

  ShowDirectingController::Environment directing;
  directing.show = showCopy;
  directing.quickOverlayInputID = [this] { return quickOverlayInputID_; };
  directing.setQuickOverlayInputID = [this](std::optional<Uuid> id) { quickOverlayInputID_ = id; };
  // No operator picks a priority here: a lent placement takes the lowest.
  directing.pendingQuickOverlayPriority = [] { return OverlayPriority{}; };
  directing.commitInputUpdate = commitInput;
  controllers.directing =
      [directing, switcher = std::weak_ptr(engine.switcher),
       director = std::weak_ptr(engine.autoDirector)]() -> std::optional<ShowDirectingController> {
    const auto lockedSwitcher = switcher.lock();
    const auto lockedDirector = director.lock();
    if (!lockedSwitcher || !lockedDirector) return std::nullopt;
    return ShowDirectingController{*lockedSwitcher, *lockedDirector, directing};
  };

  ShowSourceStateController::Environment picture;
  picture.show = showCopy;
  picture.commitInputUpdate = commitInput;
  picture.updateProgramVideoEffects = [document](std::optional<InputVideoEffects> effects) {
    if (const auto shown = document.lock())
      shown
          ->binding<std::optional<InputVideoEffects>>(
              [](Show& show) -> std::optional<InputVideoEffects>& {
                return show.program.videoEffects;
              })
          .set(std::move(effects));
  };
  picture.setTransformAnimationsEnabled = [document](bool enabled) {
    if (const auto shown = document.lock())
      shown
          ->binding<bool>(
              [](Show& show) -> bool& { return show.animations.areTransformAnimationsEnabled; })
          .set(enabled);
  };
  picture.currentTimestamp = [] { return MediaHostClock::currentTimestamp(); };
  picture.journal = [](JournalLevel level, std::string text) {
    ShowJournal::record(level, std::move(text));
  };
  controllers.sourceState = [picture, store = std::weak_ptr(engine.compositeRenderConfiguration)]()
      -> std::optional<ShowSourceStateController> {
    const auto locked = store.lock();
    if (!locked) return std::nullopt;
    return ShowSourceStateController{*locked, picture};
  };
  engine.automationDispatcher->install(ShowAutomationVerbs::make(std::move(controllers)));
}

// Scripts, Companion and the Stream Deck plug-in on the loopback control socket: the state
// is built on the main queue when it is asked for or may have changed, and requests are
// carried out there by the show's control dispatcher.
void HeadlessShowHost::serveControlSurfaces() {
  ShowEditorRuntime& engine = *engine_;
  const std::weak_ptr<ShowEditorRuntime> weakEngine = engine_;
  const std::shared_ptr<ShowDocument> document = document_;
  const auto state = [weakEngine, document]() -> std::optional<CompanionState> {
    const auto locked = weakEngine.lock();
    if (!locked) return std::nullopt;
    const Show& show = document->show();
    // No quick overlay runs in a headless show.
    return CompanionStateBuilder::state(
        show, ControlConditions::webRemote(show, locked->controlRunningFacts(show, false)),
        locked->controlLiveFacts(show));
  };
  auto dispatcher = std::make_shared<ShowControlDispatcher>(ShowControlDispatcher::Environment{
      [document]() -> const Show& { return document->show(); },
      [center = std::weak_ptr(engine.camControl)](const Uuid& input, const PTZCommand& command) {
        if (const auto locked = center.lock(); locked && locked->sendPTZ)
          locked->sendPTZ(input, command);
      },
      [actions = std::weak_ptr(engine.automationDispatcher)](
          const AutomationAction& action, const std::optional<Uuid>& owner, bool confirmed) {
        if (const auto locked = actions.lock())
          locked->perform(action, owner, AutomationChain::operatorOrigin, confirmed);
      },
      [](const std::string& line) { ShowJournal::record(JournalLevel::info, line); },
  });
  engine.controlServer->setCompanionStateProvider(state);
  engine.controlServer->setCompanionHandler(
      [dispatcher](const CompanionRequest& request, const ControlProtocolClient& client) {
        return dispatcher->perform(request, ShowControlDispatcher::sourceLabel(client));
      });
  engine.controlSurfaceStateDidChange = [server = std::weak_ptr(engine.controlServer), state] {
    const auto locked = server.lock();
    // Building the state is only worth it while a client has said hello.
    if (!locked || locked->companionClientCount() == 0) return;
    if (auto current = state()) locked->broadcastCompanion(std::move(*current));
  };
  engine.observeControlSurfaceState(document_);
  engine.controlServer->start();
}

std::vector<std::string> HeadlessShowHost::teardownShow(std::uint64_t deadline) {
  ShowEditorRuntime& engine = *engine_;
  // What was still being stopped when the deadline passed.
  std::vector<std::string> overran;
  const auto step = [&](const char* name, const auto& stop) {
    stop();
    if (hostClockNanoseconds() > deadline && overran.empty()) overran.emplace_back(name);
  };
  step("the automatic director and the controls", [&] {
    engine.autoDirector->stop("the Show closed");
    engine.camControl->endMoves();
    engine.showHeartbeat->stop();
    engine.programLoudness->meter().stop();
    engine.mediaLoudness->stop();
    engine.automations->cancelPendingRules();
    engine.dataSources->stop();
    engine.keyboardTriggers->stop();
  });
  step("the control servers", [&] {
    engine.controlServer->stop();
    engine.camTally->stop();
    engine.relayCameras->closeAll();
    if (engine.hasWebRemoteRelay()) engine.webRemoteRelay()->turnOff();
    engine.webRemote->stop("the Show closed");
    engine.controlSurfaceObservers.clear();
    engine.controlSurfaceStateDidChange = nullptr;
    engine.controlTriggers->mappings.clear();
  });
  step("the Program", [&] {
    engine.switcher->stop();
    engine.replayOutput->stop();
    engine.meetingCamera->stop();
    engine.meetingMicrophone->stop();
    engine.statisticsSampler.reset();
  });
  step("the inputs", [&] {
    engine.sourceCoordinator->stopAll();
    engine.capturePreview->stop();
    engine.ndiPreview->stop();
  });
  step("the live audio output", [&] { engine.liveAudioOutput->stop(); });
  step("the Program display", [&] { engine.externalProgramOutput->stop(); });
  return overran;
}

std::vector<std::string> HeadlessShowHost::stillRunning() const {
  std::vector<std::string> left;
  if (!engine_ || !document_) return left;
  for (const auto& input : document_->show().inputs) {
    const auto runtime = engine_->sourceCoordinator->runtime(input.id);
    if (runtime && !runtime->state().isStartable()) left.push_back(input.name);
  }
  if (engine_->liveAudioOutput->isStopping().get()) left.push_back("the live audio output");
  return left;
}

}  // namespace vorlantic
