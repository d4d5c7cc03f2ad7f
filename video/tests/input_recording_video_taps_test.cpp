#include "video/hub/input_recording_video_taps.h"

#include <gtest/gtest.h>

#include "platform/testing/allocation_counter.h"
#include "video/hub/live_video_frame_store.h"

namespace vorlantic::input_recording_video_taps_test {
namespace {

InputRecordingVideoFrame picture() {
  return InputRecordingVideoFrame::pixelBuffer(*PixelBuffer::make(4, 4));
}

TEST(InputRecordingVideoTaps, NothingAttachedReturnsAtOnceWithoutAllocating) {
  InputRecordingVideoTaps taps;
  const Uuid input = Uuid::random();
  InputRecordingVideoFrame frame = picture();
  EXPECT_NO_ALLOCATION({
    for (int i = 0; i < 1000; ++i) taps.submit(input, frame, i);
  });
  EXPECT_EQ(taps.attachedCount(), 0);
}

TEST(InputRecordingVideoTaps, PicturesReachOnlyTheirInputsQueue) {
  InputRecordingVideoTaps taps;
  const Uuid a = Uuid::random();
  const Uuid b = Uuid::random();
  auto queue = std::make_shared<InputRecordingVideoQueue>();
  taps.attach(a, queue);
  const InputRecordingVideoFrame frame = picture();
  taps.submit(a, frame, 40);
  taps.submit(b, picture(), 80);
  ASSERT_EQ(queue->count(), 1u);
  const auto item = queue->takeOldest();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->presentationNanoseconds, 40);
  EXPECT_EQ(item->frame, frame);
  EXPECT_FALSE(queue->takeOldest());
}

TEST(InputRecordingVideoTaps, ANinthPicturePushesOutTheOldest) {
  InputRecordingVideoQueue queue;
  for (int i = 0; i < 9; ++i) queue.enqueue({picture(), i});
  EXPECT_EQ(queue.count(), 8u);
  EXPECT_EQ(queue.evicted(), 1u);
  EXPECT_EQ(queue.takeOldest()->presentationNanoseconds, 1);
  queue.enqueue({picture(), 9});
  queue.enqueue({picture(), 10});
  EXPECT_EQ(queue.count(), 8u);
  EXPECT_EQ(queue.evicted(), 2u);
  std::int64_t last = 0;
  while (auto item = queue.takeOldest()) last = item->presentationNanoseconds;
  EXPECT_EQ(last, 10);
}

TEST(InputRecordingVideoTaps, DetachingAnotherQueueLeavesTheEntry) {
  InputRecordingVideoTaps taps;
  const Uuid input = Uuid::random();
  auto first = std::make_shared<InputRecordingVideoQueue>();
  auto second = std::make_shared<InputRecordingVideoQueue>();
  taps.attach(input, first);
  taps.attach(input, second);
  taps.detach(input, first);
  EXPECT_EQ(taps.attachedCount(), 1);
  taps.submit(input, picture(), 1);
  EXPECT_EQ(second->count(), 1u);
  EXPECT_EQ(first->count(), 0u);
  taps.detach(input, second);
  EXPECT_EQ(taps.attachedCount(), 0);
}

TEST(InputRecordingVideoTaps, TheHubHoldsOneTapsObject) {
  auto hub = LiveVideoFrameStore::make();
  EXPECT_EQ(&hub->inputRecordingTaps(), hub->sharedInputRecordingTaps().get());
  EXPECT_EQ(hub->inputRecordingTaps().attachedCount(), 0);
}

}  // namespace
}  // namespace vorlantic::input_recording_video_taps_test
