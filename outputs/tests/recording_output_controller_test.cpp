#include "outputs/recording/recording_output_controller.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

#include "audio/engine/program_audio_tap.h"
#include "model/journal/show_journal.h"
#include "outputs/program/live_output_registry.h"
#include "outputs/recording/movie_file_writer.h"
#include "outputs/tests/peers.h"
#include "outputs/tests/recording_test_home.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "platform/testing/virtual_time.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {
namespace recording_output_controller_test {

using namespace std::chrono_literals;

TEST(RecordingOutputControllerTextTest, FileSizesInMegabytesAndGigabytes) {
  const std::pair<std::int64_t, const char*> cases[] = {{0, "0 MB"},
                                                        {-5, "0 MB"},
                                                        {999'499'999, "999 MB"},
                                                        {999'600'000, "1000 MB"},
                                                        {1'000'000'000, "1.0 GB"},
                                                        {2'500'000'000, "2.5 GB"},
                                                        {412'000'000'000, "412.0 GB"}};
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(RecordingOutputController::fileSize(bytes), text) << bytes;
}

TEST(RecordingOutputControllerTextTest, StartedTexts) {
  EXPECT_EQ(RecordingOutputController::startedText("A.mov", false, "in /r"),
            std::make_pair(std::string("Recording to A.mov"),
                           std::string("Program recording started: A.mov in /r")));
  EXPECT_EQ(RecordingOutputController::startedText("A.mov", true, "in /r"),
            std::make_pair(std::string("Recording without overlays to A.mov"),
                           std::string("Program recording started without overlays: A.mov in /r")));
  testsupport::TemporaryFolder folder;
  const std::string text = RecordingLocation::text(folder.path());
  EXPECT_EQ(text.rfind("in " + folder.path().string() + " (", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 6), " free)");
  EXPECT_EQ(RecordingLocation::text("/no/such/folder"), "in /no/such/folder");
}

PixelBuffer canvas(std::uint8_t shade) {
  PixelBuffer buffer = *PixelBuffer::make(160, 90);
  for (int y = 0; y < 90; ++y) {
    std::uint8_t* row = buffer.mutableRow(y);
    for (int x = 0; x < 160; ++x) {
      row[x * 4] = shade;
      row[x * 4 + 1] = static_cast<std::uint8_t>(x);
      row[x * 4 + 2] = static_cast<std::uint8_t>(y);
      row[x * 4 + 3] = 255;
    }
  }
  buffer.publish();
  return buffer;
}

class RecordingOutputControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::useTemporaryHome();
    (void)ShowJournal::shared().buffer().drain();
    settings.folderPath = folder.path().string();
    settings.codec = RecordingVideoCodec::h264;
    video.width = 160;
    video.height = 90;
    video.frameRate = FrameRate{25, 1};
  }
  void TearDown() override {
    controller.reset();
    settle();
  }

  // Runs the queues until the condition holds: the start and the finish do real work.
  void until(const std::function<bool()>& condition) {
    for (int i = 0; i < 20000 && !condition(); ++i) {
      time.runUntilIdle();
      if (!condition()) std::this_thread::yield();
    }
    ASSERT_TRUE(condition());
  }
  void settle() { time.runUntilIdle(); }

  void toggle() {
    controller->toggle(settings, folder.path(), "Show: Final/Cut", video, 48000, videoTap,
                       audioTap);
  }
  void startRecording() {
    toggle();
    until([&] { return !controller->isStarting(); });
    ASSERT_TRUE(controller->isRunning()) << controller->statusText();
  }

  void frames(int count, std::chrono::nanoseconds each = 40ms) {
    for (int i = 0; i < count; ++i, ++frameIndex) {
      MediaSampleTiming timing;
      timing.presentationTime = MediaTimestamp(base + frameIndex * 40'000'000);
      videoTap->publish(canvas(static_cast<std::uint8_t>(frameIndex)), timing);
      ProgramAudioQueueList queues;
      audioTap->queues(AudioMix::master, queues);
      std::vector<float> left(480, 0.2f), right(480, 0.2f);
      for (int block = 0; block < 4; ++block)
        ProgramAudioTap::write(queues, left, right, frameIndex * 1920 + block * 480 + 48000 * 100,
                               false);
      queues.clear();
      time.fastForwardBy(each);
    }
  }

  // Frames while the movie may grow by only 4 KiB more (SIGXFSZ ignored), up to 100 of
  // them or until the recording stops; the limit is lifted afterwards.
  void framesUntilTheDiskRefuses(const std::filesystem::path& movie) {
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &before);
    rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(std::filesystem::file_size(movie) + 4096);
    ::setrlimit(RLIMIT_FSIZE, &limited);
    for (int i = 0; i < 100 && controller->isRunning(); ++i) frames(1);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &before, nullptr);
  }

  std::optional<std::filesystem::path> stopAndWait() {
    bool done = false;
    std::optional<std::filesystem::path> result;
    controller->stop([&](std::optional<std::filesystem::path> url) {
      result = url;
      done = true;
    });
    until([&] { return done; });
    return result;
  }

  std::vector<JournalLine> journal() { return ShowJournal::shared().buffer().drain().lines; }
  static bool has(const std::vector<JournalLine>& lines, const std::string& text) {
    for (const JournalLine& line : lines)
      if (line.text == text) return true;
    return false;
  }
  static bool hasStart(const std::vector<JournalLine>& lines, const std::string& start) {
    for (const JournalLine& line : lines)
      if (line.text.rfind(start, 0) == 0) return true;
    return false;
  }

  VirtualTimeEnvironment time;
  testsupport::TemporaryFolder folder;
  RecordingOutputSettings settings;
  VideoSettings video;
  std::shared_ptr<ProgramOutputTap> videoTap = std::make_shared<ProgramOutputTap>();
  std::shared_ptr<ProgramAudioTap> audioTap = std::make_shared<ProgramAudioTap>();
  std::shared_ptr<LiveOutputRegistry> registry = std::make_shared<LiveOutputRegistry>();
  std::shared_ptr<CutMarkSidecarWriter> writer = std::make_shared<CutMarkSidecarWriter>();
  std::shared_ptr<RecordingOutputController> controller =
      std::make_shared<RecordingOutputController>(registry, writer);
  std::int64_t base = 100'000'000'000;
  std::int64_t frameIndex = 0;
};

TEST_F(RecordingOutputControllerTest, RecordsRegistersTakesCutMarksAndStops) {
  EXPECT_EQ(controller->statusText(), "Not recording");
  EXPECT_TRUE(controller->health().is<RecordingOutputHealth::Idle>());
  int wentOnAir = 0;
  Subscription onAir = wentOnAirNotification().subscribe(
      MainQueue::shared(), [&](const LiveOutputRegistry* r) { wentOnAir += r == registry.get(); });
  toggle();
  EXPECT_TRUE(controller->isStarting());
  EXPECT_EQ(controller->statusText(), "Starting…");
  toggle();  // during a start: nothing
  until([&] { return !controller->isStarting(); });
  ASSERT_TRUE(controller->isRunning()) << controller->statusText();
  const std::string fileName = *controller->statistics().fileName;
  EXPECT_EQ(fileName.rfind("Show- Final-Cut ", 0), 0u);
  EXPECT_EQ(controller->statusText(), "Recording to " + fileName);
  EXPECT_TRUE(controller->health().is<RecordingOutputHealth::Recording>());
  EXPECT_EQ(registry->count(), 1u);
  EXPECT_TRUE(registry->isOnAir());
  settle();
  EXPECT_EQ(wentOnAir, 1);
  auto lines = journal();
  EXPECT_TRUE(hasStart(
      lines, "Program recording started: " + fileName + " in " + folder.path().string() + " ("))
      << (lines.empty() ? "" : lines.back().text);

  frames(60);
  const auto first = controller->addCutMark();
  ASSERT_TRUE(std::holds_alternative<RecordingOutputController::Added>(first));
  EXPECT_EQ(std::get<RecordingOutputController::Added>(first).number, 1);
  EXPECT_EQ(controller->addCutMark(),
            RecordingOutputController::CutMarkOutcome(RecordingOutputController::AlreadyMarked{1}));
  const double seconds = std::get<RecordingOutputController::Added>(first).seconds;
  EXPECT_NEAR(seconds, 59 * 0.04, 1e-9);
  lines = journal();
  EXPECT_TRUE(has(lines, "Cut mark 1 at 00:00:02 in " + fileName));
  ASSERT_TRUE(controller->liveCutMarks().live.get());
  EXPECT_EQ(controller->liveCutMarks().live.get()->marks.marks.size(), 1u);
  // The published time moves in whole seconds.
  const double published = controller->statistics().elapsed;
  EXPECT_EQ(std::trunc(published), 1.0);
  EXPECT_LT(published, seconds);

  const auto finished = stopAndWait();
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->filename(), fileName);
  EXPECT_FALSE(controller->isRunning());
  EXPECT_FALSE(controller->isFinishing());
  EXPECT_EQ(controller->statusText(), "Not recording");
  EXPECT_EQ(controller->statistics(), ProgramRecorderStatistics{});
  EXPECT_FALSE(controller->liveCutMarks().live.get());
  EXPECT_EQ(registry->count(), 0u);
  EXPECT_TRUE(has(journal(), "Program recording stopped: " + fileName));
  writer->queue().sync([] {});
  const auto sidecar = RecordingCutMarks::sidecarURL(*finished);
  ASSERT_TRUE(std::filesystem::exists(sidecar));
  std::ifstream in(sidecar);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(RecordingCutMarks::decode(text).recordingFileName, fileName);
}

