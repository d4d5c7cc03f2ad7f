#include "outputs/recording/program_recorder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>

#include "audio/engine/program_audio_tap.h"
#include "model/journal/show_journal.h"
#include "outputs/recording/movie_file_writer.h"
#include "outputs/recording/recording_file_name.h"
#include "outputs/tests/peers.h"
#include "outputs/tests/recording_test_home.h"
#include "outputs/tests/recording_test_pictures.h"
#include "platform/serial_queue.h"
#include "platform/testing/allocation_counter.h"
#include "platform/testing/virtual_time.h"
#include "platform/tests/test_support.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {
namespace program_recorder_test {

using namespace std::chrono_literals;

struct NameCase {
  std::optional<std::string> prefix;
  std::string showName;
  std::string expected;
};

TEST(RecordingFileNameTest, MakesOneSafeFileNameOfWhatTheOperatorTyped) {
  const NameCase cases[] = {
      {std::nullopt, "  Show: Final/Cut \n", "Show- Final-Cut"},
      {std::string("   "), "Show", "Program"},
      {std::nullopt, "", "Program"},
      {std::string("Late\tNight"), "Show", "Late-Night"},
      {std::string(std::string("A\0B", 3) + "\x7f"), "Show", "A-B-"},
      {std::string("..."), "Show", "..."},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(RecordingFileName::prefix(c.prefix, c.showName), c.expected) << c.showName;
}

TEST(RecordingFileNameTest, ClaimsTheFirstFreeNumberAndNeverReplacesAFile) {
  testsupport::TemporaryFolder folder;
  const std::string stamp = " 2025-03-07 18-05-09";
  std::ofstream(folder.path() / ("Show" + stamp + ".mov")) << "earlier";
  std::ofstream(folder.path() / ("Show" + stamp + " 2.mov")) << "earlier";
  const auto claimed = RecordingFileName::claim(folder.path(), "Show" + stamp, stamp, ".mov");
  EXPECT_EQ(claimed.filename(), "Show" + stamp + " 3.mov");
  EXPECT_EQ(std::filesystem::file_size(claimed), 0u);
  EXPECT_EQ(std::filesystem::file_size(folder.path() / ("Show" + stamp + ".mov")), 7u);
  EXPECT_EQ(RecordingFileName::claim(folder.path(), "Show" + stamp, stamp, ".mov").filename(),
            "Show" + stamp + " 4.mov");
}

TEST(RecordingFileNameTest, ShortensALongNameAtACharacterBoundary) {
  testsupport::TemporaryFolder folder;
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "\u00e4";  // two bytes each
  const std::string stamp = " 2025-03-07 18-05-09";
  const auto first = RecordingFileName::claim(folder.path(), longName + stamp, stamp, ".mov");
  const auto second = RecordingFileName::claim(folder.path(), longName + stamp, stamp, ".mov");
  for (const auto& claimed : {first, second}) {
    const std::string name = claimed.filename().string();
    EXPECT_LE(name.size(), RecordingFileName::maximumBytes);
    EXPECT_EQ(name.rfind("\u00e4"), name.find(stamp) - 2) << name;  // whole characters
  }
  EXPECT_NE(second.filename().string().find(stamp + " 2.mov"), std::string::npos);
  EXPECT_EQ(RecordingFileName::shortened("a\u00e4", 2), "a");
}

TEST(RecordingFileNameTest, AFolderThatRefusesTheFileThrows) {
  testsupport::TemporaryFolder folder;
  EXPECT_THROW(RecordingFileName::claim(folder.path() / "missing", "Show", "", ".mov"),
               SystemError);
}

// A picture of the canvas size with a shade, as the cadence renders it.
PixelBuffer canvas(int width, int height, std::uint8_t shade) {
  return testsupport::shadedPicture(width, height, shade);
}

class ProgramRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::useTemporaryHome();
    (void)ShowJournal::shared().buffer().drain();
  }

  std::shared_ptr<ProgramRecorder> makeRecorder(RecordingOutputSettings settings = {}) {
    settings.codec = RecordingVideoCodec::h264;
    if (!settings.folderPath) settings.folderPath = folder.path().string();
    return std::make_shared<ProgramRecorder>(settings, folder.path(), "Show: Final/Cut", video,
                                             48000, videoTap, audioTap, startedAt);
  }

  // One 25 fps frame of Program with its 40 ms of Master sound, then the time passes.
  void frame(int index, bool withSound = true, std::chrono::nanoseconds pass = 40ms) {
    MediaSampleTiming timing;
    timing.presentationTime = MediaTimestamp(base + std::int64_t{index} * 40000000);
    timing.duration = MediaDuration(40'000'000);
    videoTap->publish(canvas(160, 90, static_cast<std::uint8_t>(index * 5)), timing);
    if (withSound) {
      ProgramAudioQueueList queues;
      audioTap->queues(AudioMix::master, queues);
      std::vector<float> left(480, 0.1f), right(480, -0.1f);
      for (int block = 0; block < 4; ++block)
        ProgramAudioTap::write(queues, left, right, baseFrame + index * 1920 + block * 480, false);
      queues.clear();
    }
    time.fastForwardBy(pass);
  }

