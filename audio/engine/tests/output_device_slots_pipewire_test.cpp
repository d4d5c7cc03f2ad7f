// The output plan opened on the private PipeWire of the device tests (started by the CTest
// fixture; skipped when it is not there): Master on the stereo null sink, bus A on channels
// 3–4 of the four-channel one, and bus B on a device that is not connected.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/devices/audio_device_output.h"
#include "audio/devices/pipewire_audio_system.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "model/journal/show_journal.h"
#include "model/show/show.h"
#include "model/switcher/switcher_runtime_state.h"
#include "platform/main_queue.h"
#include "platform/tests/test_support.h"
#include "platform/user_defaults.h"

namespace vorlantic::output_device_slots_pipewire_test {
namespace {

using namespace std::chrono_literals;
using Controller = LiveAudioOutputController;

AudioOutputDeviceSelection specific(const std::string& uid) {
  return {AudioOutputDeviceMode::specificDevice, uid};
}

AudioOutputSettings routing() {
  AudioOutputSettings settings = AudioOutputSettings::default_();
  settings.device = specific("vorlantic-test-stereo");
  settings.routes[1].channelPair = StereoChannelPair{3};
  settings.routes[1].device = specific("vorlantic-test-quad");
  settings.routes[2].channelPair = StereoChannelPair{1};
  settings.routes[2].device = specific("vorlantic-test-absent");
  return settings;
}

audio::PipeWireAudioSystem& pipeWire() {
  static auto* system = new audio::PipeWireAudioSystem();
  return *system;
}

std::size_t linedUpLines(std::vector<std::string>& journal) {
  for (JournalLine& line : ShowJournal::shared().buffer().drain().lines)
    journal.push_back(std::move(line.text));
  return static_cast<std::size_t>(std::count_if(journal.begin(), journal.end(), [](auto& text) {
    return text.rfind("Audio output: devices lined up: ", 0) == 0;
  }));
}

TEST(PipeWireOutputDeviceSlots, TwoSinksOpenAndLineUpAndAMissingDeviceIsNoError) {
  if (std::getenv("VORLANTIC_PIPEWIRE_TEST") == nullptr)
    GTEST_SKIP() << "needs the PipeWire fixture (ctest runs it)";
  testsupport::TemporaryFolder folder;
  UserDefaults defaults(folder.path() / "settings.json");
  PhysicalSinkConfiguration engine;
  engine.showSampleRate = 48000;
  engine.playoutFrameCount = 2400;
  const auto opened = Controller::openSlots(pipeWire(), OutputDevicePlan(routing()), engine);
  ASSERT_EQ(opened.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(opened[i].slot->unit);
    EXPECT_TRUE(opened[i].deviceIsPresent);
    EXPECT_EQ(opened[i].error, std::nullopt);
    EXPECT_EQ(opened[i].slot->deviceID, opened[i].device->deviceID);
  }
  EXPECT_EQ(opened[0].slot->routingDescription(), "Master 1–2");
  EXPECT_EQ(opened[1].slot->routingDescription(), "Bus A 3–4");
  // Not connected: a slot without a unit, and no error.
  EXPECT_FALSE(opened[2].slot->unit);
  EXPECT_FALSE(opened[2].deviceIsPresent);
  EXPECT_EQ(opened[2].error, std::nullopt);
  EXPECT_EQ(Controller::displayName(pipeWire(), opened[2].slot->selection, defaults),
            "the selected output device");

  std::vector<std::shared_ptr<OutputDeviceSlot>> slots;
  for (const auto& entry : opened) slots.push_back(entry.slot);
  MainQueue::shared().runFor(300ms);  // both streams running: their latencies are known
  const double stereo = slots[0]->unit->outputLatencySeconds();
  const double quad = slots[1]->unit->outputLatencySeconds();
  const auto description = Controller::lineUp(pipeWire(), slots, 48000, defaults);
  // The slower sink plays at once; the other waits the difference. (Null sinks report no
  // output latency of their own here, so both may play at once.)
  const std::vector<std::int64_t> expected = OutputAlignment::delayFrames(
      {stereo, quad}, 48000,
      static_cast<std::int64_t>(std::min(slots[0]->unit->maximumAlignmentDelayFrames(),
                                         slots[1]->unit->maximumAlignmentDelayFrames())));
  EXPECT_EQ(slots[0]->alignmentFrames, expected[0]);
  EXPECT_EQ(slots[1]->alignmentFrames, expected[1]);
  EXPECT_TRUE(slots[0]->alignmentFrames == 0 || slots[1]->alignmentFrames == 0);
  EXPECT_EQ(slots[2]->alignmentFrames, 0);
  EXPECT_EQ(description,
            OutputAlignment::description({"Test Stereo Sink", "Test Quad Sink"}, expected, 48000));
  for (const auto& slot : slots)
    if (slot->unit) slot->unit->stop();
}

TEST(PipeWireOutputDeviceSlots, TheRunningOutputJournalsItsLineUpOnce) {
  if (std::getenv("VORLANTIC_PIPEWIRE_TEST") == nullptr)
    GTEST_SKIP() << "needs the PipeWire fixture (ctest runs it)";
  testsupport::TemporaryFolder folder;
  UserDefaults defaults(folder.path() / "settings.json");
  Controller::Environment environment;
  environment.audioSystem = &pipeWire();
  environment.defaults = &defaults;
  auto controller = Controller::create(environment);
  std::vector<std::string> journal;
  ShowJournal::shared().buffer().drain();
  controller->start(Show::new_(Uuid::random()), routing(), SwitcherRuntimeState{}, nullptr);
  ASSERT_TRUE(controller->isRunning().get()) << controller->statusText().get();
  ASSERT_EQ(controller->slots().size(), 3u);
  EXPECT_FALSE(controller->slots()[2]->unit);
  EXPECT_EQ(linedUpLines(journal), 1u);
  EXPECT_TRUE(controller->alignmentDescription());
  // The same routing again, and a few device watch ticks: the same line-up is not told again.
  controller->applyRouting(routing());
  MainQueue::shared().runFor(1500ms);
  EXPECT_EQ(linedUpLines(journal), 1u);
  EXPECT_NE(std::find(journal.begin(), journal.end(),
                      "Audio output: waiting for the selected output device, which is not "
                      "connected; the mix carries on without it"),
            journal.end());
  bool stopped = false;
  controller->stop([&](std::optional<LiveAudioVST3StateCapture>) { stopped = true; });
  EXPECT_TRUE(MainQueue::shared().runUntil([&] { return stopped; }, 20s));
  controller.reset();
}

}  // namespace
}  // namespace vorlantic::output_device_slots_pipewire_test
