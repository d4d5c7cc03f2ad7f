#include "outputs/recording/input_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "audio/engine/live/input_recording_audio_taps.h"
#include "audio/program_audio_queue.h"
#include "outputs/tests/peers.h"
#include "outputs/tests/recording_test_home.h"
#include "outputs/tests/recording_test_pictures.h"
#include "platform/host_clock.h"
#include "platform/serial_queue.h"
#include "platform/testing/allocation_counter.h"
#include "platform/testing/virtual_time.h"
#include "platform/tests/test_support.h"
#include "video/hub/input_recording_video_taps.h"

namespace vorlantic::input_recorder_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

PixelBuffer picture(int width, int height, std::uint8_t shade) {
  return testsupport::shadedPicture(width, height, shade);
}

std::optional<double> probedStart(const fs::path& movie, const std::string& stream) {
  const std::string out = testsupport::commandOutput(
      "ffprobe -v error -select_streams " + stream +
      " -show_entries stream=start_time -of csv=p=0 '" + movie.string() + "'");
  if (out.empty()) return std::nullopt;
  return std::strtod(out.c_str(), nullptr);
}

class InputRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::useTemporaryHome(); }

  InputRecorder::Configuration configuration(bool picture, bool sound,
                                             std::string name = "Cam: 1") {
    InputRecorder::Configuration c;
    c.inputID = input;
    c.inputName = std::move(name);
    c.folder = folder.path() / "Show 2025-03-07 18-05-09";
    c.recordsPicture = picture;
    c.recordsSound = sound;
    c.codec = RecordingVideoCodec::h264;
    c.videoBitrateKilobitsPerSecond = 2000;
    c.keyframeIntervalSeconds = 1;
    c.expectedFrameRate = 25;
    c.sampleRate = 48000;
    c.startNanoseconds = start;
    return c;
  }

  std::shared_ptr<InputRecorder> make(bool picture, bool sound, std::string name = "Cam: 1") {
    if (picture) {
      videoQueue = std::make_shared<InputRecordingVideoQueue>();
      videoTaps.attach(input, videoQueue);
    }
    if (sound) {
      audioQueue = std::make_shared<ProgramAudioQueue>(1024, 256);
      audioTaps.attach(input, audioQueue);
    }
    return std::make_shared<InputRecorder>(configuration(picture, sound, std::move(name)),
                                           videoQueue, audioQueue, nullptr,
                                           [this](JournalLevel, std::string text) {
                                             std::lock_guard guard(journalLock);
                                             journal.push_back(std::move(text));
                                           });
  }

  std::int64_t now() const { return static_cast<std::int64_t>(time.now()); }

  // A picture timed now (plus an offset), with 40 ms of sound when asked, then 40 ms pass.
  void frame(int width, int height, std::int64_t offset = 0, bool withSound = false) {
    const std::int64_t at = now() + offset;
    videoTaps.submit(input, InputRecordingVideoFrame::pixelBuffer(picture(width, height, 80)), at);
    if (withSound) sound(at, 1920);
    time.fastForwardBy(40ms);
  }

  void sound(std::int64_t at, std::size_t frames, float level = 0.25f) {
    const auto handler = audioTaps.handler(input, MediaTimestamp(at), 48000);
    ASSERT_TRUE(handler);
    std::vector<float> left(frames, level), right(frames, -level);
    (*handler)(left, right);
  }

  std::vector<fs::path> stopAndWait(InputRecorder& recorder) {
    std::atomic<bool> done{false};
    std::vector<fs::path> result;
    recorder.stop([&](std::vector<fs::path> urls) {
      result = std::move(urls);
      done = true;
    });
    for (int i = 0; i < 20000 && !done; ++i) {
      time.fastForwardBy(5ms);
      if (!done) std::this_thread::yield();
    }
    EXPECT_TRUE(done);
    return result;
  }

  bool journaled(const std::string& text) {
    std::lock_guard guard(journalLock);
    return std::find(journal.begin(), journal.end(), text) != journal.end();
  }

  VirtualTimeEnvironment time;
  testsupport::TemporaryFolder folder;
  Uuid input = Uuid::random();
  std::int64_t start = static_cast<std::int64_t>(hostClockNanoseconds());
  InputRecordingVideoTaps videoTaps;
  InputRecordingAudioTaps audioTaps;
  std::shared_ptr<InputRecordingVideoQueue> videoQueue;
  std::shared_ptr<ProgramAudioQueue> audioQueue;
  std::mutex journalLock;
  std::vector<std::string> journal;
};

