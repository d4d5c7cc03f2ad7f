#include "outputs/recording/input_recording_controller.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "audio/engine/live/input_recording_audio_taps.h"
#include "audio/program_audio_queue.h"
#include "model/journal/show_journal.h"
#include "model/sources/audio_device_input_settings.h"
#include "model/sources/blackmagic_input_settings.h"
#include "model/sources/image_input_settings.h"
#include "model/sources/media_file_input_settings.h"
#include "model/sources/ndi_input_settings.h"
#include "model/sources/network_input_settings.h"
#include "model/sources/uvc_input_settings.h"
#include "model/sources/window_capture_settings.h"
#include "outputs/program/live_output_registry.h"
#include "outputs/tests/recording_test_home.h"
#include "platform/host_clock.h"
#include "platform/main_queue.h"
#include "platform/testing/virtual_time.h"
#include "platform/tests/test_support.h"
#include "video/hub/input_recording_video_taps.h"

namespace vorlantic::input_recording_controller_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Takes = InputRecordingController::Takes;

ShowInput inputOf(std::string name, InputSourceSettings source, bool armed = true) {
  ShowInput input;
  input.id = Uuid::random();
  input.name = std::move(name);
  input.source = std::move(source);
  input.isArmedForInputRecording = armed ? std::optional<bool>(true) : std::nullopt;
  return input;
}

TEST(InputRecordingControllerKinds, WhatEachKindRecords) {
  InputAudioPairing paired;
  paired.includesOwn = true;
  InputAudioPairing unpaired;
  unpaired.includesOwn = false;
  NDIInputSettings audioOnly;
  audioOnly.streamQuality = NDIStreamQuality::audioOnly;
  NDIInputSettings unset;
  WindowCaptureSettings silentWindow;
  silentWindow.capturesAudio = false;
  struct Case {
    std::string title;
    InputSourceSettings source;
    InputAudioPairing pairing;
    std::optional<Takes> takes;
  };
  const std::vector<Case> cases = {
      {"blackmagic paired", BlackmagicInputSettings{}, paired, Takes{true, true}},
      {"blackmagic unpaired", BlackmagicInputSettings{}, unpaired, Takes{true, false}},
      {"audio device", AudioDeviceInputSettings{}, unpaired, Takes{false, true}},
      {"ndi, quality unset", unset, paired, Takes{true, true}},
      {"ndi audio only", audioOnly, unpaired, Takes{false, true}},
      {"network", NetworkInputSettings{}, paired, Takes{true, true}},
      {"camera", UVCInputSettings{}, paired, Takes{true, false}},
      {"window with sound", WindowCaptureSettings{}, paired, Takes{true, true}},
      {"window without sound", silentWindow, paired, Takes{true, false}},
      {"media", MediaFileInputSettings{}, paired, std::nullopt},
      {"image", ImageInputSettings{}, paired, std::nullopt},
  };
  for (const Case& c : cases) {
    ShowInput input = inputOf(c.title, c.source);
    input.audio.pairing = c.pairing;
    EXPECT_EQ(InputRecordingController::takes(input), c.takes) << c.title;
  }
  ShowInput other = inputOf("paired with another", BlackmagicInputSettings{});
  other.audio.pairing.includesOwn = false;
  other.audio.pairing.otherInputIDs = {Uuid::random()};
  EXPECT_EQ(InputRecordingController::takes(other), (Takes{true, true}));
}

