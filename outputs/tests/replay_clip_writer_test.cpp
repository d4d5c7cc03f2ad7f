#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "outputs/replay/replay_clip_writer.h"
#include "outputs/tests/peers.h"
#include "platform/testing/temporary_folder.h"

namespace vorlantic {
namespace replay_clip_writer_test {

constexpr std::int64_t second = 1'000'000'000;
constexpr int sampleRate = 48000;

bool haveProbe() { return testsupport::programExists("ffprobe"); }

std::string probe(const std::filesystem::path& file, const std::string& what) {
  return testsupport::commandOutput("ffprobe -v error " + what +
                                    " -of default=noprint_wrappers=1 '" + file.string() + "' 2>&1");
}

double probedSeconds(const std::filesystem::path& file, const std::string& stream,
                     const std::string& entry) {
  const std::string text =
      probe(file, "-select_streams " + stream + " -show_entries stream=" + entry);
  const auto at = text.find(entry + "=");
  if (at == std::string::npos) return std::nan("");
  return std::stod(text.substr(at + entry.size() + 1));
}

// Real packets from the program encoder: `seconds` of 25 frames a second, the host
// timeline starting at `startNanoseconds`, a keyframe every second.
std::unique_ptr<ProgramReplayRing> encodedRing(std::uint32_t codecType, int seconds,
                                               std::int64_t startNanoseconds, bool withSound) {
  ProgramVideoEncoderSettings settings;
  settings.width = 160;
  settings.height = 90;
  settings.frameRate = FrameRate{25, 1};
  settings.bitrateKilobitsPerSecond = 800;
  settings.keyframeIntervalSeconds = 1.0;
  settings.prioritisesLatency = true;
  settings.codecType = codecType;
  H264ProgramEncoder encoder(settings);
  auto ringHolder = std::make_unique<ProgramReplayRing>(60, 1 << 30, sampleRate);
  ProgramReplayRing& ring = *ringHolder;
  std::vector<std::uint8_t> bgra(160 * 90 * 4);
  auto handler = [&](H264ProgramEncoder::Result result) {
    if (auto* packet = std::get_if<EncodedVideoPacket>(&result))
      ring.appendVideo(std::make_shared<const EncodedVideoPacket>(std::move(*packet)), codecType,
                       160, 90);
  };
  for (int frame = 0; frame < seconds * 25; ++frame) {
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
      bgra[i] = static_cast<std::uint8_t>(frame * 7 + i / 40);
      bgra[i + 1] = static_cast<std::uint8_t>(i / 640);
      bgra[i + 2] = static_cast<std::uint8_t>(frame * 3);
      bgra[i + 3] = 255;
    }
    MediaSampleTiming timing;
    timing.presentationTime = MediaTimestamp(startNanoseconds + frame * (second / 25));
    timing.duration = MediaDuration(second / 25);
    timing.sequenceNumber = static_cast<std::uint64_t>(frame);
    encoder.encode(BGRAPictureView{bgra.data(), 160 * 4, 160, 90}, timing, handler);
  }
  encoder.completeFrames();
  if (withSound) {
    const std::int64_t frames = static_cast<std::int64_t>(seconds) * sampleRate;
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
      left[i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / sampleRate));
      right[i] = left[i];
    }
    std::lock_guard guard(ring.lock());
    ring.audio().write(startNanoseconds / second * sampleRate, frames, left, right);
  }
  return ringHolder;
}

