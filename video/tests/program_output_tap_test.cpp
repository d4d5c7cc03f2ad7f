#include "video/program/program_output_tap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/testing/allocation_counter.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic {
namespace {

using picturetesting::Bgra;
using picturetesting::pixel;
using picturetesting::solid;

MediaSampleTiming timing(std::uint64_t sequence) {
  return {MediaTimestamp(static_cast<std::int64_t>(sequence) * 20'000'000),
          MediaDuration(20'000'000), sequence};
}

TEST(ProgramOutputTap, QueuesKeepTheirNewestFramesAndShareOneBuffer) {
  ProgramOutputTap tap;
  const PixelBuffer texture = solid(8, 4, {1, 2, 3, 255});
  EXPECT_EQ(tap.attach(0).queue->depth(), 1);
  EXPECT_EQ(tap.attach(1).queue->depth(), 1);
  const auto three = tap.attach(3);
  for (std::uint64_t i = 1; i <= 5; ++i) tap.publish(texture, timing(i));
  EXPECT_EQ(three.queue->counters(), (ProgramVideoQueueStatistics{5, 2}));
  const auto first = three.queue->dequeue();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->timing.sequenceNumber, 3u);
  EXPECT_TRUE(first->pixelBuffer.isPublished());
  EXPECT_EQ(first->pixelBuffer.colorTags(), PixelColorTags::bt709());
  EXPECT_EQ(pixel(first->pixelBuffer, 7, 3), (Bgra{1, 2, 3, 255}));
  EXPECT_EQ(tap.counters().deliveredFrameCount, 5u);
}

TEST(ProgramOutputTap, SizesItsPoolForWhatCanBeAliveAtOnce) {
  ProgramOutputTap tap;
  const PixelBuffer texture = solid(8, 4, {0, 0, 0, 255});
  tap.publish(texture, timing(1));
  EXPECT_FALSE(tap.poolCapacity());  // nothing attached, nothing counted
  EXPECT_EQ(tap.counters(), ProgramOutputTapStatistics{});
  const auto a = tap.attach(3);
  tap.publish(texture, timing(2));
  EXPECT_EQ(tap.poolCapacity(), 7);
  const auto b = tap.attach(2);
  a.queue->setHeldAfterDequeue(5);
  tap.publish(texture, timing(3));
  EXPECT_EQ(tap.poolCapacity(), 14);
  a.queue->setHeldAfterDequeue(-3);
  EXPECT_EQ(a.queue->heldAfterDequeue(), 0);
  tap.detach(a.id);
  tap.detach(b.id);
  tap.detach(Uuid::random());
  tap.idle();
  EXPECT_FALSE(tap.poolCapacity());
}

TEST(ProgramOutputTap, CountsARefusedBufferAndFollowsASizeChange) {
  ProgramOutputTap tap;
  const auto sink = tap.attach(1);  // a pool of 6
  const PixelBuffer texture = solid(8, 4, {0, 0, 0, 255});
  std::vector<ProgramVideoFrame> held;
  for (std::uint64_t i = 1; i <= 6; ++i) {
    tap.publish(texture, timing(i));
    held.push_back(*sink.queue->dequeue());  // a consumer holding more than it said
  }
  tap.publish(texture, timing(7));
  EXPECT_EQ(tap.counters().unavailableBufferCount, 1u);
  EXPECT_FALSE(sink.queue->dequeue());
  const PixelBuffer larger = solid(16, 8, {0, 0, 0, 255});
  tap.publish(larger, timing(8));
  const auto frame = sink.queue->dequeue();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->pixelBuffer.width(), 16);
  EXPECT_EQ(held.front().pixelBuffer.width(), 8);  // the old pool's buffers stay valid
}

TEST(ProgramTextureCopier, RefusesAnotherSize) {
  ProgramTextureCopier copier;
  const PixelBuffer texture = solid(8, 4, {9, 9, 9, 255});
  PixelBuffer small = *PixelBuffer::make(4, 4);
  EXPECT_FALSE(copier.copy(texture, small));
  PixelBuffer right = *PixelBuffer::make(8, 4);
  EXPECT_TRUE(copier.copy(texture, right));
  EXPECT_TRUE(picturetesting::samePixels(texture, right));
}

TEST(ProgramOutputTap, PublishingAllocatesNothingOnceWarm) {
  ProgramOutputTap tap;
  const auto a = tap.attach(3);
  const auto b = tap.attach(2);
  const PixelBuffer texture = solid(64, 36, {0, 0, 0, 255});
  for (std::uint64_t i = 0; i < 20; ++i) tap.publish(texture, timing(i));
  AllocationCounter counter;
  for (std::uint64_t i = 20; i < 500; ++i) {
    tap.publish(texture, timing(i));
    while (a.queue->dequeue()) {
    }
    if (i % 3 == 0)
      while (b.queue->dequeue()) {
      }
  }
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(tap.counters().unavailableBufferCount, 0u);
}