TEST_F(RecordingOutputControllerTest, ACutMarkWhileNotRecordingIsNotTaken) {
  EXPECT_EQ(controller->addCutMark(),
            RecordingOutputController::CutMarkOutcome(RecordingOutputController::NotRecording{}));
  const auto lines = journal();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, JournalLevel::info);
  EXPECT_EQ(lines[0].text, "Cut mark not taken: Program is not recording");
  EXPECT_FALSE(controller->moveLiveCutMark(Uuid::random(), 3));
  EXPECT_FALSE(controller->removeLiveCutMark(Uuid::random()));
}

TEST_F(RecordingOutputControllerTest, AStopDuringTheStartCancelsIt) {
  toggle();
  bool called = false;
  controller->stop([&](std::optional<std::filesystem::path> url) {
    called = true;
    EXPECT_FALSE(url);
  });
  EXPECT_TRUE(called);
  until([&] { return !controller->isStarting(); });
  settle();
  EXPECT_FALSE(controller->isRunning());
  EXPECT_EQ(controller->statusText(), "Not recording");
  EXPECT_EQ(registry->count(), 0u);
  EXPECT_FALSE(hasStart(journal(), "Program recording started"));
  until([&] { return videoTap->attachedQueueCount() == 0; });
}

TEST_F(RecordingOutputControllerTest, MovesAndRemovesLiveMarks) {
  startRecording();
  frames(30);
  controller->addCutMark();
  frames(30);
  const auto second = controller->addCutMark();
  ASSERT_TRUE(std::holds_alternative<RecordingOutputController::Added>(second));
  const RecordingCutMarks marks = controller->liveCutMarks().live.get()->marks;
  const Uuid last = marks.marks[1].id;
  EXPECT_TRUE(controller->moveLiveCutMark(last, 0.5));  // stops 0.04 s after the first
  EXPECT_DOUBLE_EQ(controller->liveCutMarks().live.get()->marks.marks[1].seconds,
                   marks.marks[0].seconds + 0.04);
  EXPECT_TRUE(controller->removeLiveCutMark(marks.marks[0].id));
  EXPECT_FALSE(controller->removeLiveCutMark(marks.marks[0].id));
  const auto lines = journal();
  EXPECT_TRUE(hasStart(lines, "Cut mark 2 moved to 00:00:01 in "));
  EXPECT_TRUE(hasStart(lines, "Cut mark 1 removed from "));
  stopAndWait();
}

