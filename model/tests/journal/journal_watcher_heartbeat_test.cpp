// The journal's watcher over a real show document, and the show heartbeat on virtual time.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/coding/coding.h"
#include "model/document/show_document.h"
#include "model/file/show_file_codec.h"
#include "model/journal/show_heartbeat.h"
#include "model/journal/show_journal.h"
#include "model/journal/show_journal_watcher.h"
#include "model/show/show.h"
#include "model/tests/document_test_support.h"
#include "model/tests/numbered_values.h"
#include "platform/main_queue.h"
#include "platform/testing/virtual_time.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace journal_watcher_heartbeat_test {
namespace {

using testsupport::id;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using testsupport::writeText;

// The texts that reached the journal since the last call; every one at info.
Lines drained(ShowJournal& journal) {
  Lines texts;
  for (const JournalLine& line : journal.buffer().drain().lines) {
    EXPECT_EQ(line.level, JournalLevel::info) << line.text;
    texts.push_back(line.text);
  }
  return texts;
}

class ShowJournalWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Show show = Show::new_(id(250));
    show.name = "Evening news";
    ShowInput mic;
    mic.id = id(1);
    mic.name = "Host mic";
    mic.source = AudioDeviceInputSettings{"mic-1", std::nullopt};
    show.inputs = {mic};
    const fs::path file = folder.path() / "Evening news.vorlantic";
    writeText(file, ShowFileCodec::encode(show, folder.path()));
    document->read(file);
  }

  void settle() { MainQueue::shared().runUntilIdle(); }

  testsupport::TemporaryFolder folder;
  documenttesting::Harness harness;
  std::shared_ptr<ShowDocument> document = ShowDocument::make(harness.environment());
  std::unique_ptr<ShowJournal> journal = ShowJournal::inFolder(folder.path() / "Logs");
  std::vector<std::optional<std::string>> looks;
  std::vector<std::string> pushes;  // the camera source's input count at each push
  int programChanges = 0;

  std::unique_ptr<ShowJournalWatcher> watch() {
    ShowJournalWatcher::Callbacks callbacks;
    callbacks.keepLook = [this](const std::optional<std::string>& path) { looks.push_back(path); };
    callbacks.pushMeetingOutputs = [this](const MeetingOutputSettings& settings,
                                          const std::vector<ShowInput>& inputs) {
      pushes.push_back(std::string(settings.isCameraOn ? "on" : "off") + " " +
                       std::to_string(inputs.size()));
    };
    callbacks.programDidChange = [this] { ++programChanges; };
    return std::make_unique<ShowJournalWatcher>(document, *journal, MainQueue::shared(),
                                                std::move(callbacks));
  }
};

