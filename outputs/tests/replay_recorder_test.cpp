#include <gtest/gtest.h>

#include <deque>

#include "audio/engine/program_audio_tap.h"
#include "outputs/replay/program_replay_recorder.h"
#include "platform/testing/allocation_counter.h"
#include "platform/testing/virtual_time.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {
namespace replay_recorder_test {

using namespace std::chrono_literals;

// Gives each frame's packet at once, or a failure, as told; keeps the pictures when told
// to, which leaves the scaler's pool without buffers.
struct Script {
  std::deque<bool> outcomes;  // true: a packet; false: a failure; empty: packets
  bool throws = false;
  bool keepsPictures = false;
  int made = 0;
  bool makingFails = false;
  int encoded = 0;
  std::vector<PixelBuffer> kept;
};

class ScriptedEncoder final : public ReplayVideoEncoder {
 public:
  explicit ScriptedEncoder(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  void encode(const PixelBuffer& picture, const MediaSampleTiming& timing,
              H264ProgramEncoder::Handler handler) override {
    script_->encoded += 1;
    if (script_->keepsPictures) script_->kept.push_back(picture);
    if (script_->throws) throw ProgramVideoEncoderError(ProgramVideoEncoderError::EncodeFailed{-1});
    bool succeeds = true;
    if (!script_->outcomes.empty()) {
      succeeds = script_->outcomes.front();
      script_->outcomes.pop_front();
    }
    if (!succeeds) {
      handler(ProgramVideoEncoderError(ProgramVideoEncoderError::EncodeFailed{-2}));
      return;
    }
    EncodedVideoPacket packet;
    packet.data.assign(50, 1);
    packet.presentationTime =
        MediaTime{timing.presentationTime.nanoseconds(), 1'000'000'000, MediaTime::valid, 0};
    packet.decodeTime = packet.presentationTime;
    packet.duration = MediaTime{timing.duration.nanoseconds(), 1'000'000'000, MediaTime::valid, 0};
    packet.isKeyframe = frame_++ % 5 == 0;
    if (packet.isKeyframe) packet.parameterSets = std::vector<std::uint8_t>{1};
    handler(std::move(packet));
  }
  void completeFrames() override {}

 private:
  std::shared_ptr<Script> script_;
  int frame_ = 0;
};

struct ReplayRecorder : ::testing::Test {
  VirtualTimeEnvironment time;
  std::shared_ptr<ProgramOutputTap> videoTap = std::make_shared<ProgramOutputTap>();
  std::shared_ptr<ProgramAudioTap> audioTap = std::make_shared<ProgramAudioTap>();
  std::shared_ptr<Script> script = std::make_shared<Script>();
  PixelBuffer program = *PixelBuffer::make(64, 36);
  std::uint64_t sequence = 0;

  ReplayRecorder() { program.publish(); }

  std::shared_ptr<ProgramReplayRecorder> recorder(std::int64_t sampleRate = 48000) {
    ProgramVideoEncoderSettings settings;
    settings.width = 32;
    settings.height = 18;
    settings.frameRate = FrameRate{25, 1};
    auto made = ProgramReplayRecorder::make(
        30, 1 << 30, sampleRate, settings, videoTap, audioTap,
        [script =
             script](const ProgramVideoEncoderSettings&) -> std::unique_ptr<ReplayVideoEncoder> {
          script->made += 1;
          if (script->makingFails)
            throw ProgramVideoEncoderError(ProgramVideoEncoderError::SessionUnavailable{-3});
          return std::make_unique<ScriptedEncoder>(script);
        });
    return made;
  }
  // One Program frame, then one tick of the recorder.
  void frame() {
    MediaSampleTiming timing;
    timing.presentationTime = MediaTimestamp(static_cast<std::int64_t>(sequence) * 40'000'000);
    timing.duration = MediaDuration(40'000'000);
    timing.sequenceNumber = sequence++;
    videoTap->publish(program, timing);
    time.fastForwardBy(5ms);
  }
};

TEST_F(ReplayRecorder, RebuildsItsEncoderAfterTwelveFailuresInARow) {
  auto made = recorder();
  made->start();
  for (int i = 0; i < 10; ++i) frame();  // two groups in the ring
  EXPECT_EQ(made->statistics().segmentCount, 2);

  // Eleven failures, then a packet: the count starts over.
  script->outcomes.assign(11, false);
  script->outcomes.push_back(true);
  for (int i = 0; i < 12; ++i) frame();
  EXPECT_EQ(script->made, 1);
  EXPECT_EQ(made->statistics().encodeFailureCount, 11u);

  // A twelfth in a row: a new encoder, an empty ring.
  script->outcomes.assign(12, false);
  for (int i = 0; i < 12; ++i) frame();
  const auto statistics = made->statistics();
  EXPECT_EQ(script->made, 2);
  EXPECT_EQ(statistics.resetCount, 1u);
  EXPECT_EQ(statistics.encodeFailureCount, 23u);
  EXPECT_EQ(statistics.segmentCount, 0);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(made->statistics().segmentCount, 1) << "the new encoder fills the ring again";
  made->stop();
  time.runUntilIdle();
}

TEST_F(ReplayRecorder, CountsAFailedScaleButDoesNotRebuildForIt) {
  auto made = recorder();
  script->keepsPictures = true;  // the scaler's pool runs dry
  made->start();
  for (int i = 0; i < 30; ++i) frame();
  const auto statistics = made->statistics();
  EXPECT_EQ(script->encoded, 16);
  EXPECT_EQ(statistics.encodeFailureCount, 14u);
  EXPECT_EQ(statistics.resetCount, 0u);
  EXPECT_EQ(script->made, 1);
  made->stop();
  time.runUntilIdle();
}

TEST_F(ReplayRecorder, WithoutAnEncoderEachTickDropsOneFrame) {
  auto made = recorder();
  script->throws = true;
  script->makingFails = true;
  made->start();
  for (int i = 0; i < 12; ++i) frame();
  EXPECT_EQ(script->made, 2);  // the rebuild failed
  const auto failures = made->statistics().encodeFailureCount;
  // Two frames wait; one tick takes exactly one of them and encodes nothing.
  for (int i = 0; i < 2; ++i) {
    MediaSampleTiming timing;
    timing.presentationTime = MediaTimestamp(static_cast<std::int64_t>(sequence) * 40'000'000);
    timing.duration = MediaDuration(40'000'000);
    timing.sequenceNumber = sequence++;
    videoTap->publish(program, timing);
  }
  EXPECT_EQ(made->videoQueue()->waitingCount(), 2u);
  time.fastForwardBy(5ms);
  EXPECT_EQ(made->videoQueue()->waitingCount(), 1u);
  EXPECT_EQ(made->statistics().encodeFailureCount, failures);
  made->stop();
  time.runUntilIdle();
}

TEST_F(ReplayRecorder, StopsTakingFramesOnceStopped) {
  auto made = recorder();
  made->start();
  for (int i = 0; i < 5; ++i) frame();
  made->stop();
  time.runUntilIdle();
  const int encoded = script->encoded;
  EXPECT_EQ(videoTap->attachedQueueCount(), 0);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(script->encoded, encoded);
}

TEST_F(ReplayRecorder, CopiesSoundIntoTheRingWithoutAllocating) {
  {
    auto slow = recorder(50);
    EXPECT_EQ(slow->audioBlockFrames(), 1);
  }
  auto made = recorder();
  ASSERT_EQ(made->audioBlockFrames(), 480);
  ProgramAudioQueueList queues;
  audioTap->queues(AudioMix::master, queues);
  ASSERT_EQ(queues.size(), 1u);
  std::vector<float> left(480, 0.5f), right(480, -0.5f);
  for (int block = 0; block < 10; ++block)
    ProgramAudioTap::write(queues, left, right, 48000 + block * 480, false);
  EXPECT_NO_ALLOCATION(made->drainAudio());
  const auto& ring = made->ring();
  std::lock_guard guard(ring->lock());
  EXPECT_EQ(ring->audio().oldestFrame(), 48000);
  EXPECT_EQ(ring->audio().newestFrame(), 48000 + 4800);
  queues.clear();
}

}  // namespace replay_recorder_test
}  // namespace vorlantic
