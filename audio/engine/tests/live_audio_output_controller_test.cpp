// The controller with the real worker over the fake device layer, on virtual time.

#include "audio/engine/live/live_audio_output_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/devices/audio_device_output.h"
#include "audio/devices/fake_audio_system.h"
#include "audio/engine/devices/audio_output_profile_store.h"
#include "model/journal/show_journal.h"
#include "model/show/show.h"
#include "platform/main_queue.h"
#include "platform/testing/virtual_time.h"
#include "platform/tests/test_support.h"
#include "platform/user_defaults.h"

namespace vorlantic::live_audio_output_controller_test {
namespace {

using namespace std::chrono_literals;
using audio::FakeAudioSystem;
using Controller = LiveAudioOutputController;

AudioOutputDeviceSelection specific(const std::string& uid) {
  return {AudioOutputDeviceMode::specificDevice, uid};
}

MixOutputRoute route(AudioMix mix, std::optional<std::int64_t> first,
                     std::optional<AudioOutputDeviceSelection> device = std::nullopt) {
  MixOutputRoute made;
  made.mix = mix;
  if (first) made.channelPair = StereoChannelPair{*first};
  made.device = std::move(device);
  return made;
}

AudioOutputSettings settingsWith(AudioOutputDeviceSelection device,
                                 std::vector<MixOutputRoute> routes) {
  AudioOutputSettings settings = AudioOutputSettings::default_();
  settings.device = std::move(device);
  for (AudioMix mix : allAudioMixes) {
    const bool given = std::any_of(routes.begin(), routes.end(),
                                   [&](const MixOutputRoute& r) { return r.mix == mix; });
    if (!given) routes.push_back(route(mix, std::nullopt));
  }
  settings.routes = std::move(routes);
  return settings;
}

// An editor window that only remembers what was done with it.
class FakeEditorSession final : public VorlanticVST3EditorSession {
 public:
  bool closed = false;
  bool visible = true;
  std::pair<double, double> origin{0, 0};
  std::function<void()> didClose;
  int shown = 0;

  bool isClosed() const override { return closed; }
  bool isVisible() const override { return visible && !closed; }
  void show() override { ++shown; }
  std::pair<double, double> frameOrigin() const override { return origin; }
  void setFrameOrigin(double x, double y) override { origin = {x, y}; }
  void close() override {
    closed = true;
    if (didClose) didClose();
  }
  void setDidCloseHandler(std::function<void()> handler) override { didClose = std::move(handler); }
};

class FakeProcessor final : public VorlanticVST3Processor {
 public:
  std::vector<std::shared_ptr<FakeEditorSession>> sessions;
  VST3EffectStateSnapshot captureState() override { return {Data{1, 2, 3}, std::nullopt}; }
  void loadState(const Data& component, const std::optional<Data>&) override {
    if (component.empty()) throw Error("empty state");
  }
  std::shared_ptr<VorlanticVST3EditorSession> makeEditorSession(
      const std::string&, const std::optional<VST3EditorAccessory>&) override {
    sessions.push_back(std::make_shared<FakeEditorSession>());
    return sessions.back();
  }
};

struct Rig {
  VirtualTimeEnvironment time;
  testsupport::TemporaryFolder folder;
  UserDefaults defaults{folder.path() / "settings.json"};
  FakeAudioSystem system;
  std::shared_ptr<FakeProcessor> processor = std::make_shared<FakeProcessor>();
  std::shared_ptr<Controller> controller;
  Show show = Show::new_(Uuid::random());

  Rig() { ShowJournal::shared().buffer().drain(); }
  ~Rig() {
    if (controller) {
      const auto worker = controller->worker();
      controller->stop();
      settle(worker);
      controller.reset();
      time.runUntilIdle();
    }
  }

  Controller& make() {
    Controller::Environment environment;
    environment.audioSystem = &system;
    environment.defaults = &defaults;
    environment.workerStartsRenderTimer = false;
    environment.workerLaneCount = 1;
    environment.editorProcessor = [this](const LiveAudioVST3RuntimeConfiguration&,
                                         const VST3EffectChainTarget& target, const Uuid&) {
      return target == VST3EffectChainTarget::mix(AudioMix::master)
                 ? std::static_pointer_cast<VorlanticVST3Processor>(processor)
                 : nullptr;
    };
    controller = Controller::create(environment);
    return *controller;
  }

  std::uint64_t device(const std::string& uid, const std::string& name, std::uint32_t channels = 2,
                       std::optional<double> delay = std::nullopt) {
    FakeAudioSystem::Device device;
    device.uid = uid;
    device.name = name;
    device.outputChannelCount = channels;
    device.delaySeconds = delay;
    return system.addDevice(device);
  }

  void start(const AudioOutputSettings& settings,
             std::shared_ptr<LiveAudioVST3RuntimeConfiguration> configuration = nullptr) {
    if (!controller) make();
    controller->start(show, settings, SwitcherRuntimeState{}, std::move(configuration));
    settle();
  }

  // Lets the worker run what was handed to it and its answers reach the main thread.
  void settle(std::shared_ptr<LiveAudioWorker> worker = nullptr) {
    if (!worker && controller) worker = controller->worker();
    for (int round = 0; round < 3; ++round) {
      if (worker) worker->sync([] {});
      time.runUntilIdle();
    }
  }
  void tick(std::chrono::nanoseconds by = 500ms) {
    time.fastForwardBy(by);
    settle();
  }

