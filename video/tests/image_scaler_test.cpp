#include "video/image/image_scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cmath>

#include "platform/testing/allocation_counter.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic {
namespace {

using picturetesting::Bgra;
using picturetesting::pixel;

PixelBuffer swscaled(const PixelBuffer& source, int width, int height, int flags) {
  PixelBuffer out = *PixelBuffer::make(width, height);
  SwsContext* context = sws_getContext(source.width(), source.height(), AV_PIX_FMT_BGRA, width,
                                       height, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
  const std::uint8_t* in[4] = {source.data()};
  const int inStride[4] = {static_cast<int>(source.bytesPerRow())};
  std::uint8_t* outPlanes[4] = {out.mutableData()};
  const int outStride[4] = {static_cast<int>(out.bytesPerRow())};
  sws_scale(context, in, inStride, 0, source.height(), outPlanes, outStride);
  sws_freeContext(context);
  return out;
}

double psnr(const PixelBuffer& a, const PixelBuffer& b) {
  double sum = 0;
  for (int r = 0; r < a.height(); ++r)
    for (int i = 0; i < a.width() * 4; ++i) {
      const double d = double(a.row(r)[i]) - b.row(r)[i];
      sum += d * d;
    }
  const double mse = sum / (double(a.width()) * a.height() * 4);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

constexpr int oracleFlags = SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND;

class ImageScalerTest : public ::testing::Test {
 protected:
  static PixelBuffer picture(int width, int height) {
    // Smoothed, so that the comparison measures the filters rather than aliasing.
    auto made = picturetesting::ffmpegPicture("testsrc2", width, height, "gblur=sigma=1.5");
    EXPECT_TRUE(made);
    return made ? *made : *PixelBuffer::make(width, height);
  }
  ImageScaler scaler;
};

TEST_F(ImageScalerTest, IdentityIsExact) {
  const PixelBuffer source = picture(48, 28);
  PixelBuffer out = *PixelBuffer::make(48, 28);
  ASSERT_TRUE(scaler.scale(source, out));
  EXPECT_TRUE(picturetesting::samePixels(source, out));
}

TEST_F(ImageScalerTest, AgreesWithLibswscale) {
  struct Case {
    int fromWidth, fromHeight, toWidth, toHeight, flags;
  };
  const Case cases[] = {
      {128, 72, 192, 108, SWS_BILINEAR},  // 720p to 1080p
      {192, 108, 128, 72, SWS_AREA},      // 1080p to 720p
      {256, 144, 64, 36, SWS_AREA},       // 4K to 1080p and beyond
  };
  for (const Case& c : cases) {
    const PixelBuffer source = picture(c.fromWidth, c.fromHeight);
    PixelBuffer ours = *PixelBuffer::make(c.toWidth, c.toHeight);
    ASSERT_TRUE(scaler.scale(source, ours));
    const PixelBuffer theirs = swscaled(source, c.toWidth, c.toHeight, c.flags | oracleFlags);
    EXPECT_GE(psnr(ours, theirs), 40.0) << c.fromWidth << " to " << c.toWidth;
  }
}

TEST_F(ImageScalerTest, FitLetterboxesOnBlackAndFillCropsTheCentre) {
  // A 4:3 picture, left half red and right half blue, into 16:9.
  PixelBuffer source = picturetesting::solid(40, 30, {0, 0, 255, 255});
  for (int r = 0; r < 30; ++r)
    for (int c = 20; c < 40; ++c) {
      std::uint8_t* p = source.mutableRow(r) + c * 4;
      p[0] = 255;
      p[2] = 0;
    }
  PixelBuffer out = *PixelBuffer::make(64, 36);
  ASSERT_TRUE(scaler.scale(source, out, VideoPresentationMode::fit));
  EXPECT_EQ(pixel(out, 3, 18), (Bgra{0, 0, 0, 255}));  // bar: 36 × 4/3 = 48 wide, 8 a side
  EXPECT_EQ(pixel(out, 8, 18), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(pixel(out, 55, 18), (Bgra{255, 0, 0, 255}));
  EXPECT_EQ(pixel(out, 60, 18), (Bgra{0, 0, 0, 255}));
  ASSERT_TRUE(scaler.scale(source, out, VideoPresentationMode::fill));
  EXPECT_EQ(pixel(out, 0, 0), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(pixel(out, 63, 35), (Bgra{255, 0, 0, 255}));
}

TEST_F(ImageScalerTest, RotatesAQuarterTurnClockwise) {
  PixelBuffer source = picturetesting::solid(6, 4, {255, 255, 255, 255});
  source.mutableRow(0)[2] = 0;  // top-left pixel loses its blue
  PixelBuffer out = *PixelBuffer::make(4, 6);
  ASSERT_TRUE(ImageScaler::rotateClockwise(source, out));
  EXPECT_EQ(pixel(out, 3, 0), (Bgra{255, 255, 0, 255}));  // top left goes to top right
  PixelBuffer wrong = *PixelBuffer::make(6, 4);
  EXPECT_FALSE(ImageScaler::rotateClockwise(source, wrong));
}

TEST_F(ImageScalerTest, ScalingAgainAllocatesNothing) {
  const PixelBuffer source = picture(96, 54);
  PixelBuffer out = *PixelBuffer::make(64, 36);
  scaler.scale(source, out, VideoPresentationMode::fit);
  AllocationCounter counter;
  for (int i = 0; i < 100; ++i) scaler.scale(source, out, VideoPresentationMode::fit);
  EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace vorlantic