TEST(InputRecordingControllerHealth, HealthInOrder) {
  InputRecordingRow ok{Uuid::random(), "Cam", {}};
  InputRecordingRow failed{Uuid::random(), "Desk", {}};
  failed.statistics.state = InputRecorderState::failed("The disk is full.");
  InputRecordingRow dropping{Uuid::random(), "Wide", {}};
  dropping.statistics.droppedFrameCount = 3;
  dropping.statistics.evictedFrameCount = 2;
  InputRecordingRow deaf{Uuid::random(), "Mic", {}};
  deaf.statistics.refusedAudioBlockCount = 1;
  using H = RecordingOutputHealth;
  struct Case {
    bool running, finishing;
    std::string status;
    std::vector<InputRecordingRow> rows;
    bool losing;
    H expected;
  };
  const std::vector<Case> cases = {
      {true, true, "x", {failed}, true, H::Finishing{}},
      {true, false, "x", {ok, failed, dropping}, true, H::Warning{"Desk stopped recording"}},
      {true, false, "x", {ok, deaf, dropping}, true, H::Warning{"Wide: 5 frames dropped"}},
      {true, false, "x", {ok, deaf}, true, H::Warning{"Mic: sound dropped"}},
      {true, false, "x", {ok, dropping}, false, H::Recording{}},
      {false, false, "Not recording inputs", {}, false, H::Idle{}},
      {false, false, "Cam: no room", {}, false, H::Failed{"Cam: no room"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InputRecordingController::health(c.running, c.finishing, c.status, c.rows, c.losing),
              c.expected)
        << c.status;
  const auto now = std::chrono::system_clock::now();
  std::map<Uuid, std::chrono::system_clock::time_point> losses = {
      {dropping.id, now - 9s}, {deaf.id, now - 11s}, {failed.id, now - 1s}};
  EXPECT_EQ(InputRecordingController::problemCount({ok, failed, dropping, deaf}, losses, now), 2);
}

TEST(InputRecordingControllerNames, FolderNames) {
  ::setenv("TZ", "UTC", 1);
  const auto date = std::chrono::system_clock::from_time_t(1741370709);
  EXPECT_EQ(InputRecordingController::folderName(" Late: Show/Two \n", date),
            "Late- Show-Two 2025-03-07 18-05-09");
  EXPECT_EQ(InputRecordingController::folderName("  ", date), "Inputs 2025-03-07 18-05-09");
}

class InputRecordingControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::useTemporaryHome();
    (void)ShowJournal::shared().buffer().drain();
    show.outputs.inputRecording.folderPath = folder.path().string();
    show.outputs.inputRecording.codec = RecordingVideoCodec::h264;
    show.video.frameRate = FrameRate{25, 1};
  }

  InputRecordingController::Request request(std::string name = "Show: One") {
    return {show, folder.path(), std::move(name), videoTaps, audioTaps};
  }

  void settle(std::chrono::nanoseconds forTime = 20ms) {
    for (int i = 0; i < 200; ++i) {
      time.fastForwardBy(forTime / 200 + 1ns);
      std::this_thread::yield();
    }
  }

  void finish(InputRecordingController& controller) {
    for (int i = 0; i < 20000 && (controller.isFinishing() || controller.isStarting()); ++i) {
      time.fastForwardBy(5ms);
      std::this_thread::yield();
    }
    EXPECT_FALSE(controller.isFinishing());
  }

  std::vector<std::string> journalTexts() {
    std::vector<std::string> texts;
    for (const JournalLine& line : ShowJournal::shared().buffer().drain().lines)
      texts.push_back(line.text);
    return texts;
  }

  std::vector<fs::path> folders() const {
    std::vector<fs::path> result;
    for (const auto& entry : fs::directory_iterator(folder.path())) result.push_back(entry.path());
    std::sort(result.begin(), result.end());
    return result;
  }

  VirtualTimeEnvironment time;
  testsupport::TemporaryFolder folder;
  Show show = Show::new_(Uuid::random());
  std::shared_ptr<InputRecordingVideoTaps> videoTaps = std::make_shared<InputRecordingVideoTaps>();
  std::shared_ptr<InputRecordingAudioTaps> audioTaps = std::make_shared<InputRecordingAudioTaps>();
  std::shared_ptr<LiveOutputRegistry> registry = std::make_shared<LiveOutputRegistry>();
};

TEST_F(InputRecordingControllerTest, NothingArmedOfARecordedKindChangesNothing) {
  show.inputs = {inputOf("Clip", MediaFileInputSettings{}), inputOf("Logo", ImageInputSettings{}),
                 inputOf("Cam", UVCInputSettings{}, false)};
  auto controller = std::make_shared<InputRecordingController>(registry);
  controller->toggle(request());
  EXPECT_EQ(controller->statusText(), "No inputs are armed for recording.");
  EXPECT_FALSE(controller->isStarting());
  EXPECT_FALSE(controller->isRunning());
  EXPECT_FALSE(controller->folderURL());
  settle();
  EXPECT_TRUE(folders().empty());
  EXPECT_EQ(registry->count(), 0u);
  EXPECT_EQ(videoTaps->attachedCount(), 0);
}