TEST_F(InputRecorderTest, AFirstPictureTwoSecondsInStartsThePictureTrackAtTwoSeconds) {
  auto recorder = make(true, true);
  ASSERT_EQ(recorder->start(), nullptr);
  EXPECT_EQ(recorder->queue().label(), "fi.quolbaxen.Vorlantic.input-recorder." + input.string());
  time.fastForwardBy(2s);
  for (int i = 0; i < 25; ++i) frame(160, 90, 0, true);
  const auto urls = stopAndWait(*recorder);
  const fs::path movie = folder.path() / "Show 2025-03-07 18-05-09" / "Cam- 1.mov";
  ASSERT_EQ(urls, std::vector<fs::path>{movie});
  const InputRecorderStatistics statistics = recorder->statistics();
  EXPECT_EQ(statistics.state, InputRecorderState::idle());
  EXPECT_EQ(statistics.fileNames, std::vector<std::string>{"Cam- 1.mov"});
  EXPECT_TRUE(statistics.hasReceivedPicture);
  EXPECT_GT(statistics.byteCount, 0);
  EXPECT_EQ(statistics.droppedFrameCount, 0u);
  if (!testsupport::programExists("ffprobe")) return;
  const auto videoStart = probedStart(movie, "v:0");
  ASSERT_TRUE(videoStart);
  EXPECT_NEAR(*videoStart, 2.0, 0.05);
}

TEST_F(InputRecorderTest, ASizeChangeOpensTheNextMovie) {
  auto recorder = make(true, false, "Cam");
  ASSERT_EQ(recorder->start(), nullptr);
  for (int i = 0; i < 5; ++i) frame(160, 90);
  for (int i = 0; i < 5; ++i) frame(320, 180);
  EXPECT_EQ(recorder->statistics().fileNames, (std::vector<std::string>{"Cam.mov", "Cam 2.mov"}));
  const auto urls = stopAndWait(*recorder);
  const fs::path recording = folder.path() / "Show 2025-03-07 18-05-09";
  EXPECT_EQ(urls, (std::vector<fs::path>{recording / "Cam.mov", recording / "Cam 2.mov"}));
  EXPECT_EQ(recorder->statistics().fileNames, (std::vector<std::string>{"Cam.mov", "Cam 2.mov"}));
  if (!testsupport::programExists("ffprobe")) return;
  const std::string size = testsupport::commandOutput(
      "ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" +
      (recording / "Cam 2.mov").string() + "'");
  EXPECT_EQ(size, "320,180\n");
}

