#include "outputs/recording/movie_file_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outputs/tests/peers.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace movie_file_writer_test {

constexpr std::int64_t second = 1'000'000'000;

bool haveProbe() { return testsupport::programExists("ffprobe"); }

std::string probe(const std::filesystem::path& file, const std::string& what) {
  return testsupport::commandOutput("ffprobe -v error " + what +
                                    " -of default=noprint_wrappers=1 '" + file.string() + "' 2>&1");
}

PixelBuffer picture(int width, int height, std::uint8_t shade) {
  PixelBuffer buffer = *PixelBuffer::make(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = buffer.mutableRow(y);
    for (int x = 0; x < width; ++x) {
      row[x * 4] = static_cast<std::uint8_t>(shade + x);
      row[x * 4 + 1] = static_cast<std::uint8_t>(shade + y);
      row[x * 4 + 2] = shade;
      row[x * 4 + 3] = 255;
    }
  }
  buffer.publish();
  return buffer;
}

MovieVideoTrackFormat videoFormat(RecordingVideoCodec codec, int width = 128, int height = 72) {
  return MovieVideoTrackFormat{
      width, height, codec, 2000, 1.0, 25.0, movie32BGRAPixelFormat, std::nullopt, std::nullopt};
}

MovieFileWriter::FinishOutcome finishAndWait(MovieFileWriter& writer) {
  std::mutex lock;
  std::condition_variable done;
  std::optional<MovieFileWriter::FinishOutcome> outcome;
  writer.finish([&](MovieFileWriter::FinishOutcome result) {
    std::lock_guard guard(lock);
    outcome = std::move(result);
    done.notify_all();
  });
  std::unique_lock guard(lock);
  done.wait(guard, [&] { return outcome.has_value(); });
  return *outcome;
}

// Appends until the writer takes it: the bounded queue may be full for a moment.
// Until the writer's bounded queue has room. It drains on its own queue every 5 ms and tells
// no one, so this asks; counted in time, not in tries, since a busy machine's encoder may
// hold the queue full for a while.
template <class Ready>
void waitForRoom(Ready&& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

MovieFileWriter::AppendOutcome appendPicture(MovieFileWriter& writer, const PixelBuffer& buffer,
                                             std::int64_t at) {
  waitForRoom([&] { return writer.isVideoReadyForMoreMediaData(); });
  return writer.appendVideo(buffer, at);
}

MovieFileWriter::AppendOutcome appendSound(MovieFileWriter& writer, std::int64_t startFrame,
                                           std::int64_t frames, float level = 0.25f) {
  std::vector<float> left(static_cast<std::size_t>(frames), level);
  std::vector<float> right(static_cast<std::size_t>(frames), -level);
  waitForRoom([&] { return writer.isAudioReadyForMoreMediaData(); });
  return writer.appendAudio(left, right, startFrame);
}

// The pts_time of every audio packet.
std::vector<double> audioPacketTimes(const std::filesystem::path& file) {
  const std::string text = probe(file, "-select_streams a:0 -show_entries packet=pts_time");
  std::vector<double> times;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("pts_time=", 0) == 0) times.push_back(std::strtod(line.c_str() + 9, nullptr));
  return times;
}

class MovieFileWriterTest : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder;
  std::filesystem::path movie = folder.path() / "Take.mov";
};

TEST_F(MovieFileWriterTest, NeedsAPictureOrSound) {
  try {
    MovieFileWriter writer(movie, std::nullopt, std::nullopt, 10);
    FAIL() << "made a writer without tracks";
  } catch (const MovieFileWriterError& error) {
    EXPECT_EQ(error.errorCase(), MovieFileWriterError::Case::noTracks);
    EXPECT_EQ(error.description(), "A recording needs a picture or sound to write.");
  }
  EXPECT_FALSE(std::filesystem::exists(movie));
}

struct CodecCase {
  RecordingVideoCodec codec;
  const char* name;
  const char* tag;
  const char* profile;
};

class MovieFileWriterCodecTest : public MovieFileWriterTest,
                                 public ::testing::WithParamInterface<CodecCase> {};