  std::optional<std::filesystem::path> stopAndWait(ProgramRecorder& recorder) {
    bool done = false;
    std::optional<std::filesystem::path> result;
    recorder.stop([&](std::optional<std::filesystem::path> url) {
      result = url;
      done = true;
    });
    for (int i = 0; i < 10000 && !done; ++i) {
      time.runUntilIdle();
      if (!done) std::this_thread::yield();
    }
    EXPECT_TRUE(done);
    return result;
  }

  std::vector<std::string> journalTexts() {
    std::vector<std::string> texts;
    for (const JournalLine& line : ShowJournal::shared().buffer().drain().lines)
      texts.push_back(line.text);
    return texts;
  }

  VirtualTimeEnvironment time;
  testsupport::TemporaryFolder folder;
  VideoSettings video = [] {
    VideoSettings settings;
    settings.width = 160;
    settings.height = 90;
    settings.frameRate = FrameRate{25, 1};
    return settings;
  }();
  std::shared_ptr<ProgramOutputTap> videoTap = std::make_shared<ProgramOutputTap>();
  std::shared_ptr<ProgramAudioTap> audioTap = std::make_shared<ProgramAudioTap>();
  std::chrono::system_clock::time_point startedAt =
      std::chrono::system_clock::from_time_t(1741370709);
  std::int64_t base = 100 * 1'000'000'000LL;
  std::int64_t baseFrame = 100 * 48000;
};

TEST_F(ProgramRecorderTest, RecordsProgramWithTheMasterMixIntoAMovie) {
  ::setenv("TZ", "UTC", 1);
  std::shared_ptr<ProgramRecorder> recorder = makeRecorder();
  EXPECT_EQ(recorder->url().filename(), "Show- Final-Cut 2025-03-07 18-05-09.mov");
  EXPECT_EQ(recorder->statistics().fileName, "Show- Final-Cut 2025-03-07 18-05-09.mov");
  EXPECT_FALSE(recorder->statistics().usesFallbackFolder);
  recorder->start();
  EXPECT_TRUE(recorder->statistics().state.isRecording());
  for (int i = 0; i < 50; ++i) frame(i);
  const ProgramRecorderStatistics statistics = recorder->statistics();
  EXPECT_DOUBLE_EQ(statistics.elapsed, 49 * 0.04);
  EXPECT_EQ(statistics.droppedFrameCount, 0u);
  EXPECT_EQ(statistics.evictedFrameCount, 0u);
  EXPECT_EQ(statistics.refusedAudioBlockCount, 0u);
  EXPECT_GT(statistics.byteCount, 0);
  const auto finished = stopAndWait(*recorder);
  ASSERT_EQ(finished, recorder->url());
  EXPECT_TRUE(recorder->statistics().state.isIdle());
  EXPECT_EQ(videoTap->attachedQueueCount(), 0);
  if (!testsupport::programExists("ffprobe")) return;
  const std::string probed = testsupport::commandOutput(
      "ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels "
      "-show_entries format=duration -of default=noprint_wrappers=1 '" +
      finished->string() + "'");
  EXPECT_NE(probed.find("codec_name=h264"), std::string::npos) << probed;
  EXPECT_NE(probed.find("width=160"), std::string::npos) << probed;
  EXPECT_NE(probed.find("codec_name=pcm_s24le"), std::string::npos) << probed;
  EXPECT_NE(probed.find("sample_rate=48000"), std::string::npos) << probed;
  const std::size_t at = probed.find("duration=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::strtod(probed.c_str() + at + 9, nullptr), 2.0, 0.05) << probed;
  EXPECT_EQ(
      testsupport::commandOutput("ffmpeg -v error -i '" + finished->string() + "' -f null - 2>&1"),
      "");
}

TEST_F(ProgramRecorderTest, SoundBeforeTheFirstPictureWaitsAndBeyondTheRingIsRefused) {
  std::shared_ptr<ProgramRecorder> recorder = makeRecorder();
  recorder->start();
  ProgramAudioQueueList queues;
  audioTap->queues(AudioMix::master, queues);
  std::vector<float> left(480, 0.1f), right(480, -0.1f);
  for (int block = 0; block < 70; ++block)
    ProgramAudioTap::write(queues, left, right, baseFrame + block * 480, false);
  queues.clear();
  time.fastForwardBy(100ms);
  EXPECT_EQ(recorder->statistics().refusedAudioBlockCount, 6u);
  EXPECT_EQ(stopAndWait(*recorder), std::nullopt);  // no picture: the empty movie is removed
  EXPECT_FALSE(std::filesystem::exists(recorder->url()));
  EXPECT_TRUE(recorder->statistics().state.isIdle());
}

TEST_F(ProgramRecorderTest, PicturesTheRecorderMissedAreReportedAsOneRun) {
  std::shared_ptr<ProgramRecorder> recorder = makeRecorder();
  recorder->start();
  frame(0);
  // Ten pictures while the recorder does not run: the queue of 3 loses 7.
  for (int i = 1; i <= 10; ++i) frame(i, false, 0ms);
  // Counted at the next file-size sample (once a second), journaled within 250 ms.
  time.fastForwardBy(1500ms);
  EXPECT_EQ(recorder->statistics().evictedFrameCount, 7u);
  std::vector<std::string> texts = journalTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Program recording is losing pictures: the recorder was behind"),
            texts.end());
  time.fastForwardBy(9s);
  EXPECT_TRUE(journalTexts().empty());
  time.fastForwardBy(3s);
  texts = journalTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Program recording is taking every picture again: 7 lost (7 the recorder "
                      "was behind)"),
            texts.end());
  stopAndWait(*recorder);
}