TEST_F(ShowJournalWatcherTest, TheFirstShowWritesNothingAndEachEditItsLinesInOrder) {
  const auto watcher = watch();
  settle();
  EXPECT_EQ(drained(*journal), Lines{});
  EXPECT_EQ(looks, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(pushes, Lines{"off 1"});

  AudioBuiltInEffects effects = AudioBuiltInEffects::neutral();
  effects.compressor.isOn = true;
  document->setBuiltInEffects(effects, VST3EffectChainTarget::source(id(1)));
  settle();
  EXPECT_EQ(drained(*journal),
            (Lines{"Built-in FX \u00B7 Host mic: compressor (\u221218 dB, 3:1, attack 10 ms, "
                   "release 150 ms, make-up 0 dB) on"}));

  // One change of several sections: the lines come section by section.
  Show show = document->show();
  show.framingPresets = {FramingPreset{id(160), "Wide", InputTransform{}}};
  show.outputs.meeting.isCameraOn = true;
  show.multiview.clickAction = MultiviewClickAction::dip;
  show.program.colorAdjustment = InputColorAdjustment{};
  show.program.colorAdjustment->look = InputColorLook{"/Looks/Film.cube", 0.8};
  show.audio.mixEffectChains[2].builtInEffects.limiter.isOn = true;
  document->binding<Show>([](Show& s) -> Show& { return s; }).set(show);
  settle();
  EXPECT_EQ(drained(*journal),
            (Lines{"Built-in FX \u00B7 Bus B: limiter (gain 0 dB, ceiling \u22121 dBTP, release "
                   "50 ms) on",
                   "Framing preset added: 1 'Wide'", "Vorlantic Camera: on",
                   "Multiview, clicking a source: Dip to Program",
                   "Program: LUT \u201CFilm.cube\u201D at 80%"}));
  EXPECT_EQ(programChanges, 1);
  EXPECT_EQ(looks, (std::vector<std::optional<std::string>>{std::nullopt, "/Looks/Film.cube"}));
  // The effects of an input change the inputs: the meeting outputs were told again.
  EXPECT_EQ(pushes, (Lines{"off 1", "off 1", "on 1"}));

  // A renamed input: the strip's label changes but no effect text, and the meeting
  // outputs are told the new inputs.
  ShowInput renamed = document->show().inputs[0];
  renamed.name = "Host";
  document->updateInput(renamed);
  settle();
  EXPECT_EQ(drained(*journal), Lines{});
  EXPECT_EQ(pushes, (Lines{"off 1", "off 1", "on 1", "on 1"}));

  // A nudge of the adjusted Program: told, but no line; the look stays.
  show = document->show();
  show.program.colorAdjustment->look->strength = 0.5;
  document->binding<Show>([](Show& s) -> Show& { return s; }).set(show);
  settle();
  EXPECT_EQ(drained(*journal), Lines{});
  EXPECT_EQ(programChanges, 2);
  EXPECT_EQ(looks.size(), 2u);
}

TEST_F(ShowJournalWatcherTest, EffectChainEditsAreJournalled) {
  const auto watcher = watch();
  settle();
  EXPECT_EQ(drained(*journal), Lines{});
  const auto editMaster = [&](auto change) {
    Show show = document->show();
    change(show.audio.mixEffectChains[0].effectChain);
    document->binding<Show>([](Show& s) -> Show& { return s; }).set(show);
    settle();
    return drained(*journal);
  };
  VST3EffectSlot limiter;
  limiter.id = id(70);
  limiter.plugin.name = "Limiter";
  EXPECT_EQ(editMaster([&](VST3EffectChain& chain) { chain.effects.push_back(limiter); }),
            (Lines{"FX \u00B7 Master: Limiter added"}));
  EXPECT_EQ(editMaster([](VST3EffectChain& chain) { chain.effects[0].isBypassed = true; }),
            (Lines{"FX \u00B7 Master: Limiter bypassed"}));
  EXPECT_EQ(editMaster([](VST3EffectChain& chain) { chain.effects[0].presetName = "Loud"; }),
            Lines{});
  EXPECT_EQ(editMaster([](VST3EffectChain& chain) { chain.effects[0].isBypassed = false; }),
            (Lines{"FX \u00B7 Master: Limiter back on"}));
  EXPECT_EQ(editMaster([](VST3EffectChain& chain) { chain.effects.clear(); }),
            (Lines{"FX \u00B7 Master: Limiter removed"}));
}

TEST_F(ShowJournalWatcherTest, NothingIsWrittenOnceTheWatcherIsGone) {
  auto watcher = watch();
  Show show = document->show();
  show.multiview.clickAction = MultiviewClickAction::cut;
  document->setShow(show);
  watcher.reset();
  settle();
  EXPECT_EQ(drained(*journal), Lines{});
}

// ---- Heartbeat ----

class ShowHeartbeatTest : public ::testing::Test {
 protected:
  SystemInformation::Sources machine() const {
    return {folder.path() / "product_name", folder.path() / "osrelease", folder.path() / "status",
            folder.path() / "thermal"};
  }
  void status(const std::string& text) const { writeText(folder.path() / "status", text); }
  void zone(int index, const std::string& temp,
            const std::vector<std::pair<std::string, std::string>>& trips) const {
    const fs::path zone = folder.path() / "thermal" / ("thermal_zone" + std::to_string(index));
    fs::create_directories(zone);
    writeText(zone / "temp", temp + "\n");
    for (std::size_t n = 0; n < trips.size(); ++n) {
      writeText(zone / ("trip_point_" + std::to_string(n) + "_type"), trips[n].first + "\n");
      writeText(zone / ("trip_point_" + std::to_string(n) + "_temp"), trips[n].second + "\n");
    }
  }

  testsupport::TemporaryFolder folder;
  std::unique_ptr<ShowJournal> journal = ShowJournal::inFolder(folder.path() / "Logs");
};

TEST_F(ShowHeartbeatTest, ALineAtStartAndAtEachInterval) {
  VirtualTimeEnvironment time;
  status("Name:\tvorlantic\nVmRSS:\t  912000 kB\nRssAnon:\t 1790000 kB\nVmSwap:\t    1000 kB\n");
  zone(0, "85000", {{"passive", "90000"}, {"critical", "105000"}});

  ProgramTimerReading timer;
  int taken = 0;
  HeartbeatSources sources;
  sources.inputRecordingRows = [] {
    return std::vector<HeartbeatSources::RecorderCounts>{{1, 2, 3}, {4, 0, 0}};
  };
  sources.streamStatistics = [] { return HeartbeatSources::StreamCounts{1, 1, 1, 1}; };
  sources.recordingStatistics = [] { return HeartbeatSources::RecorderCounts{0, 2, 0}; };
  sources.replayStatistics = [] { return HeartbeatSources::ReplayCounts{5, 1}; };
  sources.load = [] { return SystemLoad{23, std::nullopt}; };
  sources.programDroppedFrameCount = [] { return std::uint64_t{7}; };
  sources.takeProgramTimerReading = [&] {
    ++taken;
    const ProgramTimerReading reading = timer;
    timer = {};
    return reading;
  };
  sources.takeSDIMinuteReadings = [] {
    return std::vector<SDIOutputMinuteReading>{{"1", 3000, 1, 0, 2, 3}, {"2", 10, 0, 0, 0, {}}};
  };
  sources.delayBufferedBytes = [] { return std::vector<std::int64_t>{64'000'000, -5}; };

  ShowHeartbeat heartbeat(sources, *journal, MainQueue::shared(), 10s, machine());
  timer = {3'200'000, 12'500'000, 4, 3000};
  heartbeat.start();
  const std::string tail =
      " \u2014 SDI 1: 3000 sent, 1 repeated, 0 dropped, 2 late, at least 3 held \u2014 SDI 2: 10 "
      "sent, 0 repeated, 0 dropped, 0 late";
  const std::string head =
      "Heartbeat: 1.8 GB in use (resident 934 MB; delays hold 64 MB), CPU 23%, GPU \u2014, fair "
      "\u2014 dropped: Program 7, stream 4, recording 2, input recording 10, replay 6";
  EXPECT_EQ(drained(*journal),
            (Lines{head +
                   " \u2014 Program timer: woke up to 3.2 ms late, longest tick 12.5 ms, 4 of "
                   "3000 ticks over a frame" +
                   tail}));
  heartbeat.start();  // a second start does nothing
  time.fastForwardBy(10s - 1ns);
  EXPECT_EQ(drained(*journal), Lines{});
  time.fastForwardBy(1ns);
  EXPECT_EQ(drained(*journal), (Lines{head + tail}));  // no ticks since the last take
  time.fastForwardBy(20s);
  EXPECT_EQ(drained(*journal).size(), 2u);
  EXPECT_EQ(taken, 4);
}

TEST_F(ShowHeartbeatTest, AbsentReadersAndUnknownMachine) {
  VirtualTimeEnvironment time;
  ShowHeartbeat heartbeat(HeartbeatSources{}, *journal, MainQueue::shared(), 60s, machine());
  heartbeat.sample();
  EXPECT_EQ(drained(*journal),
            (Lines{"Heartbeat: unknown in use (resident unknown), CPU \u2014, GPU \u2014, unknown "
                   "thermal state \u2014 dropped: Program 0, stream 0, recording 0, input "
                   "recording 0, replay 0"}));
}

TEST_F(ShowHeartbeatTest, NoLineAfterTheHeartbeatIsGone) {
  VirtualTimeEnvironment time;
  auto heartbeat =
      std::make_unique<ShowHeartbeat>(HeartbeatSources{}, *journal, MainQueue::shared(), 60s);
  heartbeat->start();
  EXPECT_EQ(drained(*journal).size(), 1u);
  heartbeat.reset();
  time.fastForwardBy(5min);
  EXPECT_EQ(drained(*journal), Lines{});
}

TEST_F(ShowHeartbeatTest, NoLineAfterStopUntilItStartsAgain) {
  VirtualTimeEnvironment time;
  ShowHeartbeat heartbeat(HeartbeatSources{}, *journal, MainQueue::shared(), 60s, machine());
  heartbeat.start();
  EXPECT_EQ(drained(*journal).size(), 1u);
  heartbeat.stop();
  EXPECT_FALSE(heartbeat.isRunning());
  heartbeat.stop();  // a second stop does nothing
  time.fastForwardBy(5min);
  EXPECT_EQ(drained(*journal), Lines{});
  heartbeat.start();
  time.fastForwardBy(60s);
  EXPECT_EQ(drained(*journal).size(), 2u);
}

TEST_F(ShowHeartbeatTest, ThermalStatesFromTripPoints) {
  struct Case {
    std::string temp;
    std::vector<std::pair<std::string, std::string>> trips;
    std::optional<ThermalState> state;
  };
  const std::vector<Case> cases = {
      {"50000", {}, ThermalState::nominal},
      {"79999", {{"hot", "90000"}, {"critical", "100000"}}, ThermalState::nominal},
      {"80000", {{"hot", "90000"}, {"critical", "100000"}}, ThermalState::fair},
      {"90000", {{"active", "60000"}, {"passive", "90000"}}, ThermalState::serious},
      {"100000", {{"hot", "90000"}, {"critical", "100000"}}, ThermalState::critical},
      {"95000", {{"passive", "0"}, {"critical", "100000"}}, ThermalState::nominal},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder.path() / "thermal");
    zone(0, c.temp, c.trips);
    EXPECT_EQ(HeartbeatMachineReading::read(machine()).thermalState, c.state) << c.temp;
  }
  // The worst zone counts; a zone without a readable temperature does not.
  zone(1, "99000", {{"hot", "95000"}});
  fs::create_directories(folder.path() / "thermal" / "thermal_zone2");
  EXPECT_EQ(HeartbeatMachineReading::read(machine()).thermalState, ThermalState::serious);
  fs::remove_all(folder.path() / "thermal");
  fs::create_directories(folder.path() / "thermal" / "thermal_zone0");
  EXPECT_EQ(HeartbeatMachineReading::read(machine()).thermalState, std::nullopt);
}

TEST_F(ShowHeartbeatTest, MemoryOfThisProcess) {
  const HeartbeatMachineReading reading =
      HeartbeatMachineReading::read(SystemInformation::Sources::default_());
  ASSERT_TRUE(reading.footprintBytes);
  ASSERT_TRUE(reading.residentBytes);
  EXPECT_GT(*reading.residentBytes, 0u);
  EXPECT_GT(*reading.footprintBytes, 0u);
}

TEST(ShowHeartbeatLine, TimerSegmentOnlyWithTicks) {
  EXPECT_EQ(ShowHeartbeatLine::timerDescription({}), "");
  EXPECT_EQ(ShowHeartbeatLine::timerDescription({-1'000'000, 40'000'000, 0, 1}),
            " \u2014 Program timer: woke up to -1.0 ms late, longest tick 40.0 ms, 0 of 1 ticks "
            "over a frame");
}

}  // namespace
}  // namespace journal_watcher_heartbeat_test
}  // namespace vorlantic
