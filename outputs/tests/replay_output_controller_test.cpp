#include <gtest/gtest.h>

#include "audio/engine/program_audio_tap.h"
#include "model/journal/show_journal.h"
#include "model/show/show.h"
#include "outputs/replay/replay_output_controller.h"
#include "outputs/tests/peers.h"
#include "platform/main_queue.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/virtual_time.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {
namespace replay_output_controller_test {

using namespace std::chrono_literals;
constexpr std::int64_t second = 1'000'000'000;

// Packets of a few bytes at once, a keyframe every 10 frames; ProRes needs no record.
class Passthrough final : public ReplayVideoEncoder {
 public:
  void encode(const PixelBuffer&, const MediaSampleTiming& timing,
              H264ProgramEncoder::Handler handler) override {
    EncodedVideoPacket packet;
    packet.data.assign(64, 7);
    packet.presentationTime =
        MediaTime{timing.presentationTime.nanoseconds(), 1'000'000'000, MediaTime::valid, 0};
    packet.decodeTime = packet.presentationTime;
    packet.duration = MediaTime{timing.duration.nanoseconds(), 1'000'000'000, MediaTime::valid, 0};
    packet.isKeyframe = frame_++ % 10 == 0;
    handler(std::move(packet));
  }
  void completeFrames() override {}

 private:
  int frame_ = 0;
};

std::vector<std::string> journalLines() {
  std::vector<std::string> lines;
  for (const JournalLine& line : ShowJournal::shared().buffer().drain().lines)
    lines.push_back(line.text);
  return lines;
}

const std::string restarted =
    "Replay buffer restarted: its recording settings changed; it was emptied";

Show replayShow() {
  Show show = Show::new_(Uuid::random());
  show.video.width = 64;
  show.video.height = 36;
  show.video.frameRate = FrameRate{10, 1};
  show.replay.ringDurationSeconds = 10;
  show.replay.codec = ReplayVideoCodec::proRes422LT;
  ShowInput replay;
  replay.id = Uuid::random();
  replay.name = "Replay";
  replay.source = ReplayInputSettings{};
  show.inputs.push_back(replay);
  return show;
}

struct ReplayOutput : ::testing::Test {
  VirtualTimeEnvironment time;
  std::shared_ptr<ProgramOutputTap> videoTap = std::make_shared<ProgramOutputTap>();
  std::shared_ptr<ProgramAudioTap> audioTap = std::make_shared<ProgramAudioTap>();
  int encodersMade = 0;
  std::shared_ptr<ReplayOutputController> controller = std::make_shared<ReplayOutputController>(
      videoTap, audioTap,
      [this](const ProgramVideoEncoderSettings& settings) -> std::unique_ptr<ReplayVideoEncoder> {
        ++encodersMade;
        if (settings.width > 4096)
          throw ProgramVideoEncoderError(
              ProgramVideoEncoderError::UnsupportedResolution{settings.width, settings.height});
        return std::make_unique<Passthrough>();
      });
  PixelBuffer program = *PixelBuffer::make(64, 36);
  std::int64_t nextFrame = 0;

  ReplayOutput() {
    program.publish();
    journalLines();
  }
  ~ReplayOutput() override {
    controller->stop();
    controller->waitForStops();
    time.runUntilIdle();
  }
  // Program at 10 frames a second, on the host timeline from 1000 s.
  void frames(int count) {
    for (int i = 0; i < count; ++i, ++nextFrame) {
      MediaSampleTiming timing;
      timing.presentationTime = MediaTimestamp(1000 * second + nextFrame * second / 10);
      timing.duration = MediaDuration(second / 10);
      timing.sequenceNumber = static_cast<std::uint64_t>(nextFrame);
      videoTap->publish(program, timing);
      time.fastForwardBy(5ms);
    }
  }
  ReplayCaptureResult capture(std::int64_t seconds, const std::filesystem::path& folder) {
    std::optional<ReplayCaptureResult> result;
    controller->capture(seconds, ReplayBucketDefinition::defaultBucketID(), Uuid::random(),
                        folder.string(), std::nullopt, 128, 48000,
                        [&](ReplayCaptureResult got) { result = std::move(got); });
    // The write runs on queues of their own; the environment waits until they are idle.
    time.runUntilIdle();
    EXPECT_TRUE(result.has_value());
    return result.value_or(ReplayCaptureFailure{"no answer"});
  }
};

TEST(ReplayOutputBudget, FollowsTheCodecsBitrateWithAFloorAndACap) {
  struct Case {
    const char* name;
    ReplayVideoCodec codec;
    std::int64_t seconds, kilobits, width, height, fps;
    std::int64_t budget;
  };
  const Case cases[] = {
      {"H.264, 60 s at 6000 kbit/s", ReplayVideoCodec::h264, 60, 6000, 1920, 1080, 50, 67'500'000},
      {"H.264 below the floor", ReplayVideoCodec::h264, 10, 200, 1920, 1080, 50, 1'048'576},
      {"ProRes LT over its cap", ReplayVideoCodec::proRes422LT, 3600, 0, 3840, 2160, 60,
       2'147'483'648},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplayRingConfiguration configuration;
    configuration.ringDurationSeconds = c.seconds;
    configuration.codec = c.codec;
    configuration.encoding.bitrateKilobitsPerSecond = c.kilobits;
    configuration.video.width = c.width;
    configuration.video.height = c.height;
    configuration.video.frameRate = FrameRate{c.fps, 1};
    EXPECT_EQ(ReplayOutputController::byteBudget(configuration), c.budget);
  }
}

TEST_F(ReplayOutput, RestartsOnlyForItsRecordingSettings) {
  Show show = replayShow();
  controller->synchronize(show, 48000);
  controller->synchronize(show, 48000);
  EXPECT_EQ(encodersMade, 1);
  EXPECT_TRUE(journalLines().empty());
  EXPECT_EQ(controller->health().get(), ReplayRingHealth{ReplayRingHealth::Filling{0}});

  struct Change {
    const char* name;
    std::function<void(Show&, std::int64_t&)> apply;
    bool restarts;
  };
  const Change changes[] = {
      {"the capture length", [](Show& s, std::int64_t&) { s.replay.captureSeconds = 20; }, false},
      {"the buckets",
       [](Show& s, std::int64_t&) {
         s.replay.buckets.push_back({Uuid::random(), "B"});
       },
       false},
      {"the codec", [](Show& s, std::int64_t&) { s.replay.codec = ReplayVideoCodec::h264; }, true},
      {"the bitrate", [](Show& s, std::int64_t&) { s.replay.video.bitrateKilobitsPerSecond = 900; },
       true},
      {"the keyframe interval",
       [](Show& s, std::int64_t&) { s.replay.video.keyframeIntervalSeconds = 2; }, true},
      {"the canvas size", [](Show& s, std::int64_t&) { s.video.width = 128; }, true},
      {"the frame rate",
       [](Show& s, std::int64_t&) {
         s.video.frameRate = FrameRate{25, 1};
       },
       true},
      {"the ring duration", [](Show& s, std::int64_t&) { s.replay.ringDurationSeconds = 20; },
       true},
      {"the sample rate", [](Show&, std::int64_t& rate) { rate = 44100; }, true},
  };
  std::int64_t rate = 48000;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const int before = encodersMade;
    change.apply(show, rate);
    controller->synchronize(show, rate);
    EXPECT_EQ(encodersMade - before, change.restarts ? 1 : 0);
    const auto lines = journalLines();
    EXPECT_EQ(lines,
              change.restarts ? std::vector<std::string>{restarted} : std::vector<std::string>{});
  }

  // Without its replay input the buffer goes.
  frames(20);
  show.inputs.clear();
  controller->synchronize(show, rate);
  EXPECT_EQ(controller->health().get(), ReplayRingHealth{ReplayRingHealth::Absent{}});
  EXPECT_EQ(controller->statistics(), ProgramReplayRingStatistics{});
  EXPECT_FALSE(controller->isRunning());
  controller->waitForStops();
  time.runUntilIdle();
  EXPECT_EQ(videoTap->attachedQueueCount(), 0);
}

TEST_F(ReplayOutput, AFailedStartShowsItsReasonAndIsRetriedAtTheNextChange) {
  Show show = replayShow();
  show.replay.video.width = 8192;
  controller->synchronize(show, 48000);
  const auto health = controller->health().get();
  ASSERT_TRUE(std::holds_alternative<ReplayRingHealth::Failed>(health.value));
  EXPECT_EQ(std::get<ReplayRingHealth::Failed>(health.value).text,
            ProgramVideoEncoderError(ProgramVideoEncoderError::UnsupportedResolution{8192, 36})
                .description());
  EXPECT_FALSE(controller->isRunning());
  show.replay.video.width.reset();
  controller->synchronize(show, 48000);
  EXPECT_TRUE(controller->isRunning());
  EXPECT_TRUE(journalLines().empty()) << "no restart line after a failed start";
}

TEST_F(ReplayOutput, TurnsReadyOneSecondShortOfItsDuration) {
  controller->synchronize(replayShow(), 48000);
  frames(50);  // 5 s
  time.fastForwardBy(500ms);
  EXPECT_EQ(controller->health().get(), ReplayRingHealth{ReplayRingHealth::Filling{5}});
  frames(40);  // 9 s
  time.fastForwardBy(500ms);
  EXPECT_EQ(controller->health().get(), ReplayRingHealth{ReplayRingHealth::Ready{9}});
  EXPECT_EQ(controller->statistics().segmentCount, 9);
}

TEST_F(ReplayOutput, ShowsLossOnlyForThePollInWhichItGrew) {
  controller->synchronize(replayShow(), 48000);
  frames(10);
  time.fastForwardBy(500ms);
  EXPECT_FALSE(controller->isLosingContent().get());
  // Five frames before the next drain: its queue of two lets three go.
  for (int i = 0; i < 5; ++i, ++nextFrame) {
    MediaSampleTiming timing;
    timing.presentationTime = MediaTimestamp(1000 * second + nextFrame * second / 10);
    timing.duration = MediaDuration(second / 10);
    timing.sequenceNumber = static_cast<std::uint64_t>(nextFrame);
    videoTap->publish(program, timing);
  }
  time.fastForwardBy(500ms);
  EXPECT_TRUE(controller->isLosingContent().get());
  EXPECT_EQ(controller->statistics().evictedFrameCount, 3u);
  time.fastForwardBy(500ms);
  EXPECT_FALSE(controller->isLosingContent().get());
  EXPECT_TRUE(controller->isRunning()) << "losing content never stops the buffer";
}

TEST_F(ReplayOutput, CapturesTheLastSecondsIntoANamedClip) {
  testsupport::TemporaryFolder folder("replay-capture");
  controller->synchronize(replayShow(), 48000);
  // Nothing recorded yet.
  const auto empty = capture(10, folder.path());
  ASSERT_TRUE(std::holds_alternative<ReplayCaptureFailure>(empty));
  EXPECT_EQ(std::get<ReplayCaptureFailure>(empty).description,
            "The replay buffer has not recorded anything yet.");

  frames(40);  // 4 s
  const auto result = capture(10, folder.path() / "deeper");
  ASSERT_TRUE(std::holds_alternative<ReplayClip>(result))
      << std::get<ReplayCaptureFailure>(result).description;
  const auto& clip = std::get<ReplayClip>(result);
  EXPECT_NEAR(clip.durationSeconds, 4, 1e-9);
  EXPECT_NEAR(clip.shortfallSeconds, 6, 1e-9);
  EXPECT_EQ(clip.bucketID, ReplayBucketDefinition::defaultBucketID());
  EXPECT_EQ(clip.url.extension(), ".mov");
  EXPECT_EQ(clip.url.filename().string().substr(20),
            "10s " + clip.id.string().substr(0, 8) + ".mov");
  EXPECT_EQ(clip.url.parent_path().parent_path(), folder.path() / "deeper");
  EXPECT_EQ(clip.byteCount, static_cast<std::int64_t>(std::filesystem::file_size(clip.url)));
  EXPECT_FALSE(clip.trimStartSeconds || clip.trimEndSeconds);
}

TEST(ReplayOutputFileName, NamesTheTimeTheLengthAndTheClip) {
  setenv("TZ", "UTC", 1);
  tzset();
  const Date at = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{14} +
                  std::chrono::minutes{5} + std::chrono::seconds{9};
  const auto id = *Uuid::parse("3F2A9C1B-0000-4000-8000-000000000000");
  EXPECT_EQ(ReplayOutputController::fileName(at, 10, id, "mp4"),
            "2025-03-01 14-05-09 10s 3F2A9C1B.mp4");
  EXPECT_NE(ReplayOutputController::fileName(at, 10, Uuid::random(), "mp4"),
            ReplayOutputController::fileName(at, 10, Uuid::random(), "mp4"));
  unsetenv("TZ");
  tzset();
}

}  // namespace replay_output_controller_test
}  // namespace vorlantic