  std::vector<std::string> journal() {
    std::vector<std::string> texts;
    for (const JournalLine& line : ShowJournal::shared().buffer().drain().lines)
      texts.push_back(line.text);
    return texts;
  }
};

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// --- Start and stop ----------------------------------------------------------------------

TEST(LiveAudioOutputController, StartsWithThePlayoutOfTheShowAndStopsCleanly) {
  Rig rig;
  rig.system.setDefaultOutput(rig.device("speakers", "Speakers"));
  Controller& c = rig.make();
  EXPECT_EQ(c.statusText().get(), "Stopped");
  rig.start(AudioOutputSettings::default_());
  EXPECT_TRUE(c.isRunning().get());
  ASSERT_TRUE(c.sinkConfiguration());
  EXPECT_EQ(c.sinkConfiguration()->playoutFrameCount, 2400);
  EXPECT_EQ(c.mediaSchedulingLeadNanoseconds(), 150'000'000);
  EXPECT_EQ(c.runningSampleRate(), 48000);
  EXPECT_GT(c.timelineCapacityNanoseconds(), 0);
  EXPECT_EQ(c.pictureWaitNanoseconds(), 80'000'000);
  EXPECT_EQ(c.statusText().get(), "Running · Speakers: Master 1–2 · 2400 frame playout");
  EXPECT_EQ(rig.journal(), std::vector<std::string>{"Audio output: Speakers, Master 1–2"});
  EXPECT_EQ(Controller::runningDeviceDescription(), "Speakers · 2 ch · 48000 Hz");

  // A second start leaves the first run as it is.
  const auto worker = c.worker();
  rig.start(AudioOutputSettings::firstLaunch());
  EXPECT_EQ(c.worker(), worker);
  EXPECT_EQ(c.slots().size(), 1u);

  int stopped = 0;
  c.stop([&](std::optional<LiveAudioVST3StateCapture>) { ++stopped; });
  EXPECT_TRUE(c.isStopping().get());
  EXPECT_FALSE(c.isRunning().get());
  EXPECT_EQ(c.statusText().get(), "Stopping audio output…");
  EXPECT_EQ(c.worker(), nullptr);
  // While stopping: a start and a second stop change nothing.
  c.start(rig.show, AudioOutputSettings::default_(), SwitcherRuntimeState{}, nullptr);
  EXPECT_EQ(c.worker(), nullptr);
  int second = 0;
  c.stop([&](std::optional<LiveAudioVST3StateCapture>) { ++second; });
  EXPECT_TRUE(c.isStopping().get());
  rig.settle(worker);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(c.isStopping().get());
  EXPECT_EQ(c.statusText().get(), "Stopped");
  EXPECT_EQ(c.mediaSchedulingLeadNanoseconds(), 0);
  EXPECT_EQ(Controller::runningDeviceDescription(), std::nullopt);

  // Without a worker a stop answers at once.
  int idle = 0;
  c.stop([&](std::optional<LiveAudioVST3StateCapture> capture) {
    EXPECT_FALSE(capture);
    ++idle;
  });
  EXPECT_EQ(idle, 1);
  EXPECT_EQ(c.statusText().get(), "Stopped");
}

TEST(LiveAudioOutputController, RefusesWhatCannotStart) {
  Rig rig;
  Controller& c = rig.make();
  struct Case {
    std::int64_t rate, ms;
    AudioOutputDeviceSelection device;
    std::string message;
  };
  for (const Case& k : {
           Case{48000,
                50,
                {AudioOutputDeviceMode::specificDevice, std::nullopt},
                "The selected PipeWire device has no saved UID."},
           Case{48000,
                0,
                {},
                "The Show audio sample rate and playout buffer produce an invalid frame count."},
           // Its frames in nanoseconds would not fit 64 bits.
           Case{1,
                9'000'000'000'000'000,
                {},
                "The Show audio sample rate and playout buffer produce an invalid frame count."},
       }) {
    rig.show.audio.sampleRate.hertz = k.rate;
    rig.show.audio.playoutBufferDuration.milliseconds = k.ms;
    rig.start(settingsWith(k.device, {route(AudioMix::master, 1)}));
    EXPECT_FALSE(c.isRunning().get());
    EXPECT_EQ(c.statusText().get(), k.message);
    EXPECT_EQ(rig.journal(),
              std::vector<std::string>{"Audio output could not start: " + k.message});
    EXPECT_EQ(rig.system.streamCount(), 0u);
  }
}

TEST(LiveAudioOutputController, FortyFiveFramesAt44100HzAndOneMillisecond) {
  Rig rig;
  rig.show.audio.sampleRate.hertz = 44100;
  rig.show.audio.playoutBufferDuration.milliseconds = 1;
  rig.start(AudioOutputSettings::firstLaunch());
  ASSERT_TRUE(rig.controller->sinkConfiguration());
  EXPECT_EQ(rig.controller->sinkConfiguration()->playoutFrameCount, 45);
}

TEST(LiveAudioOutputController, NoMixOnADeviceStillRunsTheWorker) {
  Rig rig;
  AudioOutputSettings settings = AudioOutputSettings::firstLaunch();
  settings.solo.reset();
  rig.start(settings);
  Controller& c = *rig.controller;
  EXPECT_TRUE(c.isRunning().get());
  EXPECT_NE(c.worker(), nullptr);
  EXPECT_TRUE(c.slots().empty());
  EXPECT_EQ(rig.journal(), std::vector<std::string>{"Audio output: no mix plays on a device here"});
  EXPECT_EQ(c.diagnostics().deviceText.get(), "No device: Master and the buses play nowhere here");
  EXPECT_EQ(c.statusText().get(), "Running · Master: no output · 2400 frame playout");
  EXPECT_EQ(c.notPlayingHereReason().get(), "Master and Solo have no output");
}

TEST(LiveAudioOutputController, EffectLatencyIsJournalledOncePerChange) {
  Rig rig;
  rig.start(AudioOutputSettings::firstLaunch());
  Controller& c = *rig.controller;
  rig.journal();
  c.setEffectLatency(480, 48000);
  EXPECT_EQ(c.effectLatencyMilliseconds().get(), 10);
  EXPECT_EQ(c.pictureWaitNanoseconds(), 90'000'000);
  EXPECT_EQ(rig.journal(), std::vector<std::string>{
                               "Audio effects add 10 ms: pictures now wait 90 ms for the sound"});
  c.setEffectLatency(480, 48000);
  EXPECT_TRUE(rig.journal().empty());
  // A frame count whose nanoseconds do not fit saturates instead of overflowing.
  c.setEffectLatency(std::numeric_limits<std::int64_t>::max(), 1);
  EXPECT_EQ(c.effectLatencyNanoseconds(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(c.pictureWaitNanoseconds(), std::numeric_limits<std::int64_t>::max());
}

TEST(LiveAudioOutputController, TheMixMarginIsClampedAndStored) {
  struct Case {
    std::optional<std::int64_t> stored;
    std::int64_t read;
  };
  for (const Case& k : {Case{std::nullopt, 80}, Case{900, 500}, Case{-5, 0}, Case{120, 120}}) {
    Rig rig;
    if (k.stored) rig.defaults.setInt64("mixMarginMilliseconds", *k.stored);
    EXPECT_EQ(Controller::storedMixMarginMilliseconds(rig.defaults), k.read);
    Controller& c = rig.make();
    EXPECT_EQ(c.mixMarginMilliseconds().get(), k.read);
    EXPECT_EQ(c.mixGraceMilliseconds(), k.read);
  }
  Rig rig;
  Controller& c = rig.make();
  c.setMixMarginMilliseconds(900);
  EXPECT_EQ(c.mixMarginMilliseconds().get(), 500);
  EXPECT_EQ(rig.defaults.int64Value("mixMarginMilliseconds"), 500);
  rig.defaults.remove("mixMarginMilliseconds");
  c.setMixMarginMilliseconds(500);
  EXPECT_FALSE(rig.defaults.contains("mixMarginMilliseconds"));
  c.setMixMarginMilliseconds(-5);
  EXPECT_EQ(c.mixGraceMilliseconds(), 0);
}

// --- Routing -------------------------------------------------------------------------------

TEST(LiveAudioOutputController, RoutesMixesOntoSlotsAndKeepsWhatDidNotChange) {
  Rig rig;
  rig.system.setDefaultOutput(rig.device("main", "Interface", 8));
  rig.device("usb", "Headphones");
  const AudioOutputSettings settings =
      settingsWith({}, {route(AudioMix::master, 1), route(AudioMix::busA, 3),
                        route(AudioMix::busB, 1, specific("usb"))});
  rig.start(settings);
  Controller& c = *rig.controller;
  ASSERT_EQ(c.slots().size(), 2u);
  EXPECT_EQ(c.slots()[0]->routingDescription(), "Master 1–2 · Bus A 3–4");
  EXPECT_EQ(c.slots()[1]->routingDescription(), "Bus B 1–2");
  const auto journal = rig.journal();
  EXPECT_TRUE(contains(journal, "Audio output: Interface, Master 1–2 · Bus A 3–4"));
  EXPECT_TRUE(contains(journal, "Audio output: Headphones, Bus B 1–2"));
  EXPECT_EQ(rig.defaults.stringValue("audioOutputDeviceNames"), std::nullopt);

  const auto first = c.slots()[0]->unit;
  const auto second = c.slots()[1]->unit;
  c.applyRouting(settings);
  rig.settle();
  EXPECT_EQ(c.slots()[0]->unit, first);
  EXPECT_EQ(c.slots()[1]->unit, second);
  EXPECT_TRUE(rig.journal().empty());

  // Bus A moves: a new output for the device; the old one stops after the worker switched.
  AudioOutputSettings moved = settings;
  moved.routes[1] = route(AudioMix::busA, 5);
  c.applyRouting(moved);
  EXPECT_NE(c.slots()[0]->unit, first);
  EXPECT_EQ(c.slots()[1]->unit, second);
  EXPECT_TRUE(first->isRunning());
  rig.settle();
  EXPECT_FALSE(first->isRunning());
  const auto lines = rig.journal();
  EXPECT_TRUE(contains(lines, "Audio output: Interface, Master 1–2 · Bus A 5–6"));
  EXPECT_TRUE(contains(lines, "Audio output: Interface plays no mix any more"));
}

TEST(LiveAudioOutputController, LinesUpDevicesOfDifferentLatency) {
  Rig rig;
  rig.device("slow", "Slow", 2, 0.010);
  rig.device("fast", "Fast", 2, 0.004);
  rig.start(settingsWith(specific("slow"),
                         {route(AudioMix::master, 1), route(AudioMix::busA, 1, specific("fast"))}));
  Controller& c = *rig.controller;
  ASSERT_EQ(c.slots().size(), 2u);
  EXPECT_EQ(c.slots()[0]->alignmentFrames, 0);
  EXPECT_EQ(c.slots()[1]->alignmentFrames, 288);
  EXPECT_EQ(c.alignmentDescription(), "Slow +0.0 ms, Fast +6.0 ms");
  EXPECT_TRUE(
      contains(rig.journal(), "Audio output: devices lined up: Slow +0.0 ms, Fast +6.0 ms"));
  EXPECT_EQ(c.deviceLines(48000),
            (std::vector<std::string>{"Slow +0.0 ms · in time", "Fast +6.0 ms · in time"}));
  // Remembered under their UIDs: both are specific devices.
  EXPECT_EQ(AudioOutputDeviceNames::name("fast", rig.defaults), "Fast");
}

TEST(LiveAudioOutputController, AMissingDeviceWaitsUnderItsRememberedName) {
  Rig rig;
  AudioOutputDeviceNames::remember("usb", "USB Box", rig.defaults);
  const AudioOutputSettings settings = settingsWith(specific("usb"), {route(AudioMix::master, 1)});
  rig.start(settings);
  Controller& c = *rig.controller;
  EXPECT_EQ(c.statusText().get(), "Waiting for USB Box");
  EXPECT_EQ(c.waitingForDeviceName().get(), "USB Box");
  EXPECT_EQ(c.notPlayingHereReason().get(), "Waiting for USB Box");
  EXPECT_EQ(rig.journal(), std::vector<std::string>{
                               "Audio output: waiting for USB Box, which is not connected; the mix "
                               "carries on without it"});
  c.applyRouting(settings);
  EXPECT_TRUE(rig.journal().empty());

  // Connected: the next tick opens it.
  rig.device("usb", "USB Box");
  rig.tick();
  EXPECT_EQ(c.statusText().get(), "Running · connected to USB Box");
  EXPECT_EQ(c.waitingForDeviceName().get(), std::nullopt);
  EXPECT_TRUE(contains(rig.journal(), "Audio output: connected to USB Box"));
  EXPECT_EQ(c.notPlayingHereReason().get(), std::nullopt);
}

TEST(LiveAudioOutputController, TheWaitingNameMovesToTheNextWaitingDevice) {
  Rig rig;
  AudioOutputDeviceNames::remember("one", "First Box", rig.defaults);
  rig.start(settingsWith(specific("one"),
                         {route(AudioMix::master, 1), route(AudioMix::busA, 1, specific("two"))}));
  Controller& c = *rig.controller;
  EXPECT_EQ(c.waitingForDeviceName().get(), "First Box");
  // Neither remembered nor connected: the generic name.
  EXPECT_EQ(c.slots()[1]->waitingName, "the selected output device");
  rig.device("one", "First Box");
  rig.tick();
  EXPECT_EQ(c.waitingForDeviceName().get(), "the selected output device");
  EXPECT_EQ(c.notPlayingHereReason().get(), std::nullopt);
  rig.device("two", "Second Box");
  rig.tick();
  EXPECT_EQ(c.waitingForDeviceName().get(), std::nullopt);
  EXPECT_EQ(c.statusText().get(), "Running · connected to Second Box");
}

// --- Solo ----------------------------------------------------------------------------------

TEST(LiveAudioOutputController, SoloIsHostedConflictsOrIsRefused) {
  Rig rig;
  rig.system.setDefaultOutput(rig.device("main", "Interface", 8));
  rig.device("stereo", "Stereo", 2);
  const AudioOutputSettings base =
      settingsWith({}, {route(AudioMix::master, 1), route(AudioMix::busB, 5),
                        route(AudioMix::busC, 1, specific("stereo"))});
  rig.start(base);
  Controller& c = *rig.controller;
  struct Case {
    std::optional<AudioOutputDeviceSelection> device;
    std::int64_t pair;
    std::string status;
    bool hosted;
  };
  for (const Case& k : {Case{std::nullopt, 3, "Channels 3–4", true},
                        Case{std::nullopt, 1, "Channels 1–2 are Master's", false},
                        Case{std::nullopt, 6, "Channels 6–7 are Bus B's", false},
                        Case{specific("stereo"), 3, "This device has no channels 3–4", false},
                        Case{std::nullopt, 0, "This device has no channels 0–1", false},
                        Case{std::nullopt, -2, "This device has no channels -2–-1", false}}) {
    c.setSolo(SoloOutputRoute{k.device, StereoChannelPair{k.pair}}, std::nullopt);
    rig.settle();
    EXPECT_EQ(c.soloStatusText().get(), k.status) << k.pair;
    EXPECT_EQ(c.soloHostSlot() != nullptr, k.hosted) << k.pair;
    EXPECT_EQ(c.soloDeviceOutput(), nullptr);
    // No second output on a device a slot already plays on.
    EXPECT_EQ(rig.system.streamCount(), 2u);
  }
  EXPECT_TRUE(c.isSoloPlaying().get() == false || c.soloHostSlot());
  c.setSolo(std::nullopt, std::nullopt);
  EXPECT_EQ(c.soloStatusText().get(), "Off");
}

TEST(LiveAudioOutputController, AnOwnDeviceSoloStopsOnlyAfterTheWorkerLetGo) {
  Rig rig;
  rig.system.setDefaultOutput(rig.device("main", "Interface", 2));
  rig.device("phones", "Phones", 2);
  AudioOutputSettings settings = settingsWith({}, {route(AudioMix::master, 1)});
  settings.solo = SoloOutputRoute{specific("phones"), StereoChannelPair{1}};
  rig.start(settings);
  Controller& c = *rig.controller;
  ASSERT_NE(c.soloDeviceOutput(), nullptr);
  EXPECT_EQ(c.soloStatusText().get(), "Phones · 1–2");
  EXPECT_TRUE(c.isSoloPlaying().get());
  EXPECT_TRUE(contains(rig.journal(), "Solo output: Phones, channels 1–2"));
  EXPECT_EQ(c.deviceLines(48000).back(), "Phones (Solo / Monitor) · in time");

  // The level alone rebuilds nothing.
  const auto own = c.soloDeviceOutput();
  c.setSolo(settings.solo, InputAudioGain{-6});
  EXPECT_EQ(c.soloDeviceOutput(), own);
  EXPECT_TRUE(rig.journal().empty());

  c.setSolo(std::nullopt, std::nullopt);
  EXPECT_EQ(c.soloStatusText().get(), "Off");
  EXPECT_EQ(c.soloDeviceOutput(), nullptr);
  EXPECT_TRUE(own->isRunning());
  rig.settle();
  EXPECT_FALSE(own->isRunning());
}

TEST(LiveAudioOutputController, AFailingSoloDeviceIsLoggedOncePerFailurePeriod) {
  Rig rig;
  rig.system.setDefaultOutput(rig.device("main", "Interface", 2));
  rig.device("phones", "Phones", 2);
  rig.start(settingsWith({}, {route(AudioMix::master, 1)}));
  Controller& c = *rig.controller;
  const SoloOutputRoute phones{specific("phones"), StereoChannelPair{1}};
  const std::string line = "The solo output device could not be opened:";
  const auto count = [&](const std::string& written) {
    std::size_t n = 0;
    for (auto at = written.find(line); at != std::string::npos; at = written.find(line, at + 1))
      ++n;
    return n;
  };
  testsupport::StandardErrorCapture capture;
  rig.system.failNextStream(audio::AudioSystemFailure::Stage::start, -5);
  c.setSolo(phones, std::nullopt);
  EXPECT_EQ(c.soloStatusText().get(), "The solo device could not be opened");
  rig.system.failNextStream(audio::AudioSystemFailure::Stage::start, -5);
  rig.tick();
  EXPECT_EQ(c.soloStatusText().get(), "The solo device could not be opened");
  // The watch opens it at the next tick; a later failure is logged again.
  rig.tick();
  EXPECT_EQ(c.soloStatusText().get(), "Phones · 1–2");
  c.setSolo(std::nullopt, std::nullopt);
  rig.system.failNextStream(audio::AudioSystemFailure::Stage::start, -5);
  c.setSolo(phones, std::nullopt);
  rig.settle();
  EXPECT_EQ(count(capture.finish()), 2u);
  // Program is not affected.
  EXPECT_TRUE(c.slots()[0]->unit->isRunning());
}

// --- Device watch ----------------------------------------------------------------------------

TEST(LiveAudioOutputController, AnUnpluggedDeviceWaitsAndComesBack) {
  Rig rig;
  rig.system.setDefaultOutput(rig.device("main", "Interface", 2));
  const std::uint64_t usb = rig.device("usb", "USB Box", 2);
  rig.start(
      settingsWith({}, {route(AudioMix::master, 1), route(AudioMix::busA, 1, specific("usb"))}));
  Controller& c = *rig.controller;
  rig.journal();
  rig.system.removeDevice(usb);
  rig.tick();
  EXPECT_EQ(c.statusText().get(), "Waiting for USB Box");
  EXPECT_EQ(c.waitingForDeviceName().get(), "USB Box");
  EXPECT_EQ(rig.journal(), std::vector<std::string>{
                               "Audio output: waiting for USB Box, which is not connected; the mix "
                               "carries on without it"});
  rig.tick();
  EXPECT_TRUE(rig.journal().empty());
  rig.device("usb", "USB Box", 2);
  rig.tick();
  EXPECT_EQ(c.statusText().get(), "Running · connected to USB Box");
  EXPECT_EQ(rig.journal(), std::vector<std::string>{"Audio output: connected to USB Box"});
  EXPECT_EQ(c.waitingForDeviceName().get(), std::nullopt);
  ASSERT_TRUE(c.slots()[1]->unit);
  EXPECT_FALSE(c.slots()[1]->unit->isSuspendedForDeviceChange());
}

TEST(LiveAudioOutputController, FollowsTheSystemDefaultToAnotherDevice) {
  Rig rig;
  rig.system.setDefaultOutput(rig.device("a", "Speakers", 2));
  const std::uint64_t b = rig.device("b", "Monitors", 2);
  rig.start(AudioOutputSettings::default_());
  Controller& c = *rig.controller;
  const auto old = c.slots()[0]->unit;
  std::vector<std::string> statuses;
  auto watching = c.statusText().subscribe(
      MainQueue::shared(), [&](const std::string& text) { statuses.push_back(text); });
  rig.system.setDefaultOutput(b);
  rig.tick();
  EXPECT_TRUE(contains(statuses, "Reconnecting Monitors…"));
  EXPECT_EQ(c.statusText().get(), "Running · reconnected to Monitors");
  EXPECT_NE(c.slots()[0]->unit, old);
  EXPECT_EQ(c.slots()[0]->deviceID, b);
  rig.settle();
  EXPECT_FALSE(old->isRunning());
}

TEST(LiveAudioOutputController, ADeviceThatFailsAtStartAndAtRebindIsLoggedOnceEach) {
  Rig rig;
  rig.system.setDefaultOutput(rig.device("a", "Speakers", 2));
  rig.make();
  testsupport::StandardErrorCapture capture;
  rig.system.failNextStream(audio::AudioSystemFailure::Stage::start, -19);
  rig.start(AudioOutputSettings::default_());
  Controller& c = *rig.controller;
  EXPECT_EQ(c.statusText().get(), "Speakers could not be opened · trying again");
  for (int i = 0; i < 3; ++i) {
    rig.system.failNextStream(audio::AudioSystemFailure::Stage::start, -19);
    rig.tick();
  }
  const std::string written = capture.finish();
  const auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = written.find(text); at != std::string::npos;
         at = written.find(text, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("The audio output device could not be opened:"), 1u) << written;
  EXPECT_EQ(count("The audio output device could not be reconnected:"), 1u) << written;
  EXPECT_EQ(rig.journal(),
            std::vector<std::string>{"Audio output: Speakers could not be opened; the mix carries "
                                     "on without it and keeps trying"});
  // The waited-for device is reported connected once it opens.
  rig.tick();
  EXPECT_EQ(c.statusText().get(), "Running · connected to Speakers");
  EXPECT_EQ(rig.journal(), std::vector<std::string>{"Audio output: connected to Speakers"});
}

TEST(LiveAudioOutputController, AnOwnSoloOutputFollowsItsDeviceAndWaitsWhenItGoes) {
  Rig rig;
  rig.device("main", "Interface", 2);
  rig.system.setDefaultOutput(rig.device("a", "Phones", 2));
  const std::uint64_t b = rig.device("b", "Desk Speakers", 2);
  AudioOutputSettings settings = settingsWith(specific("main"), {route(AudioMix::master, 1)});
  // The solo output follows the system default, which no slot plays on.
  settings.solo = SoloOutputRoute{AudioOutputDeviceSelection{}, StereoChannelPair{1}};
  rig.start(settings);
  Controller& c = *rig.controller;
  const auto first = c.soloDeviceOutput();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(c.soloStatusText().get(), "Phones · 1–2");
  rig.system.setDefaultOutput(b);
  rig.tick();
  ASSERT_NE(c.soloDeviceOutput(), nullptr);
  EXPECT_NE(c.soloDeviceOutput(), first);
  EXPECT_EQ(c.soloStatusText().get(), "Desk Speakers · 1–2");
  EXPECT_FALSE(first->isRunning());
  rig.system.removeDevice(b);
  rig.system.setDefaultOutput(std::nullopt);
  rig.tick();
  EXPECT_EQ(c.soloStatusText().get(), "Waiting for the solo device…");
  // Master plays on regardless.
  EXPECT_TRUE(c.slots()[0]->unit->isRunning());
  EXPECT_EQ(c.notPlayingHereReason().get(), std::nullopt);
}

// --- Health ----------------------------------------------------------------------------------

TEST(LiveAudioOutputController, DroppedAudioTextAndPlacementGenerations) {
  Rig rig;
  rig.start(AudioOutputSettings::firstLaunch());
  Controller& c = *rig.controller;
  EXPECT_EQ(c.diagnostics().droppedAudioText.get(), "—");
  rig.tick(1s);
  EXPECT_EQ(c.diagnostics().droppedAudioText.get(), "None");
  EXPECT_EQ(c.placementRestartGeneration(Uuid::random()), 0u);
  const auto worker = c.worker();
  c.stop();
  rig.settle(worker);
  EXPECT_EQ(c.diagnostics().droppedAudioText.get(), "—");
}

TEST(LiveAudioOutputController, WorkloadReportingIsStoredAndHandedToTheWorker) {
  Rig rig;
  rig.start(AudioOutputSettings::firstLaunch());
  Controller& c = *rig.controller;
  c.setReportingAudioWorkload(true);
  EXPECT_TRUE(c.worker()->isReportingWorkload.load());
  EXPECT_EQ(rig.defaults.boolValue("audioWorkloadReportingEnabled"), true);
  c.setReportingAudioWorkload(false);
  EXPECT_FALSE(c.worker()->isReportingWorkload.load());
}

std::size_t occurrences(const std::string& text, const std::string& of) {
  std::size_t n = 0;
  for (auto at = text.find(of); at != std::string::npos; at = text.find(of, at + 1)) ++n;
  return n;
}

PlanarFloat32AudioBlock block(const Uuid& source, float value) {
  auto samples = std::make_shared<std::vector<float>>(960, value);
  PlanarFloat32AudioBlock made;
  made.descriptor.sourceID = source;
  made.descriptor.streamKind = MediaStreamKind::audio;
  made.sampleRate = 48000;
  made.channelCount = 2;
  made.sampleCount = 480;
  made.channelStrideBytes = 480 * sizeof(float);
  made.data = samples->data();
  made.storage = samples;
  return made;
}

// A show with a source whose blocks always come too late, and its worker rendered by hand
// every 50 ms of virtual time.
struct HealthRig : Rig {
  Uuid late = Uuid::random();
  std::int64_t started = 0;

  HealthRig() {
    system.setDefaultOutput(device("speakers", "Speakers"));
    ShowInput input;
    input.id = late;
    input.name = "Late Cam";
    input.source = AudioDeviceInputSettings{};
    input.audio.followsProgram = false;
    show.inputs.push_back(input);
    begin();
  }
  void begin() {
    start(AudioOutputSettings::default_());
    started = static_cast<std::int64_t>(time.now());
    render();
  }
  void render() {
    const auto worker = controller->worker();
    worker->sync([&] { worker->renderReadyTimeline(); });
  }
  // Runs for the given time with a late block every 50 ms (and a bad one when asked).
  void play(std::chrono::milliseconds duration, bool nonFinite = false) {
    for (auto played = 0ms; played < duration; played += 50ms) {
      const auto worker = controller->worker();
      worker->submit(block(late, nonFinite ? std::nanf("") : 0.25f), MediaTimestamp(started),
                     std::nullopt);
      time.fastForwardBy(50ms);
      render();
    }
    settle();
  }
};

TEST(LiveAudioOutputController, HealthLinesComeAtOnceAndThenAtMostEveryThirtySeconds) {
  HealthRig rig;
  Controller& c = *rig.controller;
  testsupport::StandardErrorCapture capture;
  rig.play(2s);
  EXPECT_NE(c.diagnostics().droppedAudioText.get(), "None");
  EXPECT_NE(c.diagnostics().droppedAudioText.get().find(" late, 0 too early"), std::string::npos);
  // Two windows of late frames: the source is journalled and placed again at once, then
  // every 5 s while it stays unheard.
  EXPECT_TRUE(contains(rig.journal(),
                       "Late Cam: its sound is not reaching the mix: it arrives too late to be "
                       "placed, so no bus hears it; placing it again"));
  EXPECT_EQ(c.placementRestartGeneration(rig.late), 1u);
  // What the capture sessions read, in one hold of the lock.
  EXPECT_EQ(
      c.mediaSchedulingValues(rig.late),
      (LiveAudioMediaSchedulingValues{c.mixGraceMilliseconds(), c.mediaSchedulingLeadNanoseconds(),
                                      c.timelineCapacityNanoseconds(), 1u}));
  EXPECT_GT(c.timelineCapacityNanoseconds(), 0);
  EXPECT_EQ(c.mediaSchedulingValues(Uuid::random()).placementRestartGeneration, 0u);
  rig.play(5s);
  EXPECT_EQ(c.placementRestartGeneration(rig.late), 2u);
  rig.play(20s);
  std::string written = capture.finish();
  EXPECT_EQ(occurrences(written, "Mix timeline lost "), 1u) << written;
  EXPECT_EQ(occurrences(written, "Placing the sound of Late Cam again: the mix is not taking it"),
            c.placementRestartGeneration(rig.late));

  testsupport::StandardErrorCapture later;
  rig.play(10s, true);
  written = later.finish();
  // The growth since the first line, in one line after 30 s; the first bad samples at once.
  EXPECT_EQ(occurrences(written, "Mix timeline lost "), 1u) << written;
  EXPECT_EQ(occurrences(written, "Replaced audio that was not a finite number with silence: "), 1u)
      << written;
  EXPECT_NE(written.find("1 input(s) involved: <private:"), std::string::npos) << written;
  EXPECT_EQ(written.find(rig.late.string()), std::string::npos);

  // A new worker starts from 0: no line for the drop of its totals.
  const auto worker = c.worker();
  c.stop();
  rig.settle(worker);
  EXPECT_EQ(c.diagnostics().droppedAudioText.get(), "—");
  testsupport::StandardErrorCapture fresh;
  rig.begin();
  rig.tick(1s);
  written = fresh.finish();
  EXPECT_EQ(occurrences(written, "Mix timeline"), 0u) << written;
  EXPECT_EQ(occurrences(written, "Replaced audio"), 0u) << written;
  EXPECT_EQ(c.diagnostics().droppedAudioText.get(), "None");
}

TEST(LiveAudioOutputController, DropoutsAreJournalledAfterFiveSecondsThenEveryTenAndDriftOnce) {
  HealthRig rig;
  Controller& c = *rig.controller;
  rig.journal();
  // The fake device is never pulled: its queue fills and the worker's blocks are skipped.
  rig.play(4s);
  const auto early = rig.journal();
  EXPECT_FALSE(std::any_of(early.begin(), early.end(), [](const std::string& line) {
    return line.find("Audio output: Speakers skipped") == 0;
  }));
  rig.play(8s);
  std::vector<std::string> skipped;
  for (const std::string& line : rig.journal())
    if (line.find("Audio output: Speakers skipped 10 ms of sound ") == 0) skipped.push_back(line);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].find("(its queue was full); "), std::string::npos) << skipped[0];
  rig.play(10s);
  std::size_t more = 0;
  for (const std::string& line : rig.journal())
    if (line.find("Audio output: Speakers skipped") == 0) ++more;
  EXPECT_EQ(more, 1u);
  EXPECT_EQ(c.diagnostics().deviceLines.get(),
            std::vector<std::string>{"Speakers +0.0 ms · in time"});

  rig.time.fastForwardBy(120s);
  rig.settle();
  const auto drift = rig.journal();
  EXPECT_EQ(std::count(drift.begin(), drift.end(),
                       "Audio output: Speakers keeps time with this computer's clock"),
            1);
}

// --- Effects ---------------------------------------------------------------------------------

std::shared_ptr<LiveAudioVST3RuntimeConfiguration> prepared(const Show& show) {
  return LiveAudioVST3RuntimeConfiguration::prepare(show, VST3CatalogSnapshot::empty(),
                                                    {AudioMix::master}, {});
}

TEST(LiveAudioOutputController, CapturesAreServedOneAtATimeAndDeclinedWhileAnEditorShows) {
  Rig rig;
  rig.start(AudioOutputSettings::firstLaunch(), prepared(rig.show));
  Controller& c = *rig.controller;
  std::vector<int> order;
  c.captureVST3State(VST3CaptureReason::save, [&](auto capture) {
    EXPECT_TRUE(capture);
    order.push_back(1);
  });
  EXPECT_TRUE(c.isCapturingVST3State());
  EXPECT_FALSE(c.canReachVST3InPlace());
  c.captureVST3State(VST3CaptureReason::graphRebuild, [&](auto) { order.push_back(2); });
  c.captureVST3State(VST3CaptureReason::editorClosed, [&](auto) { order.push_back(3); });
  rig.settle();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(c.isCapturingVST3State());

  const Uuid effect = Uuid::random();
  c.openVST3Editor(VST3EffectChainTarget::mix(AudioMix::master), effect, "EQ");
  ASSERT_EQ(rig.processor->sessions.size(), 1u);
  rig.processor->sessions[0]->origin = {40, 60};
  bool declined = false;
  c.captureVST3State(VST3CaptureReason::editorClosed, [&](auto capture) { declined = !capture; });
  EXPECT_TRUE(declined);

  // A save closes the editor, captures and reopens it where it was.
  bool saved = false;
  c.captureVST3State(VST3CaptureReason::save, [&](auto capture) { saved = capture.has_value(); });
  EXPECT_TRUE(rig.processor->sessions[0]->closed);
  rig.settle();
  EXPECT_TRUE(saved);
  ASSERT_EQ(rig.processor->sessions.size(), 2u);
  EXPECT_EQ(rig.processor->sessions[1]->origin, (std::pair<double, double>{40, 60}));
  EXPECT_EQ(c.editorSessions().size(), 1u);

  EXPECT_TRUE(c.readVST3State(VST3EffectChainTarget::mix(AudioMix::master), effect));
  EXPECT_TRUE(
      c.loadVST3State(Data{1}, std::nullopt, VST3EffectChainTarget::mix(AudioMix::master), effect));
  EXPECT_FALSE(
      c.loadVST3State(Data{}, std::nullopt, VST3EffectChainTarget::mix(AudioMix::master), effect));
  EXPECT_THROW(c.openVST3Editor(VST3EffectChainTarget::mix(AudioMix::busA), effect, "EQ"),
               VST3EditorOpenError);
}

TEST(LiveAudioOutputController, EditorsNeedARunningOutput) {
  Rig rig;
  Controller& c = rig.make();
  try {
    c.openVST3Editor(VST3EffectChainTarget::mix(AudioMix::master), Uuid::random(), "EQ");
    FAIL();
  } catch (const VST3EditorOpenError& error) {
    EXPECT_EQ(error.kind(), VST3EditorOpenError::Kind::audioOutputNotRunning);
  }
  bool answered = false;
  c.captureVST3State(VST3CaptureReason::save, [&](auto capture) { answered = !capture; });
  EXPECT_TRUE(answered);
}

TEST(LiveAudioOutputController, ASwapReopensEditorsAndResendsBuiltInEffects) {
  Rig rig;
  rig.start(AudioOutputSettings::firstLaunch(), prepared(rig.show));
  Controller& c = *rig.controller;
  const Uuid effect = Uuid::random();
  c.openVST3Editor(VST3EffectChainTarget::mix(AudioMix::master), effect, "EQ");
  bool missing = false;
  AudioBuiltInEffects effects = rig.show.audio.mixEffectChains[0].builtInEffects;
  effects.limiter.ceilingDecibels = -3;
  c.setBuiltInEffects(effects, VST3EffectChainTarget::mix(AudioMix::master),
                      [&] { missing = true; });
  rig.settle();
  EXPECT_FALSE(missing);
  c.setBuiltInEffects(effects, VST3EffectChainTarget::source(Uuid::random()),
                      [&] { missing = true; });
  rig.settle();
  EXPECT_TRUE(missing);

  const auto next = prepared(rig.show);
  std::optional<bool> replaced;
  c.replaceVST3Configuration(next, [&](bool swapped, auto) { replaced = swapped; });
  EXPECT_TRUE(c.isReplacingVST3().get());
  try {
    c.openVST3Editor(VST3EffectChainTarget::mix(AudioMix::master), effect, "EQ");
    FAIL();
  } catch (const VST3EditorOpenError& error) {
    EXPECT_EQ(error.kind(), VST3EditorOpenError::Kind::replacementInProgress);
  }
  // Given during the swap: delivered by the resend after it, to the new configuration,
  // whose Master now waits for its limiter's look-ahead.
  EXPECT_EQ(c.effectLatencyNanoseconds(), 0);
  effects.limiter.isOn = true;
  c.setBuiltInEffects(effects, VST3EffectChainTarget::mix(AudioMix::master), {});
  rig.settle();
  EXPECT_GT(c.effectLatencyNanoseconds(), 0);
  EXPECT_GT(next->timing().masterFrameCount, 0);
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(*replaced);
  EXPECT_FALSE(c.isReplacingVST3().get());
  EXPECT_EQ(c.meteredVST3Configuration(), next);
  EXPECT_EQ(rig.processor->sessions.size(), 2u);
  EXPECT_EQ(c.editorSessions().size(), 1u);
  EXPECT_EQ(c.givenBuiltInEffects().size(), 2u);

  // A swap while stopping is refused at once.
  const auto worker = c.worker();
  c.stop();
  std::optional<bool> late;
  c.replaceVST3Configuration(prepared(rig.show), [&](bool swapped, auto) { late = swapped; });
  EXPECT_EQ(late, false);
  rig.settle(worker);
}

TEST(LiveAudioOutputController, DestroyedWhileRunningReleasesEverything) {
  Rig rig;
  rig.system.setDefaultOutput(rig.device("a", "Speakers", 2));
  rig.start(AudioOutputSettings::default_());
  const auto worker = rig.controller->worker();
  const auto unit = rig.controller->slots()[0]->unit;
  rig.controller.reset();
  EXPECT_FALSE(unit->isRunning());
  rig.settle(worker);
  // Its timers are gone with it.
  rig.time.fastForwardBy(2s);
  EXPECT_TRUE(Controller::haltAllForExit(0.1));
}

TEST(LiveAudioOutputController, HaltingAtExitShutsEveryRunningWorkerDown) {
  EXPECT_TRUE(Controller::haltAllForExit(0));
  Rig rig;
  rig.start(AudioOutputSettings::firstLaunch(), prepared(rig.show));
  EXPECT_TRUE(Controller::haltAllForExit(2.0));
  // The worker no longer takes work; the published state is left as it was.
  bool answered = false;
  rig.controller->worker()->captureVST3State([&](auto capture) { answered = !capture; });
  rig.settle();
  EXPECT_TRUE(answered);
  EXPECT_TRUE(rig.controller->isRunning().get());
}

}  // namespace
}  // namespace vorlantic::live_audio_output_controller_test