TEST(ReplayClipWriter, WritesMoviesThatFFmpegReadsBack) {
  if (!haveProbe()) GTEST_SKIP() << "ffprobe reads the clips";
  struct Case {
    const char* name;
    std::uint32_t codecType;
    bool withSound;
    const char* extension;
    const char* videoCodec;
  };
  const Case cases[] = {
      {"H.264 with sound", fourCharacterCode("avc1"), true, "mp4", "h264"},
      {"H.264 without sound", fourCharacterCode("avc1"), false, "mp4", "h264"},
      {"ProRes with sound", fourCharacterCode("apcs"), true, "mov", "prores"},
  };
  testsupport::TemporaryFolder folder("replay-clip");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host timeline is far from zero, as it is in a running show.
    const auto ring = encodedRing(c.codecType, 3, 5000 * second, c.withSound);
    const auto cut = ring->cut(2);
    ASSERT_TRUE(cut);
    EXPECT_EQ(ReplayClipWriter::pathExtension(*cut->formatDescription), c.extension);
    const auto file = folder.path() / (std::string(c.name) + "." + c.extension);
    ReplayClipWriter::write(*cut, file, 128, sampleRate);
    ASSERT_TRUE(std::filesystem::is_regular_file(file));

    EXPECT_NE(probe(file, "-select_streams v -show_entries stream=codec_name")
                  .find(std::string("codec_name=") + c.videoCodec),
              std::string::npos);
    // Every picture of the cut, starting at movie time 0.
    EXPECT_EQ(probe(file, "-count_packets -select_streams v -show_entries stream=nb_read_packets"),
              "nb_read_packets=" + std::to_string(cut->samples.size()) + "\n");
    EXPECT_NEAR(probedSeconds(file, "v", "start_time"), 0.0, 0.001);
    EXPECT_NEAR(probedSeconds(file, "v", "duration"), 2.0, 0.05);
    const std::string audio = probe(file, "-select_streams a -show_entries stream=codec_name");
    if (c.withSound) {
      EXPECT_NE(audio.find("codec_name=aac"), std::string::npos);
      // The sound starts with the pictures and lasts as long, within an AAC packet.
      EXPECT_NEAR(probedSeconds(file, "a", "start_time"), 0.0, 0.025);
      EXPECT_NEAR(probedSeconds(file, "a", "duration"), 2.0, 0.03);
    } else {
      EXPECT_EQ(audio, "");
    }
    // FFmpeg decodes the whole file without an error.
    EXPECT_EQ(testsupport::commandOutput("ffmpeg -v error -i '" + file.string() +
                                         "' -f null - 2>&1 | cat"),
              "");
  }
}

TEST(ReplayClipWriter, CutsSoundIntoChunksOfAtMost1024Frames) {
  ReplayPCMCut cut;
  cut.startFrame = 96'000;
  cut.left.assign(2500, 0.5f);
  cut.right.assign(2500, -0.5f);
  const auto chunks = ReplayClipWriter::audioSamples(cut);
  ASSERT_EQ(chunks.size(), 3u);
  const std::int64_t starts[] = {96'000, 97'024, 98'048};
  const std::size_t frames[] = {1024, 1024, 452};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(chunks[i].startFrame, starts[i]);
    EXPECT_EQ(chunks[i].frameCount, frames[i]);
    EXPECT_EQ(chunks[i].offset, i * 1024);
  }
}