TEST_F(InputRecordingControllerTest, RecordsTheArmedInputsIntoAFolderOfTheirOwn) {
  ::setenv("TZ", "UTC", 1);
  const ShowInput camera = inputOf("Cam", UVCInputSettings{});
  const ShowInput mic = inputOf("Mic", AudioDeviceInputSettings{});
  show.inputs = {camera, mic, inputOf("Clip", MediaFileInputSettings{})};
  // Folders of this second and the next two exist already: the name goes on to " 2".
  const auto wall = std::chrono::system_clock::now();
  for (int k = 0; k < 3; ++k)
    fs::create_directory(folder.path() /
                         InputRecordingController::folderName("Show: One", wall + k * 1s));
  auto controller = std::make_shared<InputRecordingController>(registry);
  controller->toggle(request());
  EXPECT_TRUE(controller->isStarting());
  EXPECT_EQ(controller->statusText(), "Starting…");
  EXPECT_EQ(videoTaps->attachedCount(), 1);
  EXPECT_EQ(audioTaps->attachedCount(), 1);
  settle();
  ASSERT_TRUE(controller->isRunning());
  EXPECT_TRUE(controller->activity()->isRecording());
  EXPECT_EQ(controller->statusText(), "Recording 2 inputs");
  EXPECT_EQ(registry->count(), 1u);
  EXPECT_EQ(controller->health(), RecordingOutputHealth(RecordingOutputHealth::Recording{}));
  const fs::path recording = *controller->folderURL();
  EXPECT_EQ(recording.parent_path(), folder.path());
  EXPECT_EQ(recording.filename().string().substr(0, 10), "Show- One ");
  const auto rows = controller->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Cam");
  EXPECT_EQ(rows[1].statistics.fileNames, std::vector<std::string>{"Mic.wav"});

  EXPECT_EQ(recording.filename().string().substr(recording.filename().string().size() - 2), " 2");
  const auto before = folders();

  for (int i = 0; i < 25; ++i) {
    const auto handler = audioTaps->handler(
        mic.id, MediaTimestamp(static_cast<std::int64_t>(hostClockNanoseconds())), 48000);
    ASSERT_TRUE(handler);
    std::vector<float> samples(1920, 0.1f);
    (*handler)(samples, samples);
    time.fastForwardBy(40ms);
  }
  EXPECT_EQ(controller->elapsed(), 1.0);  // whole seconds only
  controller->toggle(request());
  EXPECT_TRUE(controller->isFinishing());
  EXPECT_EQ(controller->statusText(), "Finishing input recordings…");
  EXPECT_EQ(videoTaps->attachedCount(), 0);
  finish(*controller);
  EXPECT_EQ(controller->statusText(), "Not recording inputs");
  EXPECT_EQ(controller->health(), RecordingOutputHealth(RecordingOutputHealth::Idle{}));
  EXPECT_FALSE(controller->activity()->isRecording());
  EXPECT_TRUE(fs::exists(recording / "Mic.wav"));
  EXPECT_FALSE(fs::exists(recording / "Cam.mov"));  // no picture came
  EXPECT_EQ(folders(), before);
  EXPECT_EQ(registry->count(), 0u);
  const auto texts = journalTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Input recording stopped: 2 input(s)"),
            texts.end());
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
    return t.rfind("Input recording started: Cam, Mic in ", 0) == 0;
  }));
}

