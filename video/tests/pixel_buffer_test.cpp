#include "video/image/pixel_buffer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/testing/allocation_counter.h"

namespace vorlantic {
namespace {

TEST(PixelBuffer, RowsAreAlignedAndTheBufferStartsTransparent) {
  const auto buffer = PixelBuffer::make(33, 3);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->bytesPerRow(), 192u);  // 132 bytes rounded up to 64
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->data()) % 64, 0u);
  EXPECT_EQ(buffer->row(2)[32 * 4 + 3], 0);
  EXPECT_EQ(buffer->colorTags(), PixelColorTags::bt709());
  EXPECT_EQ(buffer->colorTags().primaries, 1);
}

TEST(PixelBuffer, RefusesSizesItCannotHold) {
  EXPECT_FALSE(PixelBuffer::make(0, 10));
  EXPECT_FALSE(PixelBuffer::make(10, -1));
  EXPECT_FALSE(PixelBuffer::make(std::numeric_limits<std::int64_t>::max(), 2));
  EXPECT_FALSE(PixelBuffer::make(1 << 30, 1 << 30));
  EXPECT_THROW(PixelBufferPool(0, 10, 6), std::invalid_argument);
  EXPECT_THROW(PixelBufferPool(10, 10, 0), std::invalid_argument);
}

TEST(PixelBuffer, IsWritableOnlyWhileUniquelyHeldAndUnpublished) {
  PixelBuffer buffer = *PixelBuffer::make(4, 4);
  EXPECT_NE(buffer.mutableData(), nullptr);
  {
    const PixelBuffer shared = buffer;
    EXPECT_EQ(shared, buffer);
    EXPECT_FALSE(buffer.isWritable());
    EXPECT_EQ(buffer.mutableData(), nullptr);
    EXPECT_EQ(shared.data(), buffer.data());  // shared without a copy
  }
  EXPECT_TRUE(buffer.isWritable());
  buffer.publish();
  EXPECT_TRUE(buffer.isPublished());
  EXPECT_EQ(buffer.mutableData(), nullptr);
}

TEST(PixelBufferPool, RefusesPastItsCapacityAndTakesBuffersBackOnLastRelease) {
  PixelBufferPool pool(8, 8, 2, PixelColorTags::bt709());
  std::optional<PixelBuffer> a = pool.makePixelBuffer();
  std::optional<PixelBuffer> b = pool.makePixelBuffer();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(pool.makePixelBuffer());
  EXPECT_EQ(pool.outstanding(), 2u);
  const void* identity = a->identity();
  PixelBuffer extra = *a;
  a.reset();
  EXPECT_FALSE(pool.makePixelBuffer());  // still held by `extra`
  extra = PixelBuffer();
  const auto again = pool.makePixelBuffer();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->identity(), identity);
  EXPECT_TRUE(again->isWritable());
}

TEST(PixelBufferPool, BuffersKeepThePoolAlive) {
  std::optional<PixelBuffer> buffer;
  {
    PixelBufferPool pool(16, 2, 6);
    buffer = pool.makePixelBuffer();
  }
  ASSERT_TRUE(buffer);
  buffer->mutableRow(1)[0] = 7;
  EXPECT_EQ(buffer->row(1)[0], 7);
  buffer.reset();  // returns to a pool object that is gone: its store goes with it
}

// Resident bytes of this process, from the kernel's own count.
std::int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// Eight delayed pictures of a file whose reader has ended: each one's memory goes back
// to the system as it comes home, not when the last of them does.
TEST(PixelBufferPool, BuffersOfAPoolThatIsGoneAreFreedAsTheyReturn) {
  constexpr std::int64_t pictureBytes = 1920 * 4 * 1080;
  std::vector<PixelBuffer> held;
  {
    PixelBufferPool pool(1920, 1080, 8);
    for (int i = 0; i < 8; ++i) {
      held.push_back(*pool.makePixelBuffer());
      EXPECT_EQ(held.back().row(1079)[1919 * 4 + 3], 0);  // starts transparent
      std::memset(held.back().mutableData(), 1, held.back().bytesPerRow() * 1080);
    }
  }
  const std::int64_t before = residentBytes();
  held.resize(1);
  // Seven pictures are 58 MB; allow a quarter of that for whatever else the process did.
  EXPECT_LT(residentBytes(), before - 7 * pictureBytes * 3 / 4);
  EXPECT_EQ(held.front().row(5)[0], 1);
}

TEST(PixelBufferPool, TakingAndReturningAllocatesNothingOnceWarm) {
  PixelBufferPool pool(64, 64, 6);
  std::vector<PixelBuffer> held;
  held.reserve(6);
  for (int i = 0; i < 6; ++i) held.push_back(*pool.makePixelBuffer());
  held.clear();
  AllocationCounter counter;
  for (int frame = 0; frame < 500; ++frame) {
    std::optional<PixelBuffer> a = pool.makePixelBuffer();
    std::optional<PixelBuffer> b = pool.makePixelBuffer();
    PixelBuffer shared = *a;
    a->publish();
  }
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
}

}  // namespace
}  // namespace vorlantic