TEST(ReplayClipWriter, AFailedWriteLeavesNoFileBehind) {
  testsupport::TemporaryFolder folder("replay-clip");
  const auto ring = encodedRing(fourCharacterCode("avc1"), 2, 100 * second, true);
  const auto good = ring->cut(2);
  ASSERT_TRUE(good);

  struct Case {
    const char* name;
    ReplayClipCut cut;
    ReplayClipWriterError::Case expected;
    const char* message;
  };
  ReplayClipCut refused = *good;
  // A packet without bytes in the middle is refused by the picture input.
  auto empty = std::make_shared<EncodedVideoPacket>(*refused.samples[5]);
  empty->data.clear();
  refused.samples[5] = empty;
  ReplayClipCut nothing = *good;
  nothing.samples.clear();
  const Case cases[] = {
      {"a refused picture", refused, ReplayClipWriterError::Case::refusedSample,
       "The replay clip's writer refused an already-encoded frame."},
      {"an empty cut", nothing, ReplayClipWriterError::Case::writerUnavailable,
       "The replay clip could not be created (the buffer held nothing)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = folder.path() / "clip.mp4";
    try {
      ReplayClipWriter::write(c.cut, file, 128, sampleRate);
      ADD_FAILURE() << "written";
    } catch (const ReplayClipWriterError& failure) {
      EXPECT_EQ(failure.errorCase(), c.expected);
      EXPECT_EQ(failure.description(), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(file));
  }

  // A folder that is not there: nothing is made, and FFmpeg's reason is the detail.
  try {
    ReplayClipWriter::write(*good, folder.path() / "missing" / "clip.mp4", 128, sampleRate);
    ADD_FAILURE() << "written";
  } catch (const ReplayClipWriterError& failure) {
    EXPECT_EQ(failure.errorCase(), ReplayClipWriterError::Case::writerUnavailable);
    EXPECT_EQ(failure.description(),
              "The replay clip could not be created (No such file or directory).");
  }
}

// A disk that stops taking bytes past `stallAt` until it is released, as a hung mount does.
class StallingDisk : public ReplayClipOutputGate {
 public:
  explicit StallingDisk(std::int64_t stallAt) : stallAt_(stallAt) {}

  void willWrite(std::int64_t position, std::size_t byteCount) override {
    std::unique_lock guard(lock_);
    if (position + static_cast<std::int64_t>(byteCount) <= stallAt_) return;
    stalled_ = true;
    changed_.notify_all();
    changed_.wait(guard, [&] { return released_; });
  }
  void closed() override {
    std::lock_guard guard(lock_);
    closed_ = true;
    changed_.notify_all();
  }

  bool waitUntilStalled(std::chrono::seconds limit) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return stalled_; });
  }
  bool waitUntilClosed(std::chrono::seconds limit) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return closed_; });
  }
  void release() {
    std::lock_guard guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const std::int64_t stallAt_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool stalled_ = false;
  bool released_ = false;
  bool closed_ = false;
};

TEST(ReplayClipWriter, GivesUpOnAStalledDiskAndRemovesTheFileOnceItMovesAgain) {
  testsupport::TemporaryFolder folder("replay-clip");
  const auto ring = encodedRing(fourCharacterCode("avc1"), 4, 100 * second, true);
  const auto cut = ring->cut(4);
  ASSERT_TRUE(cut);
  const auto file = folder.path() / "clip.mp4";
  // Past the header, well before the pictures run out: the disk stops under a feed.
  auto disk = std::make_shared<StallingDisk>(16 * 1024);
  ReplayClipWriteOptions options;
  // Long beside a feed's pauses on a busy machine, short beside the test.
  options.feedTimeout = std::chrono::seconds(2);
  options.outputGate = disk;
  auto writing = std::async(std::launch::async, [&]() -> std::string {
    try {
      ReplayClipWriter::write(*cut, file, 128, sampleRate, options);
      return "written";
    } catch (const ReplayClipWriterError& failure) {
      EXPECT_EQ(failure.errorCase(), ReplayClipWriterError::Case::failed);
      return failure.description();
    }
  });
  ASSERT_TRUE(disk->waitUntilStalled(std::chrono::seconds(60)));

  // The write to the file never returns, and yet the capture hears of the failure.
  if (writing.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    disk->release();
    FAIL() << "the write waited on the stalled disk";
  }
  const std::string message = writing.get();
  EXPECT_TRUE(std::regex_match(
      message, std::regex(R"(The replay clip could not be written \(the writer stopped asking )"
                          R"(for video data after \d+ samples \(status 1, \d+ callbacks\)\)\.)")))
      << message;
  // The disk still holds the write: the file goes once it returns, not before.
  EXPECT_TRUE(std::filesystem::exists(file));
  disk->release();
  ASSERT_TRUE(disk->waitUntilClosed(std::chrono::seconds(60)));
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace replay_clip_writer_test
}  // namespace vorlantic