TEST_F(InputRecorderTest, PicturesAheadOfTheClockAreDroppedForASecondThenRetimed) {
  auto recorder = make(true, false, "Cam");
  ASSERT_EQ(recorder->start(), nullptr);
  for (int i = 0; i < 5; ++i) frame(160, 90);
  for (int i = 0; i < 40; ++i) frame(160, 90, 5'000'000'000);
  EXPECT_TRUE(journaled("Input recording of Cam is losing pictures: timed ahead of the clock"));
  EXPECT_TRUE(journaled(
      "Input recording of Cam: for a second its pictures were timed 5.0 s ahead of the clock; "
      "from here they are placed as they arrive, in Cam 2.mov"));
  const InputRecorderStatistics statistics = recorder->statistics();
  EXPECT_GE(statistics.droppedFrameCount, 24u);
  EXPECT_LE(statistics.droppedFrameCount, 26u);
  EXPECT_EQ(statistics.fileNames, (std::vector<std::string>{"Cam.mov", "Cam 2.mov"}));
  const auto urls = stopAndWait(*recorder);
  EXPECT_EQ(urls.size(), 2u);
  EXPECT_TRUE(journaled("Input recording of Cam stopped while losing pictures: " +
                        std::to_string(statistics.droppedFrameCount) + " lost (" +
                        std::to_string(statistics.droppedFrameCount) +
                        " timed ahead of the clock)"));
}

TEST_F(InputRecorderTest, ARunOfLossesEndsAfterTenQuietSeconds) {
  auto recorder = make(true, false, "Cam");
  ASSERT_EQ(recorder->start(), nullptr);
  frame(160, 90);
  // Twelve pictures while the recorder does not drain: the queue of 8 loses 4.
  for (int i = 0; i < 12; ++i)
    videoTaps.submit(input, InputRecordingVideoFrame::pixelBuffer(picture(160, 90, 1)), now() + i);
  time.fastForwardBy(1100ms);
  const InputRecorderStatistics statistics = recorder->statistics();
  EXPECT_EQ(statistics.evictedFrameCount, 4u);
  // The writer's own queue also refused some of the burst: that part comes first.
  const std::uint64_t refused = statistics.droppedFrameCount;
  ASSERT_GT(refused, 0u);
  EXPECT_TRUE(
      journaled("Input recording of Cam is losing pictures: the encoder or the disk was behind"));
  time.fastForwardBy(9s);
  EXPECT_EQ(journal.size(), 1u);
  time.fastForwardBy(2s);
  EXPECT_TRUE(journaled("Input recording of Cam is taking every picture again: " +
                        std::to_string(refused + 4) + " lost (" + std::to_string(refused) +
                        " the encoder or the disk was behind; 4 the recorder was behind)"));
  stopAndWait(*recorder);
}

TEST_F(InputRecorderTest, StoppedBeforeAnyPictureLeavesNoFile) {
  auto recorder = make(true, true);
  ASSERT_EQ(recorder->start(), nullptr);
  sound(now(), 4800);
  time.fastForwardBy(100ms);
  EXPECT_TRUE(stopAndWait(*recorder).empty());
  EXPECT_TRUE(fs::is_empty(folder.path() / "Show 2025-03-07 18-05-09"));
  EXPECT_EQ(recorder->statistics().state, InputRecorderState::idle());
}

TEST_F(InputRecorderTest, SoundWithoutPictureGoesIntoAWAVFileFromTheCommonStart) {
  auto recorder = make(false, true, "Mic");
  ASSERT_EQ(recorder->start(), nullptr);
  EXPECT_EQ(recorder->statistics().fileNames, std::vector<std::string>{"Mic.wav"});
  time.fastForwardBy(500ms);
  for (int i = 0; i < 10; ++i) {
    sound(now(), 4800);
    time.fastForwardBy(100ms);
  }
  const auto urls = stopAndWait(*recorder);
  const fs::path wav = folder.path() / "Show 2025-03-07 18-05-09" / "Mic.wav";
  ASSERT_EQ(urls, std::vector<fs::path>{wav});
  // Half a second of silence from the recording's start, then one second of sound.
  EXPECT_NEAR(static_cast<double>(fs::file_size(wav) - 104) / 6.0, 72000.0, 2.0);
  EXPECT_GT(recorder->statistics().byteCount, 0);
}

TEST_F(InputRecorderTest, ASoundOnlyRecorderWithoutSoundLeavesNoFile) {
  auto recorder = make(false, true, "Mic");
  ASSERT_EQ(recorder->start(), nullptr);
  time.fastForwardBy(100ms);
  EXPECT_TRUE(stopAndWait(*recorder).empty());
  EXPECT_FALSE(fs::exists(folder.path() / "Show 2025-03-07 18-05-09" / "Mic.wav"));
}

TEST_F(InputRecorderTest, AFolderThatCannotBeMadeFailsTheStart) {
  std::ofstream(folder.path() / "Show 2025-03-07 18-05-09") << "a file in the way";
  auto recorder = make(false, true, "Mic");
  const auto error = recorder->start();
  ASSERT_NE(error, nullptr);
  const InputRecorderStatistics statistics = recorder->statistics();
  ASSERT_TRUE(statistics.state.failureMessage());
  EXPECT_EQ(*statistics.state.failureMessage(), error->description());
  EXPECT_TRUE(stopAndWait(*recorder).empty());
  EXPECT_TRUE(statistics.state.failureMessage());
}

TEST_F(InputRecorderTest, DrainingSoundIntoAWAVFileAllocatesNothing) {
  auto recorder = make(false, true, "Mic");
  ASSERT_EQ(recorder->start(), nullptr);
  std::vector<float> left(480, 0.2f), right(480, -0.2f);
  sound(now(), 480);
  recorder->queue().sync([&] { recorder->drain(); });
  const std::int64_t first = InputRecordingAudioTaps::startFrame(MediaTimestamp(now()), 48000);
  std::uint64_t allocations = 0;
  recorder->queue().sync([&] {
    AllocationCounter counter;
    for (int i = 1; i <= 2000; ++i) {
      InputRecordingAudioTaps::submit(left, right, first + i * 480LL, *audioQueue);
      recorder->drain();
    }
    allocations = counter.allocations();
  });
  EXPECT_EQ(allocations, 0u);
  stopAndWait(*recorder);
}

TEST(InputRecorderNames, FileNameBases) {
  EXPECT_EQ(InputRecorder::baseName("  Cam: A/B \n"), "Cam- A-B");
  EXPECT_EQ(InputRecorder::baseName(" \t"), "Input");
  EXPECT_EQ(InputRecorder::baseName(std::string("A\0B", 3)), "A-B");
}

}  // namespace
}  // namespace vorlantic::input_recorder_test
