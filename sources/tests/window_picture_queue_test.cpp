#include "sources/window/window_picture_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorlantic {
namespace {

TEST(WindowPictureQueue, KeepsTheNewestFiveAndLetsTheDroppedBuffersGo) {
  struct Case {
    int pushed;
    std::vector<std::int64_t> drained;
    std::uint64_t dropped;
  };
  for (const Case& c : {Case{1, {1}, 0}, Case{5, {1, 2, 3, 4, 5}, 0}, Case{6, {2, 3, 4, 5, 6}, 1},
                        Case{12, {8, 9, 10, 11, 12}, 7}}) {
    SCOPED_TRACE(c.pushed);
    PixelBufferPool pool(4, 4, 12);
    WindowPictureQueue queue;
    for (int at = 1; at <= c.pushed; ++at) {
      auto picture = pool.makePixelBuffer();
      ASSERT_TRUE(picture);
      // Only the first grab into an empty queue asks for a drain.
      EXPECT_EQ(queue.push(std::move(*picture), at), at == 1);
    }
    EXPECT_EQ(queue.dropped(), c.dropped);
    // A dropped grab's buffer is back in the pool at once.
    EXPECT_EQ(pool.outstanding(), c.drained.size());
    std::vector<std::int64_t> drained;
    while (auto grab = queue.pop()) drained.push_back(grab->hostTimeNanoseconds);
    EXPECT_EQ(drained, c.drained);
    EXPECT_EQ(pool.outstanding(), 0u);
    // Empty again: the next grab asks for a drain.
    EXPECT_TRUE(queue.push(*pool.makePixelBuffer(), 99));
    queue.clear();
    EXPECT_EQ(pool.outstanding(), 0u);
  }
}

}  // namespace
}  // namespace vorlantic
