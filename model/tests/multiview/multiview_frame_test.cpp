#include "model/multiview/multiview_frame.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace multiview_frame_test {
namespace {

using Json = nlohmann::json;
using testsupport::decoded;
using testsupport::decodingFailure;
using testsupport::encoded;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(MultiviewFrame, IsOnCanvas) {
  struct Case {
    MultiviewFrame frame;
    bool onCanvas;
  };
  const Case cases[] = {
      {{0.5, 0.5, 0.5}, true},     {{-0.0000005, 0, 1}, true},  {{0, 0, 1.0000009}, true},
      {{0, 0, 1.000002}, false},   {{0.6, 0, 0.5}, false},      {{0, 0.6, 0.5}, false},
      {{0, 0, 0.0833}, false},     {{0, 0, 0.0833325}, true},   {{0, 0, 0.0833322}, false},
      {{-0.00001, 0, 0.5}, false}, {{0, -0.00001, 0.5}, false}, {{0, inf, 0.5}, false},
      {{nan, 0, 0.5}, false},      {{0, 0, nan}, false},        {{0.5000005, 0.5000005, 0.5}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.frame.isOnCanvas(), c.onCanvas)
        << c.frame.x << ", " << c.frame.y << ", " << c.frame.width;
}

TEST(MultiviewFrame, PulledOntoCanvasIsTheNearestFrameOnIt) {
  struct Case {
    MultiviewFrame frame;
    MultiviewFrame pulled;
  };
  const Case cases[] = {
      {{nan, -0.2, 5}, {0, 0, 1}},
      {{0.9, 0.9, 0.5}, {0.5, 0.5, 0.5}},
      {{0.25, 0.25, 0.5}, {0.25, 0.25, 0.5}},
      {{0.3, inf, -inf}, {0.3, 0, 1.0 / 12}},
      {{-inf, 0.95, 0.01}, {0, 1 - 1.0 / 12, 1.0 / 12}},
      {{0, 0, nan}, {0, 0, 1.0 / 12}},
  };
  for (const Case& c : cases) {
    const MultiviewFrame pulled = c.frame.pulledOntoCanvas();
    EXPECT_EQ(pulled, c.pulled) << c.frame.x << ", " << c.frame.y << ", " << c.frame.width;
    EXPECT_TRUE(pulled.isOnCanvas());
  }
}

TEST(MultiviewFrame, Overlaps) {
  struct Case {
    MultiviewFrame a, b;
    bool overlap;
  };
  const Case cases[] = {
      {{0, 0, 0.5}, {0.5, 0, 0.5}, false},  // side by side
      {{0, 0, 0.5}, {0, 0.5, 0.5}, false},  // one above the other
      {{0, 0, 0.5}, {0.4999, 0.4999, 0.5}, true},
      {{0, 0, 0.5}, {0.4999995, 0, 0.5}, false},  // within the tolerance
      {{0, 0, 0.5}, {0.25, 0.25, 0.25}, true},    // contained
      {{0, 0, 0.5}, {0.6, 0.6, 0.3}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.overlaps(c.b), c.overlap);
    EXPECT_EQ(c.b.overlaps(c.a), c.overlap);
  }
}

TEST(MultiviewFrame, ReadingOrderJoinsRowsWithinAMillionthAndIsStable) {
  std::vector<MultiviewFrame> frames = {{0.5, 0.5000005, 0.25}, {0, 0.5, 0.25},
                                        {0.5, 0, 0.5},          {0, 0, 0.5},
                                        {0.25, 0.75, 0.25},     {0.25, 0.75, 0.1}};
  sortInReadingOrder(frames, [](const MultiviewFrame& frame) { return frame; });
  const std::vector<MultiviewFrame> expected = {
      {0, 0, 0.5},        {0.5, 0, 0.5},    {0, 0.5, 0.25}, {0.5, 0.5000005, 0.25},
      {0.25, 0.75, 0.25}, {0.25, 0.75, 0.1}};  // the last two tie and keep their order
  EXPECT_EQ(frames, expected);

  // Values no layout should hold still sort without leaving the list.
  std::vector<MultiviewFrame> odd = {{nan, nan, 1}, {0, 0, 1}, {inf, -inf, 1}, {nan, 0, 1}};
  sortInReadingOrder(odd, [](const MultiviewFrame& frame) { return frame; });
  EXPECT_EQ(odd.size(), 4u);
}

TEST(MultiviewFrame, Coding) {
  const MultiviewFrame frame{0.25, 0.5, 0.125};
  EXPECT_EQ(encoded(frame), Json({{"x", 0.25}, {"y", 0.5}, {"width", 0.125}}));
  EXPECT_EQ(decoded<MultiviewFrame>(Json({{"x", 0.25}, {"y", 0.5}, {"width", 0.125}})), frame);
  // Off-canvas values are read as they are.
  EXPECT_EQ(decoded<MultiviewFrame>(Json({{"x", -3}, {"y", 7}, {"width", 40}})),
            (MultiviewFrame{-3, 7, 40}));
  for (const Json& json :
       {Json({{"y", 0}, {"width", 1}}), Json({{"x", 0}, {"width", 1}}), Json({{"x", 0}, {"y", 0}}),
        Json({{"x", 0}, {"y", 0}, {"width", "1"}}), Json({{"x", nullptr}, {"y", 0}, {"width", 1}})})
    EXPECT_TRUE(decodingFailure<MultiviewFrame>(json)) << json;
}

TEST(MultiviewFrame, EqualFramesHashAlike) {
  std::unordered_set<MultiviewFrame> set = {{0, 0, 0.5}, {-0.0, 0, 0.5}, {0.5, 0, 0.5}};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace multiview_frame_test
}  // namespace vorlantic