TEST_F(InputRecordingControllerTest, OneRecorderFailingToStartLeavesTheOthersRecording) {
  const ShowInput good = inputOf("Mic", AudioDeviceInputSettings{});
  const ShowInput bad = inputOf("Desk", AudioDeviceInputSettings{});
  show.inputs = {good, bad};
  std::ofstream(folder.path() / "blocked") << "a file, not a folder";
  auto controller = std::make_shared<InputRecordingController>(
      registry, nullptr,
      [&](InputRecorder::Configuration configuration,
          std::shared_ptr<InputRecordingVideoQueue> video,
          std::shared_ptr<ProgramAudioQueue> audio) {
        if (configuration.inputID == bad.id) configuration.folder = folder.path() / "blocked" / "x";
        return std::make_shared<InputRecorder>(configuration, video, audio);
      });
  controller->toggle(request());
  settle();
  ASSERT_TRUE(controller->isRunning());
  EXPECT_EQ(controller->statusText(), "Recording 2 inputs");
  EXPECT_EQ(controller->health(),
            RecordingOutputHealth(RecordingOutputHealth::Warning{"Desk stopped recording"}));
  controller->refreshStatus();
  EXPECT_EQ(InputRecordingController::problemCount(controller->rows(), controller->lastLossAt(),
                                                   std::chrono::system_clock::now()),
            1);
  controller->stop();
  finish(*controller);
  const auto texts = journalTexts();
  EXPECT_NE(
      std::find(texts.begin(), texts.end(), "Input recording stopped: 1 of 2 input(s) failed"),
      texts.end());
  EXPECT_EQ(controller->statusText().rfind("Desk: ", 0), 0u) << controller->statusText();
}

TEST_F(InputRecordingControllerTest, EveryRecorderFailingNeverCountsAsRunning) {
  show.inputs = {inputOf("Mic", AudioDeviceInputSettings{})};
  auto controller = std::make_shared<InputRecordingController>(
      registry, nullptr,
      [&](InputRecorder::Configuration configuration,
          std::shared_ptr<InputRecordingVideoQueue> video,
          std::shared_ptr<ProgramAudioQueue> audio) {
        configuration.folder = "/proc/no-such/folder";
        return std::make_shared<InputRecorder>(configuration, video, audio);
      });
  controller->toggle(request());
  settle();
  finish(*controller);
  EXPECT_FALSE(controller->isRunning());
  EXPECT_EQ(registry->count(), 0u);
  EXPECT_EQ(controller->statusText().rfind("Mic: ", 0), 0u) << controller->statusText();
  EXPECT_TRUE(controller->health().is<RecordingOutputHealth::Failed>());
  EXPECT_TRUE(folders().empty());  // the claimed folder stayed empty and went
}

TEST_F(InputRecordingControllerTest, AStopWhileStartingIsCarriedOutWhenTheStartEnds) {
  show.inputs = {inputOf("Cam", UVCInputSettings{})};
  auto controller = std::make_shared<InputRecordingController>(registry);
  controller->toggle(request());
  controller->stop();
  EXPECT_TRUE(controller->isStarting());
  settle();
  finish(*controller);
  EXPECT_FALSE(controller->isRunning());
  EXPECT_EQ(registry->count(), 0u);
  EXPECT_TRUE(folders().empty());
  EXPECT_EQ(controller->statusText(), "Not recording inputs");
}

TEST_F(InputRecordingControllerTest, ALossColoursTheHealthForTenSeconds) {
  const ShowInput camera = inputOf("Cam", NetworkInputSettings{});
  ShowInput paired = camera;
  paired.audio.pairing.includesOwn = true;
  show.inputs = {paired};
  auto controller = std::make_shared<InputRecordingController>(registry);
  controller->toggle(request());
  settle();
  ASSERT_TRUE(controller->isRunning());
  // Sound waits for the first picture; past the queue's 256 blocks it is refused.
  const auto handler = audioTaps->handler(paired.id, MediaTimestamp(1'000'000'000), 48000);
  ASSERT_TRUE(handler);
  std::vector<float> samples(1024 * 300, 0.1f);
  (*handler)(samples, samples);
  time.fastForwardBy(600ms);
  EXPECT_EQ(controller->health(),
            RecordingOutputHealth(RecordingOutputHealth::Warning{"Cam: sound dropped"}));
  time.fastForwardBy(9s);
  EXPECT_TRUE(controller->health().is<RecordingOutputHealth::Warning>());
  time.fastForwardBy(1s);
  EXPECT_EQ(controller->health(), RecordingOutputHealth(RecordingOutputHealth::Recording{}));
  controller->stop();
  finish(*controller);
}

}  // namespace
}  // namespace vorlantic::input_recording_controller_test