TEST_F(ProgramRecorderTest, UsesTheShowsCanvasForAnAbsentDimension) {
  RecordingOutputSettings settings;
  settings.video.width = 96;
  std::shared_ptr<ProgramRecorder> recorder = makeRecorder(settings);
  recorder->start();
  for (int i = 0; i < 5; ++i) frame(i);
  const auto finished = stopAndWait(*recorder);
  ASSERT_TRUE(finished);
  if (!testsupport::programExists("ffprobe")) return;
  const std::string probed = testsupport::commandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of "
      "default=noprint_wrappers=1 '" +
      finished->string() + "'");
  EXPECT_NE(probed.find("width=96\nheight=90"), std::string::npos) << probed;
}

TEST_F(ProgramRecorderTest, AFolderThatCannotBeMadeEndsTheConstruction) {
  std::ofstream(folder.path() / "file") << "x";
  RecordingOutputSettings settings;
  settings.folderPath = (folder.path() / "file" / "Recording").string();
  // Unreachable: it goes to the fallback folder, which is reachable here only when the
  // user's videos folder is; in any case nothing is attached.
  try {
    std::shared_ptr<ProgramRecorder> recorder = makeRecorder(settings);
    EXPECT_TRUE(recorder->statistics().usesFallbackFolder);
    EXPECT_EQ(recorder->url().parent_path(), RecordingOutputSettings::fallbackFolderURL());
    std::filesystem::remove(recorder->url());
  } catch (const SystemError&) {
    EXPECT_EQ(videoTap->attachedQueueCount(), 0);
  }
}

// A disk that refuses to grow mid-recording: the recording fails with the writer's
// reason, leaves the taps, and the fragments written so far stay a playable movie.
TEST_F(ProgramRecorderTest, AFailureMidRecordingKeepsAPlayableMovie) {
  std::shared_ptr<ProgramRecorder> recorder = makeRecorder();
  recorder->start();
  for (int i = 0; i < 60; ++i) frame(i);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &before);
  rlimit limited = saved;
  limited.rlim_cur = static_cast<rlim_t>(std::filesystem::file_size(recorder->url()) + 4096);
  ::setrlimit(RLIMIT_FSIZE, &limited);
  for (int i = 60; i < 200 && !recorder->statistics().state.failureText(); ++i) frame(i);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &before, nullptr);
  const ProgramRecorderStatistics statistics = recorder->statistics();
  ASSERT_TRUE(statistics.state.failureText());
  EXPECT_NE(statistics.state.failureText()->find("could not be written"), std::string::npos)
      << *statistics.state.failureText();
  EXPECT_EQ(videoTap->attachedQueueCount(), 0);
  time.fastForwardBy(100ms);
  const std::filesystem::path url = recorder->url();
  recorder.reset();
  time.runUntilIdle();
  ASSERT_TRUE(std::filesystem::exists(url));
  if (!testsupport::programExists("ffprobe")) return;
  const std::string frames = testsupport::commandOutput(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
      "-of default=noprint_wrappers=1 '" +
      url.string() + "'");
  const std::size_t at = frames.find("nb_read_frames=");
  ASSERT_NE(at, std::string::npos) << frames;
  EXPECT_GE(std::strtol(frames.c_str() + at + 15, nullptr, 10), 25) << frames;
}

TEST_F(ProgramRecorderTest, ADrainPassAllocatesNothing) {
  std::shared_ptr<ProgramRecorder> recorder = makeRecorder();
  recorder->start();
  frame(0);
  frame(1);
  // The scaler passes a picture of the recording's size on: the pass only moves it.
  std::uint64_t allocations = 0;
  for (int i = 2; i < 30; ++i) {
    MediaSampleTiming timing;
    timing.presentationTime = MediaTimestamp(base + std::int64_t{i} * 40000000);
    videoTap->publish(canvas(160, 90, 1), timing);
    ProgramAudioQueueList queues;
    audioTap->queues(AudioMix::master, queues);
    std::vector<float> left(480, 0.1f), right(480, -0.1f);
    ProgramAudioTap::write(queues, left, right, baseFrame + i * 1920, false);
    queues.clear();
    allocations += recorder->queue().sync([&] {
      AllocationCounter counter;
      recorder->drain();
      return counter.allocations();
    });
    time.fastForwardBy(40ms);
  }
  EXPECT_EQ(allocations, 0u);
  stopAndWait(*recorder);
}

}  // namespace program_recorder_test
}  // namespace vorlantic
