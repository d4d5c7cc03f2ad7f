#include "video/picture/input_color_reference_sampler.h"

#include <gtest/gtest.h>
#include <cmath>

#include "video/tests/picture_fixtures.h"

namespace vorlantic::input_color_reference_sampler_test {
namespace {

namespace Q = InputColorReferenceQuality;

TEST(InputColorSampleLocator, FitsThePictureIntoTheView) {
  const InputColorSampleLocator locator{1920, 1080, 960, 960};
  struct Case {
    double x, y;
    std::optional<SourcePixel> pixel;
  };
  const Case cases[] = {
      {480, 200, std::nullopt},
      {480, 210, SourcePixel{960, 0}},
      {959.9, 749.9, SourcePixel{1919, 1079}},
      {960, 500, std::nullopt},
      {0, 210, SourcePixel{0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(locator.sourcePixel(c.x, c.y), c.pixel) << c.x << "," << c.y;
  EXPECT_EQ((InputColorSampleLocator{0, 1080, 960, 960}.sourcePixel(1, 1)), std::nullopt);
  EXPECT_EQ((InputColorSampleLocator{1920, 1080, 960, 0}.sourcePixel(1, 1)), std::nullopt);
}

TEST(InputColorReferenceSampler, AveragesTheAreaClippedToThePicture) {
  PixelBuffer buffer = picturetesting::solid(8, 8, {0, 0, 0, 255});
  // Only the top-left 3 × 3 lie inside the area around (0, 0): make them distinct.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      std::uint8_t* p = buffer.mutableRow(y) + x * 4;
      p[0] = 30;  // blue
      p[1] = 60;
      p[2] = 90;  // red
    }
  const InputColorReferenceSampler sampler;
  const auto average = sampler.average(LiveVideoFrameSurface::pixelBuffer(buffer), {0, 0});
  ASSERT_TRUE(average);
  EXPECT_NEAR(average->colour.red, 90 / 255.0, 1e-9);
  EXPECT_NEAR(average->colour.green, 60 / 255.0, 1e-9);
  EXPECT_NEAR(average->colour.blue, 30 / 255.0, 1e-9);
  EXPECT_DOUBLE_EQ(average->alpha, 1);

  const PixelBuffer grey = picturetesting::solid(8, 8, {128, 128, 128, 255});
  const auto half = sampler.average(LiveVideoFrameSurface::pixelBuffer(grey), {4, 4});
  ASSERT_TRUE(half);
  EXPECT_NEAR(half->colour.red, 0.5, 1.0 / 255);
  EXPECT_TRUE(std::holds_alternative<Q::Usable>(Q::classify(half->colour, half->alpha)));
  EXPECT_EQ(sampler.average(LiveVideoFrameSurface::pixelBuffer(grey), {20, 20}), std::nullopt);
  EXPECT_EQ(sampler.average(LiveVideoFrameSurface::pixelBuffer(PixelBuffer()), {0, 0}),
            std::nullopt);
}

TEST(InputColorReferenceQuality, FirstRuleWins) {
  struct Case {
    double grey, alpha;
    std::size_t kind;
  };
  const Case cases[] = {
      {0.97, 1, 1},  {0.05, 1, 0}, {0.5, 0.5, 2}, {0.97, 0.5, 2},
      {0.5, NAN, 3}, {NAN, 1, 3},  {0.5, 1, 4},   {0.08, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Q::classify({c.grey, c.grey, c.grey}, c.alpha).index(), c.kind) << c.grey;
}

}  // namespace
}  // namespace vorlantic::input_color_reference_sampler_test