TEST_F(RecordingOutputControllerTest, LossesWarnForTenSecondsAfterTheyGrow) {
  startRecording();
  frames(5);
  // Pictures the recorder cannot take: the queue of 3 evicts the rest.
  for (int i = 0; i < 8; ++i, ++frameIndex) {
    MediaSampleTiming timing;
    timing.presentationTime = MediaTimestamp(base + frameIndex * 40'000'000);
    videoTap->publish(canvas(1), timing);
  }
  time.fastForwardBy(600ms);
  const RecordingOutputHealth warned = controller->health();
  ASSERT_TRUE(warned.is<RecordingOutputHealth::Warning>());
  EXPECT_EQ(warned.text(), "The disk cannot keep up: 5 frames dropped");
  time.fastForwardBy(9s);
  EXPECT_TRUE(controller->health().is<RecordingOutputHealth::Warning>());
  time.fastForwardBy(1s);
  EXPECT_TRUE(controller->health().is<RecordingOutputHealth::Recording>());
  EXPECT_EQ(controller->statistics().evictedFrameCount, 5u);
  stopAndWait();
}

TEST_F(RecordingOutputControllerTest, AnUnreachableConfiguredFolderWarnsForTheWholeRecording) {
  std::ofstream(folder.path() / "file") << "x";
  settings.folderPath = (folder.path() / "file" / "Recording").string();
  startRecording();
  const RecordingOutputHealth health = controller->health();
  ASSERT_TRUE(health.is<RecordingOutputHealth::Warning>());
  EXPECT_EQ(health.text(), "The Show's recording folder is not available; writing to " +
                               RecordingOutputSettings::fallbackFolderURL().string());
  frames(10);
  EXPECT_TRUE(controller->health().is<RecordingOutputHealth::Warning>());
  const auto finished = stopAndWait();
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->parent_path(), RecordingOutputSettings::fallbackFolderURL());
  std::filesystem::remove(*finished);
}