TEST_P(MovieFileWriterCodecTest, WritesAFragmentedQuickTimeMovieWithTheCodecsTagAndProfile) {
  if (!haveProbe()) GTEST_SKIP() << "ffprobe is needed to read the movie";
  const CodecCase& c = GetParam();
  MovieFileWriter writer(movie, videoFormat(c.codec), MovieAudioTrackFormat{48000}, 10);
  ASSERT_TRUE(writer.startWriting());
  const std::int64_t start = 50 * second;
  const std::int64_t startFrame = 50 * 48000;
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(appendPicture(writer, picture(128, 72, static_cast<std::uint8_t>(i * 3)),
                            start + i * second / 25),
              MovieFileWriter::AppendOutcome::appended);
    ASSERT_EQ(appendSound(writer, startFrame + i * 1920, 1920),
              MovieFileWriter::AppendOutcome::appended);
  }
  EXPECT_EQ(writer.sessionStartNanoseconds(), start);
  const auto outcome = finishAndWait(writer);
  ASSERT_EQ(outcome.kind, MovieFileWriter::FinishOutcome::Kind::finished)
      << (outcome.error ? outcome.error->description() : "");

  const std::string format =
      probe(movie, "-show_entries format=format_name,duration:format_tags=major_brand");
  EXPECT_NE(format.find("major_brand=qt  "), std::string::npos) << format;
  const std::string video = probe(
      movie,
      "-select_streams v:0 -show_entries "
      "stream=codec_name,codec_tag_string,profile,width,height,color_primaries,color_transfer,"
      "color_space");
  EXPECT_NE(video.find(std::string("codec_name=") + c.name), std::string::npos) << video;
  EXPECT_NE(video.find(std::string("codec_tag_string=") + c.tag), std::string::npos) << video;
  EXPECT_NE(video.find(std::string("profile=") + c.profile + "\n"), std::string::npos) << video;
  EXPECT_NE(video.find("width=128"), std::string::npos) << video;
  EXPECT_NE(video.find("color_primaries=bt709"), std::string::npos) << video;
  EXPECT_NE(video.find("color_transfer=bt709"), std::string::npos) << video;
  EXPECT_NE(video.find("color_space=bt709"), std::string::npos) << video;
  const std::string sound =
      probe(movie, "-select_streams a:0 -show_entries stream=codec_name,sample_rate,channels");
  EXPECT_NE(sound.find("codec_name=pcm_s24le"), std::string::npos) << sound;
  EXPECT_NE(sound.find("sample_rate=48000"), std::string::npos) << sound;
  EXPECT_NE(sound.find("channels=2"), std::string::npos) << sound;
  const std::string frames =
      probe(movie, "-select_streams v:0 -count_frames -show_entries stream=nb_read_frames");
  EXPECT_NE(frames.find("nb_read_frames=50"), std::string::npos) << frames;
  EXPECT_EQ(
      testsupport::commandOutput("ffmpeg -v error -i '" + movie.string() + "' -f null - 2>&1"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, MovieFileWriterCodecTest,
    ::testing::Values(CodecCase{RecordingVideoCodec::h264, "h264", "avc1", "High"},
                      CodecCase{RecordingVideoCodec::hevc, "hevc", "hvc1", "Main"},
                      CodecCase{RecordingVideoCodec::proRes422Proxy, "prores", "apco", "Proxy"},
                      CodecCase{RecordingVideoCodec::proRes422LT, "prores", "apcs", "LT"},
                      CodecCase{RecordingVideoCodec::proRes422, "prores", "apcn", "Standard"},
                      CodecCase{RecordingVideoCodec::proRes422HQ, "prores", "apch", "HQ"}),
    [](const auto& info) { return std::string(toString(info.param.codec)); });

TEST_F(MovieFileWriterTest, SoundBeforeTheFirstPictureWaitsForItAndThePictureStartsTheMovie) {
  MovieFileWriter writer(movie, videoFormat(RecordingVideoCodec::h264),
                         MovieAudioTrackFormat{48000}, 10);
  ASSERT_TRUE(writer.startWriting());
  EXPECT_EQ(appendSound(writer, 0, 480), MovieFileWriter::AppendOutcome::dropped);
  EXPECT_EQ(writer.statistics().discardedAudioFrameCount, 480);
  EXPECT_FALSE(writer.sessionStartNanoseconds());
  ASSERT_EQ(appendPicture(writer, picture(128, 72, 10), 2 * second),
            MovieFileWriter::AppendOutcome::appended);
  EXPECT_EQ(writer.sessionStartNanoseconds(), 2 * second);
  // Sound that ends before the movie's start was covered already.
  EXPECT_EQ(appendSound(writer, 96000 - 480, 480), MovieFileWriter::AppendOutcome::dropped);
  EXPECT_EQ(writer.statistics().discardedAudioFrameCount, 960);
  // A block reaching 100 frames back loses those 100.
  EXPECT_EQ(appendSound(writer, 96000 - 100, 480), MovieFileWriter::AppendOutcome::appended);
  EXPECT_EQ(writer.statistics().discardedAudioFrameCount, 1060);
  EXPECT_EQ(appendSound(writer, 96000 + 380, 480), MovieFileWriter::AppendOutcome::appended);
  EXPECT_EQ(writer.statistics().discardedAudioFrameCount, 1060);
  EXPECT_EQ(finishAndWait(writer).kind, MovieFileWriter::FinishOutcome::Kind::finished);
}

TEST_F(MovieFileWriterTest, PicturesMustMoveOnByAtLeastOneTick) {
  MovieFileWriter writer(movie, videoFormat(RecordingVideoCodec::h264), std::nullopt, 10);
  ASSERT_TRUE(writer.startWriting());
  const PixelBuffer buffer = picture(128, 72, 40);
  using Outcome = MovieFileWriter::AppendOutcome;
  EXPECT_EQ(appendPicture(writer, buffer, 10 * second), Outcome::appended);
  EXPECT_EQ(appendPicture(writer, buffer, 10 * second), Outcome::dropped);
  // 5 µs later rounds to the same 1/90000 s tick.
  EXPECT_EQ(appendPicture(writer, buffer, 10 * second + 5'000), Outcome::dropped);
  EXPECT_EQ(appendPicture(writer, buffer, 10 * second + 40'000'000), Outcome::appended);
  EXPECT_EQ(appendPicture(writer, buffer, 10 * second + 20'000'000), Outcome::dropped);
  EXPECT_EQ(appendPicture(writer, buffer, 9 * second), Outcome::beforeSession);
  EXPECT_EQ(appendPicture(writer, picture(64, 36, 1), 11 * second), Outcome::dropped);
  EXPECT_EQ(writer.lastVideoNanoseconds(), 10 * second + 40'000'000);
  ASSERT_EQ(finishAndWait(writer).kind, MovieFileWriter::FinishOutcome::Kind::finished);
  if (!haveProbe()) return;
  const std::string frames =
      probe(movie, "-select_streams v:0 -count_frames -show_entries stream=nb_read_frames");
  EXPECT_NE(frames.find("nb_read_frames=2"), std::string::npos) << frames;
}

TEST_F(MovieFileWriterTest, AMovieThatNeverBeganIsRemoved) {
  MovieFileWriter writer(movie, videoFormat(RecordingVideoCodec::h264),
                         MovieAudioTrackFormat{48000}, 10);
  ASSERT_TRUE(writer.startWriting());
  EXPECT_TRUE(std::filesystem::exists(movie));
  EXPECT_EQ(finishAndWait(writer).kind, MovieFileWriter::FinishOutcome::Kind::empty);
  EXPECT_FALSE(std::filesystem::exists(movie));
  EXPECT_EQ(writer.appendVideo(picture(128, 72, 1), second),
            MovieFileWriter::AppendOutcome::failed);
}

TEST_F(MovieFileWriterTest, AFileThatCannotBeCreatedRefusesTheStart) {
  MovieFileWriter writer(folder.path() / "missing" / "Take.mov",
                         videoFormat(RecordingVideoCodec::h264), std::nullopt, 10);
  EXPECT_FALSE(writer.startWriting());
  ASSERT_TRUE(writer.failure());
  EXPECT_NE(writer.failure()->description().find("could not be created"), std::string::npos);
  EXPECT_EQ(writer.appendVideo(picture(128, 72, 1), second),
            MovieFileWriter::AppendOutcome::failed);
  EXPECT_EQ(finishAndWait(writer).kind, MovieFileWriter::FinishOutcome::Kind::failed);
}

struct GapCase {
  std::int64_t gapFrames;
  std::int64_t filled;
  std::uint64_t unfilled;
};

class MovieFileWriterGapTest : public MovieFileWriterTest,
                               public ::testing::WithParamInterface<GapCase> {};

// A sound-only movie starts at its first block; a gap up to the limit is filled with
// silence in tenths of a second, a longer one stays in the track as a jump in time.
TEST_P(MovieFileWriterGapTest, FillsShortGapsAndKeepsLongOnesAsAJump) {
  const GapCase& c = GetParam();
  MovieFileWriter writer(movie, std::nullopt, MovieAudioTrackFormat{48000}, 10);
  ASSERT_TRUE(writer.startWriting());
  const std::int64_t first = 3 * 48000;
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(appendSound(writer, first + i * 480, 480), MovieFileWriter::AppendOutcome::appended);
  EXPECT_EQ(writer.sessionStartNanoseconds(), 3 * second);
  const std::int64_t resume = first + 4800 + c.gapFrames;
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(appendSound(writer, resume + i * 480, 480), MovieFileWriter::AppendOutcome::appended);
  EXPECT_EQ(writer.statistics().silenceFilledFrameCount, c.filled);
  EXPECT_EQ(writer.statistics().unfilledAudioGapCount, c.unfilled);
  ASSERT_EQ(finishAndWait(writer).kind, MovieFileWriter::FinishOutcome::Kind::finished);
  if (!haveProbe()) return;
  const std::vector<double> times = audioPacketTimes(movie);
  ASSERT_FALSE(times.empty());
  EXPECT_NEAR(times.front(), 0.0, 1e-6);
  // The sound after the gap plays at its own time.
  EXPECT_NEAR(times.back(), (4800.0 + static_cast<double>(c.gapFrames) + 9 * 480) / 48000, 0.011);
}

INSTANTIATE_TEST_SUITE_P(Gaps, MovieFileWriterGapTest,
                         ::testing::Values(GapCase{0, 0, 0}, GapCase{48000, 48000, 0},
                                           GapCase{480000, 480000, 0}, GapCase{480001, 0, 1},
                                           GapCase{12 * 48000, 0, 1}));

TEST_F(MovieFileWriterTest, TheTwelveSecondJumpIsKeptBesideThePicture) {
  if (!haveProbe()) GTEST_SKIP() << "ffprobe is needed to read the movie";
  MovieFileWriter writer(movie, videoFormat(RecordingVideoCodec::h264),
                         MovieAudioTrackFormat{48000}, 10);
  ASSERT_TRUE(writer.startWriting());
  const PixelBuffer buffer = picture(128, 72, 70);
  // 15 s of pictures at 5 per second; sound for the first second and from 13 s on.
  for (int i = 0; i < 75; ++i) {
    const std::int64_t at = i * second / 5;
    ASSERT_EQ(appendPicture(writer, buffer, at), MovieFileWriter::AppendOutcome::appended);
    const std::int64_t frame = i * 9600;
    if (frame < 48000 || frame >= 13 * 48000) {
      ASSERT_EQ(appendSound(writer, frame, 9600), MovieFileWriter::AppendOutcome::appended);
    }
  }
  EXPECT_EQ(writer.statistics().unfilledAudioGapCount, 1u);
  ASSERT_EQ(finishAndWait(writer).kind, MovieFileWriter::FinishOutcome::Kind::finished);
  const std::vector<double> times = audioPacketTimes(movie);
  ASSERT_FALSE(times.empty());
  double before = -1;
  double after = -1;
  for (double t : times) {
    if (t < 6) before = std::max(before, t);
    if (t >= 6 && after < 0) after = t;
  }
  EXPECT_LT(before, 1.0);
  EXPECT_NEAR(after, 13.0, 0.01);
}

// A writer that cannot keep up says "not ready" and the owner drops; nothing waits.
TEST_F(MovieFileWriterTest, AFullQueueDropsInsteadOfWaiting) {
  MovieFileWriter writer(movie, videoFormat(RecordingVideoCodec::h264, 1920, 1080), std::nullopt,
                         10);
  ASSERT_TRUE(writer.startWriting());
  const PixelBuffer buffer = picture(1920, 1080, 90);
  int appended = 0;
  int dropped = 0;
  for (int i = 0; i < 40; ++i) {
    const auto outcome = writer.appendVideo(buffer, second + i * second / 50);
    if (outcome == MovieFileWriter::AppendOutcome::appended) ++appended;
    if (outcome == MovieFileWriter::AppendOutcome::dropped) ++dropped;
  }
  EXPECT_GE(appended, static_cast<int>(MovieFileWriter::pictureQueueDepth));
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(appended + dropped, 40);
  EXPECT_EQ(finishAndWait(writer).kind, MovieFileWriter::FinishOutcome::Kind::finished);
}

TEST_F(MovieFileWriterTest, PicturesOfTheSourceSizeAreScaledToTheTrack) {
  MovieVideoTrackFormat format = videoFormat(RecordingVideoCodec::h264, 64, 36);
  format.sourceWidth = 128;
  format.sourceHeight = 72;
  MovieFileWriter writer(movie, format, std::nullopt, 10);
  ASSERT_TRUE(writer.startWriting());
  EXPECT_EQ(appendPicture(writer, picture(64, 36, 1), second),
            MovieFileWriter::AppendOutcome::dropped);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(appendPicture(writer, picture(128, 72, 5), second + i * second / 25),
              MovieFileWriter::AppendOutcome::appended);
  ASSERT_EQ(finishAndWait(writer).kind, MovieFileWriter::FinishOutcome::Kind::finished);
  if (!haveProbe()) return;
  const std::string video = probe(
      movie, "-select_streams v:0 -count_frames -show_entries stream=width,height,nb_read_frames");
  EXPECT_NE(video.find("width=64"), std::string::npos) << video;
  EXPECT_NE(video.find("nb_read_frames=5"), std::string::npos) << video;
}

// A recording killed at any moment opens with both its tracks and plays to its last complete
// fragment. The writer runs in a child process that appends pictures and sound in real time
// and tells the test, over a pipe, each picture it handed over; the test kills it with
// SIGKILL.
struct KilledCase {
  double killAfterSeconds;
  // The kill waits for that many fragments on disk too, and then for that much to play:
  // counted, so that a busy machine's slower encoder moves the moment instead of failing.
  int fragmentsBeforeKill;
  double playsAtLeast;
};

int fragmentsIn(const std::filesystem::path& movie) {
  const std::string bytes = testsupport::readText(movie);
  int count = 0;
  for (auto at = bytes.find("moof"); at != std::string::npos; at = bytes.find("moof", at + 4))
    ++count;
  return count;
}

class MovieFileWriterKilledTest : public MovieFileWriterTest,
                                  public ::testing::WithParamInterface<KilledCase> {};

constexpr int killedFramesPerSecond = 30;

[[noreturn]] void recordUntilKilled(const std::filesystem::path& movie, int report) {
  MovieFileWriter writer(
      movie,
      MovieVideoTrackFormat{320, 180, RecordingVideoCodec::h264, 2000, 1.0, killedFramesPerSecond,
                            movie32BGRAPixelFormat, std::nullopt, std::nullopt},
      MovieAudioTrackFormat{48000}, 10);
  if (!writer.startWriting()) ::_exit(2);
  const PixelBuffer buffer = picture(320, 180, 40);
  const std::vector<float> left(1600, 0.25f);
  const std::vector<float> right(1600, -0.25f);
  const auto began = std::chrono::steady_clock::now();
  for (std::int64_t frame = 0; frame < 60 * killedFramesPerSecond; ++frame) {
    std::this_thread::sleep_until(began +
                                  std::chrono::nanoseconds(frame * second / killedFramesPerSecond));
    const std::int64_t at = frame * second / killedFramesPerSecond;
    if (writer.appendVideo(buffer, at) != MovieFileWriter::AppendOutcome::appended) continue;
    writer.appendAudio(left, right, frame * 1600);
    [[maybe_unused]] const auto told = ::write(report, &frame, sizeof frame);
  }
  ::_exit(0);
}

TEST_P(MovieFileWriterKilledTest, PlaysToItsLastFragmentAfterSIGKILL) {
  if (!haveProbe() || !testsupport::programExists("ffmpeg"))
    GTEST_SKIP() << "ffprobe and ffmpeg read the movie";
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    recordUntilKilled(movie, channel[1]);
  }
  ::close(channel[1]);
  // The recording begins with the first picture handed over.
  std::int64_t frame = -1;
  ASSERT_EQ(::read(channel[0], &frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
  std::int64_t last = frame;
  const auto wanted =
      static_cast<std::int64_t>(GetParam().killAfterSeconds * killedFramesPerSecond);
  while (last + 1 < wanted &&
         ::read(channel[0], &frame, sizeof frame) == static_cast<ssize_t>(sizeof frame))
    last = frame;
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return fragmentsIn(movie) >= GetParam().fragmentsBeforeKill; },
                             std::chrono::seconds(60), std::chrono::milliseconds(5)));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  while (::read(channel[0], &frame, sizeof frame) == static_cast<ssize_t>(sizeof frame))
    last = frame;
  ::close(channel[0]);
  const double handedOver = static_cast<double>(last + 1) / killedFramesPerSecond;

  ASSERT_TRUE(std::filesystem::exists(movie));
  const std::string streams = probe(movie, "-show_entries stream=codec_name");
  EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=pcm_s24le"), std::string::npos) << streams;
  const std::string counted =
      probe(movie, "-select_streams v:0 -count_frames -show_entries stream=nb_read_frames");
  const auto at = counted.find("nb_read_frames=");
  ASSERT_NE(at, std::string::npos) << counted;
  const double playable = static_cast<double>(std::strtol(counted.c_str() + at + 15, nullptr, 10)) /
                          killedFramesPerSecond;
  std::cout << "killed " << GetParam().killAfterSeconds << " s in: " << handedOver
            << " s handed over, " << playable << " s playable\n";
  // What the fragments on disk hold plays, and nothing that was not handed over. What a
  // kill loses on an idle machine (the fragment under way and the encoder's look-ahead) is
  // the writer benchmark's figure: a busy machine's encoder lags further.
  EXPECT_GE(playable, GetParam().playsAtLeast);
  EXPECT_LE(playable, handedOver);
  EXPECT_EQ(testsupport::commandOutput("ffmpeg -v error -i '" + movie.string() +
                                       "' -map 0:v -f null - 2>&1"),
            "");
}

// Before the encoder's first picture nothing plays, but the movie already opens; the first
// second is written in quarter-second fragments, then whole seconds.
INSTANTIATE_TEST_SUITE_P(KillMoments, MovieFileWriterKilledTest,
                         ::testing::Values(KilledCase{0.5, 0, 0.0}, KilledCase{1.5, 1, 0.2},
                                           KilledCase{2.5, 4, 0.9}, KilledCase{5.0, 4, 0.9}),
                         [](const auto& info) {
                           return "After" +
                                  std::to_string(
                                      static_cast<int>(info.param.killAfterSeconds * 1000)) +
                                  "ms";
                         });

TEST(RecordingFileNamingTest, StampsInTheLocalTimeZone) {
  const char* saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  ::setenv("TZ", "UTC", 1);
  const auto date = std::chrono::system_clock::from_time_t(1741370709);  // 2025-03-07 18:05:09Z
  EXPECT_EQ(RecordingFileNaming::stamp(date), "2025-03-07 18-05-09");
  ::setenv("TZ", "Europe/Helsinki", 1);
  EXPECT_EQ(RecordingFileNaming::stamp(date), "2025-03-07 20-05-09");
  if (saved)
    ::setenv("TZ", before.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(RecordingFileSizeTest, IsTheStatSizeAndZeroForAMissingFile) {
  testsupport::TemporaryFolder folder;
  EXPECT_EQ(RecordingFileSize::currentByteCount(folder.path() / "none.mov"), 0);
  std::ofstream(folder.path() / "some.mov") << "12345";
  EXPECT_EQ(RecordingFileSize::currentByteCount(folder.path() / "some.mov"), 5);
}

}  // namespace movie_file_writer_test
}  // namespace vorlantic
