#include "audio/engine/live/input_recording_audio_taps.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/live/live_audio_worker.h"
#include "platform/serial_queue.h"
#include "platform/testing/allocation_counter.h"

namespace vorlantic::input_recording_audio_taps_test {
namespace {

TEST(InputRecordingAudioTaps, NothingAttachedAnswersNothingWithoutAllocating) {
  InputRecordingAudioTaps taps;
  const Uuid input = Uuid::random();
  std::optional<InputRecordingAudioTaps::Handler> handler;
  EXPECT_NO_ALLOCATION({
    for (int i = 0; i < 1000; ++i) handler = taps.handler(input, MediaTimestamp(1'000), 48000);
  });
  EXPECT_FALSE(handler);
  EXPECT_EQ(taps.attachedCount(), 0);
}

TEST(InputRecordingAudioTaps, StartFrameOfAPresentationTime) {
  struct Case {
    std::int64_t nanoseconds;
    std::int64_t rate;
    std::int64_t frame;
  };
  for (const Case& c : std::vector<Case>{{1'500'000'000, 48000, 72000},
                                         {0, 48000, 0},
                                         {20'833, 48000, 0},
                                         {20'834, 48000, 1},
                                         {3'000'000'001, 44100, 132300}})
    EXPECT_EQ(InputRecordingAudioTaps::startFrame(MediaTimestamp(c.nanoseconds), c.rate), c.frame)
        << c.nanoseconds << " ns at " << c.rate;
}

TEST(InputRecordingAudioTaps, ALongBlockBecomesQueueSizedBlocksCutToTheShorterPlane) {
  InputRecordingAudioTaps taps;
  const Uuid input = Uuid::random();
  auto queue = std::make_shared<ProgramAudioQueue>(1024, 8);
  taps.attach(input, queue);
  const auto handler = taps.handler(input, MediaTimestamp(1'500'000'000), 48000);
  ASSERT_TRUE(handler);
  std::vector<float> left(2048), right(2100);
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = static_cast<float>(i);
  for (std::size_t i = 0; i < right.size(); ++i) right[i] = -static_cast<float>(i);
  (*handler)(left, right);

  std::vector<float> l(1024), r(1024);
  const auto first = queue->dequeue(l, r);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->startFrame, 72000);
  EXPECT_EQ(first->frameCount, 1024);
  EXPECT_FALSE(first->isDiscontinuous);
  const auto second = queue->dequeue(l, r);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->startFrame, 72000 + 1024);
  EXPECT_EQ(second->frameCount, 1024);
  EXPECT_EQ(l[0], 1024.0f);
  EXPECT_EQ(r[1023], -2047.0f);
  EXPECT_FALSE(queue->dequeue(l, r));
  EXPECT_EQ(queue->submittedBlocks(), 2u);
}

TEST(InputRecordingAudioTaps, AFullQueueRefusesAndCountsEachBlock) {
  auto queue = std::make_shared<ProgramAudioQueue>(100, 2);
  std::vector<float> planes(450, 0.25f);
  InputRecordingAudioTaps::submit(planes, planes, 0, *queue);
  EXPECT_EQ(queue->submittedBlocks(), 2u);
  EXPECT_EQ(queue->refusedBlocks(), 3u);
}

TEST(InputRecordingAudioTaps, DetachingAnotherQueueLeavesTheEntry) {
  InputRecordingAudioTaps taps;
  const Uuid input = Uuid::random();
  auto first = std::make_shared<ProgramAudioQueue>(16, 4);
  auto second = std::make_shared<ProgramAudioQueue>(16, 4);
  taps.attach(input, first);
  taps.attach(input, second);  // replaces
  EXPECT_EQ(taps.attachedCount(), 1);
  taps.detach(input, first);
  EXPECT_EQ(taps.attachedCount(), 1);
  ASSERT_TRUE(taps.handler(input, MediaTimestamp(0), 48000));
  EXPECT_EQ(taps.handler(input, MediaTimestamp(0), 48000)->queue, second);
  taps.detach(input, second);
  EXPECT_EQ(taps.attachedCount(), 0);
  EXPECT_FALSE(taps.handler(input, MediaTimestamp(0), 48000));
}

TEST(InputRecordingAudioTaps, HandlersAndSubmittingAllocateNothing) {
  InputRecordingAudioTaps taps;
  const Uuid input = Uuid::random();
  const Uuid other = Uuid::random();
  auto queue = std::make_shared<ProgramAudioQueue>(480, 4);
  taps.attach(input, queue);
  std::vector<float> left(480, 0.5f), right(480, -0.5f);
  std::vector<float> l(480), r(480);
  EXPECT_NO_ALLOCATION({
    for (int i = 0; i < 2000; ++i) {
      const auto handler = taps.handler(input, MediaTimestamp(i * 10'000'000LL), 48000);
      if (handler) (*handler)(left, right);
      (void)taps.handler(other, MediaTimestamp(0), 48000);
      (void)queue->dequeue(l, r);
    }
  });
  EXPECT_EQ(queue->submittedBlocks(), 2000u);
}

// The worker hands each strip's sound at the show rate to the queue attached for it.
TEST(InputRecordingAudioTaps, TheLiveAudioWorkerFeedsTheAttachedQueue) {
  constexpr std::int64_t rate = 48000;
  SerialQueue release{"fi.quolbaxen.Vorlantic.test-release"};
  auto taps = std::make_shared<InputRecordingAudioTaps>();
  auto sync = std::make_shared<InputRecordingAudioTaps>();
  const Uuid input = Uuid::random();
  auto queue = std::make_shared<ProgramAudioQueue>(1024, 16);
  auto syncQueue = std::make_shared<ProgramAudioQueue>(1024, 16);
  taps->attach(input, queue);
  sync->attach(input, syncQueue);
  LiveAudioWorker::Options options;
  options.releaseQueue = &release;
  options.startsRenderTimer = false;
  options.laneCount = 1;
  auto worker = LiveAudioWorker::create(nullptr, rate, AudioResamplingQuality{}, 2400, nullptr,
                                        nullptr, nullptr, taps, sync, nullptr, options);
  LiveAudioControlState state = LiveAudioControlState::initial();
  state.inputs[input] = InputAudioSettings::default_();
  worker->update(state);

  auto samples = std::make_shared<std::vector<float>>(960, 0.25f);
  PlanarFloat32AudioBlock block;
  block.descriptor.sourceID = input;
  block.descriptor.streamKind = MediaStreamKind::audio;
  block.sampleRate = rate;
  block.channelCount = 2;
  block.sampleCount = 480;
  block.channelStrideBytes = 480 * sizeof(float);
  block.data = samples->data();
  block.storage = samples;
  worker->submit(block, MediaTimestamp(2'000'000'000), std::nullopt);
  worker->sync([] {});
  worker->sync([&] { ASSERT_TRUE(worker->quiesceLanes(std::chrono::seconds(10))); });

  for (const auto& q : {queue, syncQueue}) {
    std::vector<float> l(1024), r(1024);
    const auto header = q->dequeue(l, r);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->startFrame, 96000);
    EXPECT_EQ(header->frameCount, 480);
    EXPECT_FLOAT_EQ(l[100], 0.25f);
    EXPECT_FLOAT_EQ(r[479], 0.25f);
  }
  worker->sync([&] { worker->quiesceLanes(std::chrono::seconds(10)); });
  worker.reset();
  release.sync([] {});
}

}  // namespace
}  // namespace vorlantic::input_recording_audio_taps_test