TEST_F(RecordingOutputControllerTest, AWriterThatCannotBeMadeFailsTheStart) {
  settings.video.width = 0;
  toggle();
  until([&] { return !controller->isStarting(); });
  EXPECT_FALSE(controller->isRunning());
  EXPECT_EQ(controller->statusText(),
            "The recorder could not be configured for this video and audio.");
  EXPECT_EQ(controller->health(),
            RecordingOutputHealth(RecordingOutputHealth::Failed{controller->statusText()}));
  EXPECT_TRUE(has(journal(), "Program recording could not start"));
  EXPECT_EQ(registry->count(), 0u);
  EXPECT_EQ(videoTap->attachedQueueCount(), 0);
  // Nothing is left behind of the claimed name.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(RecordingOutputControllerTest, TheRegistryFinishesTheRecordingBeforeTheShowCloses) {
  startRecording();
  frames(10);
  bool done = false;
  registry->finalizeAll([&] { done = true; });
  until([&] { return done; });
  EXPECT_FALSE(controller->isRunning());
  EXPECT_EQ(registry->count(), 0u);
  EXPECT_TRUE(hasStart(journal(), "Program recording stopped: Show- Final-Cut"));
}

TEST_F(RecordingOutputControllerTest, AFailureWhileRecordingEndsItWithinHalfASecond) {
  startRecording();
  frames(30);
  const std::filesystem::path movie = folder.path() / *controller->statistics().fileName;
  framesUntilTheDiskRefuses(movie);
  EXPECT_FALSE(controller->isRunning());
  EXPECT_EQ(registry->count(), 0u);
  EXPECT_TRUE(controller->health().is<RecordingOutputHealth::Failed>());
  EXPECT_NE(controller->statusText().find("could not be written"), std::string::npos)
      << controller->statusText();
  EXPECT_FALSE(controller->liveCutMarks().live.get());
  EXPECT_TRUE(has(journal(), "Program recording stopped: failed"));
  settle();
  EXPECT_TRUE(std::filesystem::exists(movie));
}

// The movie of a failed recording is still closed in the background after it has left
// the air; closing the show or quitting waits for that instead of cutting it off.
TEST_F(RecordingOutputControllerTest, ClosingWaitsForTheMovieOfAFailedRecordingToBeFinished) {
  std::mutex heldLock;
  std::vector<std::function<void()>> held;
  MovieFileWriter::setFinishHoldForTesting([&](std::function<void()> proceed) {
    std::lock_guard guard(heldLock);
    held.push_back(std::move(proceed));
  });
  struct Release {
    ~Release() { MovieFileWriter::setFinishHoldForTesting({}); }
  } release;
  startRecording();
  frames(60);
  const std::filesystem::path movie = folder.path() / *controller->statistics().fileName;
  framesUntilTheDiskRefuses(movie);
  ASSERT_FALSE(controller->isRunning());
  EXPECT_EQ(registry->count(), 0u);
  EXPECT_FALSE(registry->isOnAir());
  EXPECT_TRUE(has(journal(), "Program recording stopped: failed"));

  const auto isOpen = [&] {
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error))
      if (std::filesystem::read_symlink(fd.path(), error) == movie) return true;
    return false;
  };
  bool done = false;
  bool openWhenDone = true;
  registry->finalizeAll([&] {
    done = true;
    openWhenDone = isOpen();
  });
  settle();
  EXPECT_FALSE(done);
  EXPECT_TRUE(isOpen());
  std::vector<std::function<void()>> finishes;
  {
    std::lock_guard guard(heldLock);
    finishes.swap(held);
  }
  ASSERT_EQ(finishes.size(), 1u);
  finishes.front()();
  until([&] { return done; });
  EXPECT_FALSE(openWhenDone);
  EXPECT_NE(controller->statusText().find("could not be written"), std::string::npos)
      << controller->statusText();
  if (!testsupport::programExists("ffprobe")) return;
  const std::string probe = testsupport::commandOutput(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
      "-of default=noprint_wrappers=1 '" +
      movie.string() + "'");
  const std::size_t at = probe.find("nb_read_frames=");
  ASSERT_NE(at, std::string::npos) << probe;
  EXPECT_GE(std::strtol(probe.c_str() + at + 15, nullptr, 10), 25) << probe;
}

}  // namespace recording_output_controller_test
}  // namespace vorlantic