TEST(ProgramFrameScaler, TurnsPortraitPicturesClockwiseFirst) {
  // Left half red, right half blue.
  PixelBuffer frame = solid(64, 36, {0, 0, 255, 255});
  for (int r = 0; r < 36; ++r)
    for (int c = 32; c < 64; ++c) {
      std::uint8_t* p = frame.mutableRow(r) + c * 4;
      p[0] = 255;
      p[2] = 0;
    }
  frame.publish();
  ProgramFrameScaler rotated(36, 64, StreamPicture::portraitRotated);
  const auto turned = rotated.scaled(frame);
  ASSERT_TRUE(turned);
  // Clockwise: the left half goes to the top.
  EXPECT_EQ(pixel(*turned, 18, 2), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(pixel(*turned, 18, 61), (Bgra{255, 0, 0, 255}));
  ProgramFrameScaler cropped(18, 32, StreamPicture::portraitCropped);
  const auto trimmed = cropped.scaled(frame);
  ASSERT_TRUE(trimmed);
  // Filled from the centre: red on the left, blue on the right, no bars.
  EXPECT_EQ(pixel(*trimmed, 0, 0), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(pixel(*trimmed, 17, 31), (Bgra{255, 0, 0, 255}));
  ProgramFrameScaler fitted(18, 32, StreamPicture::portraitFitted);
  const auto boxed = fitted.scaled(frame);
  ASSERT_TRUE(boxed);
  EXPECT_EQ(pixel(*boxed, 9, 0), (Bgra{0, 0, 0, 255}));
  ProgramFrameScaler landscape(32, 18, StreamPicture::landscape);
  const auto smaller = landscape.scaled(frame);
  ASSERT_TRUE(smaller);
  EXPECT_EQ(pixel(*smaller, 0, 0), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(smaller->colorTags(), PixelColorTags::bt709());
}

TEST(ProgramFrameSchedule, MapsTimeToFramesAndBack) {
  const ProgramFrameSchedule fifty{{50, 1}};
  EXPECT_EQ(fifty.frameIndex(-5'000'000), 0);
  EXPECT_EQ(fifty.frameIndex(10'000'000), 1);
  EXPECT_EQ(fifty.frameIndex(29'000'000), 1);
  EXPECT_EQ(fifty.frameIndex(std::numeric_limits<std::int64_t>::max()),
            static_cast<std::int64_t>(std::round(9223372036854775807.0 * 50 / 1e9)));
  const ProgramFrameSchedule tiny{{std::numeric_limits<std::int64_t>::max(), 1}};
  EXPECT_EQ(tiny.frameIndex(std::numeric_limits<std::int64_t>::max()),
            std::numeric_limits<std::int64_t>::max());  // held, not undefined
  EXPECT_EQ(fifty.presentationTime(50, MediaTimestamp(7)).nanoseconds(), 1'000'000'007);
  const ProgramFrameSchedule ntsc{{30000, 1001}};
  EXPECT_EQ(ntsc.presentationTime(3, MediaTimestamp(0)).nanoseconds(), 100'100'000);
  try {
    fifty.presentationTime(-1, MediaTimestamp(0));
    ADD_FAILURE();
  } catch (const ProgramFrameScheduleError& error) {
    EXPECT_EQ(error.value(),
              ProgramFrameScheduleError::Case(ProgramFrameScheduleError::NegativeFrameIndex{-1}));
  }
}

TEST(ProgramFrameSchedule, RunsPastEightyFiveHoursAt30000Over1001) {
  // index × 1001 × 10^9 leaves 64 bits beyond frame 9,214,157; the time itself does not.
  const ProgramFrameSchedule ntsc{{30000, 1001}};
  const ProgramFrameSchedule sixty{{60000, 1001}};
  EXPECT_NO_THROW(ntsc.presentationTime(9'214'157, MediaTimestamp(0)));
  // Multiples of 6 have exact times: index ÷ 3 × 100,100,000 and index ÷ 6 × 100,100,000.
  for (const std::int64_t index : {9'214'158LL, 20'000'004LL, 999'999'996LL}) {
    EXPECT_EQ(ntsc.presentationTime(index, MediaTimestamp(0)).nanoseconds(),
              index / 3 * 100'100'000)
        << index;
    EXPECT_EQ(sixty.presentationTime(index, MediaTimestamp(0)).nanoseconds(),
              index / 6 * 100'100'000)
        << index;
  }
  // Only a time beyond 64 bits fails.
  EXPECT_THROW(ntsc.presentationTime(std::numeric_limits<std::int64_t>::max(), MediaTimestamp(0)),
               ProgramFrameScheduleError);
  EXPECT_THROW(ntsc.presentationTime(1'000'000'000,
                                     MediaTimestamp(std::numeric_limits<std::int64_t>::max() - 10)),
               MediaTimingError);
}

}  // namespace
}  // namespace vorlantic
