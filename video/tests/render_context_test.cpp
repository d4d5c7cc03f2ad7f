#include "video/image/render_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/testing/allocation_counter.h"
#include "video/image/image.h"
#include "video/program/input_transform_geometry.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic {
namespace {

using picturetesting::Bgra;
using picturetesting::pixel;
using picturetesting::samePixels;
using picturetesting::solid;

PixelBuffer canvas(int width, int height) { return *PixelBuffer::make(width, height); }

class RenderContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = picturetesting::ffmpegPicture("testsrc2", 64, 36);
    ASSERT_TRUE(made) << "FFmpeg could not make the test picture";
    picture = *made;
  }

  RenderContext context;
  PixelBuffer picture;
};

TEST_F(RenderContextTest, AnUntransformedBufferIsCopiedBitForBitTopRowFirst) {
  PixelBuffer out = canvas(64, 36);
  ASSERT_TRUE(context.render(Image::buffer(picture), out));
  EXPECT_TRUE(samePixels(out, picture));
}

TEST_F(RenderContextTest, ExactAtTheEnds) {
  const PixelBuffer other = solid(64, 36, {10, 200, 30, 255});
  struct Case {
    const char* name;
    Image image;
    const PixelBuffer* expected;
  };
  const Case cases[] = {
      {"crossfade 0", Image::crossfade(Image::buffer(picture), Image::buffer(other), 0), &picture},
      {"crossfade 1", Image::crossfade(Image::buffer(picture), Image::buffer(other), 1), &other},
      {"crossfade -0.5", Image::crossfade(Image::buffer(picture), Image::buffer(other), -0.5),
       &picture},
      {"crossfade 1.7", Image::crossfade(Image::buffer(picture), Image::buffer(other), 1.7),
       &other},
      {"opaque over", Image::buffer(picture).composited(Image::buffer(other)), &picture},
      {"opacity 1", Image::buffer(picture).alphaVector(0, 0, 0, 1), &picture},
      {"over transparent colour",
       Image::buffer(picture).composited(Image::colour(ImageColour::clear())), &picture},
  };
  for (const Case& c : cases) {
    PixelBuffer out = canvas(64, 36);
    context.render(c.image, out);
    EXPECT_TRUE(samePixels(out, *c.expected)) << c.name;
  }
}

TEST_F(RenderContextTest, CrossfadeMixesAndOpacityScalesPremultipliedPixels) {
  const PixelBuffer black = solid(8, 8, {0, 0, 0, 255});
  const PixelBuffer white = solid(8, 8, {255, 255, 255, 255});
  PixelBuffer out = canvas(8, 8);
  context.render(Image::crossfade(Image::buffer(black), Image::buffer(white), 0.25), out);
  EXPECT_EQ(pixel(out, 3, 3), (Bgra{64, 64, 64, 255}));
  context.render(Image::buffer(white).alphaVector(0, 0, 0, 0.5), out);
  EXPECT_EQ(pixel(out, 0, 7), (Bgra{128, 128, 128, 128}));
  // Half-transparent red over blue.
  const PixelBuffer red = solid(8, 8, {0, 0, 128, 128}, false);
  const PixelBuffer blue = solid(8, 8, {255, 0, 0, 255});
  context.render(Image::buffer(red).composited(Image::buffer(blue)), out);
  EXPECT_EQ(pixel(out, 5, 5), (Bgra{127, 0, 128, 255}));
}

TEST_F(RenderContextTest, WholePixelMovesAndCropsAreCopies) {
  PixelBuffer out = canvas(64, 36);
  // y-up: moving by +3 in y moves the picture three rows up the buffer.
  context.render(Image::buffer(picture).translated(5, 3), out);
  EXPECT_EQ(pixel(out, 5, 0), pixel(picture, 0, 3));
  EXPECT_EQ(pixel(out, 63, 32), pixel(picture, 58, 35));
  EXPECT_EQ(pixel(out, 4, 10).a, 0);
  EXPECT_EQ(pixel(out, 10, 33).a, 0);
  // A crop of the top-left quarter (y-up: the upper half is y 18 to 36).
  context.render(Image::buffer(picture).cropped(ImageRect::make(0, 18, 32, 18)), out);
  EXPECT_EQ(pixel(out, 31, 17), pixel(picture, 31, 17));
  EXPECT_EQ(pixel(out, 32, 17).a, 0);
  EXPECT_EQ(pixel(out, 31, 18).a, 0);
}

TEST_F(RenderContextTest, APositiveRotationTurnsCounterClockwiseOnScreen) {
  // A white square with a red mark in its top-left corner.
  PixelBuffer square = solid(20, 20, {255, 255, 255, 255});
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      std::uint8_t* p = square.mutableRow(r) + c * 4;
      p[0] = 0;
      p[1] = 0;
      p[2] = 255;
    }
  square.setOpaque(true);
  const Image turned = Image::buffer(square)
                           .translated(-10, -10)
                           .transformed(AffineTransform::rotation(std::numbers::pi / 2))
                           .translated(10, 10);
  PixelBuffer out = canvas(20, 20);
  context.render(turned, out);
  // Counter-clockwise: the top-left corner goes to the bottom left.
  EXPECT_EQ(pixel(out, 1, 18), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(pixel(out, 1, 1), (Bgra{255, 255, 255, 255}));
  EXPECT_EQ(pixel(out, 18, 18), (Bgra{255, 255, 255, 255}));
}

TEST_F(RenderContextTest, AScaledLayerGoesThroughTheScalerAndKeepsItsEdgesCrisp) {
  const PixelBuffer green = solid(10, 10, {0, 255, 0, 255});
  PixelBuffer out = canvas(40, 40);
  // Twice the size, its bottom-left corner at (5, 5).
  context.render(Image::buffer(green).transformed(AffineTransform::scale(2, 2)).translated(5, 5),
                 out);
  EXPECT_EQ(pixel(out, 5, 34), (Bgra{0, 255, 0, 255}));
  EXPECT_EQ(pixel(out, 24, 15), (Bgra{0, 255, 0, 255}));
  EXPECT_EQ(pixel(out, 4, 34).a, 0);
  EXPECT_EQ(pixel(out, 25, 15).a, 0);
  EXPECT_EQ(pixel(out, 5, 35).a, 0);
  EXPECT_EQ(pixel(out, 5, 14).a, 0);
}

// A layer whose edge falls inside a pixel covers that pixel partly, as the rotated path's
// edge does, instead of snapping to a whole pixel.
TEST_F(RenderContextTest, AScaledLayerCoversItsFractionalEdgePixelsByTheirShare) {
  // A 1080x1920 portrait picture fitted to 1280x720 is 405 wide from x = 437.5: bars of
  // 437.5 pixels each side.
  const PixelBuffer portrait = solid(1080, 1920, {200, 100, 50, 255});
  const ImageRect canvasRect = ImageRect::make(0, 0, 1280, 720);
  PixelBuffer out = canvas(1280, 720);
  const auto alphaAt = [&](int column, int row) { return int(pixel(out, column, row).a); };
  context.render(
      InputTransformGeometry::placed(Image::buffer(portrait), InputTransform{},
                                     VideoPresentationMode::fit, canvasRect, std::nullopt),
      out);
  for (int row : {0, 360, 719}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(alphaAt(436, row), 0);
    EXPECT_GE(alphaAt(437, row), 127);
    EXPECT_LE(alphaAt(437, row), 128);
    EXPECT_EQ(alphaAt(438, row), 255);
    EXPECT_EQ(alphaAt(841, row), 255);
    EXPECT_GE(alphaAt(842, row), 127);
    EXPECT_LE(alphaAt(842, row), 128);
    EXPECT_EQ(alphaAt(843, row), 0);
  }
  // The edge pixel is the picture's colour at that share, not a blend with anything else.
  EXPECT_NEAR(pixel(out, 437, 360).b, 100, 1);
  EXPECT_NEAR(pixel(out, 437, 360).g, 50, 1);

  // The general path, taken once the layer turns a little, puts the same edge there.
  InputTransform turned;
  turned.rotationDegrees = 0.01;  // the edge moves 0.06 pixels between centre and the ends
  PixelBuffer general = canvas(1280, 720);
  context.render(
      InputTransformGeometry::placed(Image::buffer(portrait), turned, VideoPresentationMode::fit,
                                     canvasRect, std::nullopt),
      general);
  EXPECT_NEAR(int(pixel(general, 437, 360).a), alphaAt(437, 360), 3);
  EXPECT_NEAR(int(pixel(general, 842, 360).a), alphaAt(842, 360), 3);

  // Picture-in-picture edges at other fractions, across and down, and a corner.
  const PixelBuffer green = solid(10, 10, {0, 255, 0, 255});
  PixelBuffer small = canvas(40, 40);
  // Twice the size, its bottom-left corner at (5.25, 5.75) (y up: rows 14.25 to 34.25).
  context.render(
      Image::buffer(green).transformed(AffineTransform::scale(2, 2)).translated(5.25, 5.75), small);
  struct Case {
    int column, row, alpha;
  };
  const Case cases[] = {
      {5, 20, 191},   // three quarters of column 5
      {4, 20, 0},     //
      {25, 20, 64},   // a quarter of column 25
      {15, 14, 191},  // three quarters of row 14
      {15, 34, 64},   // a quarter of row 34
      {15, 35, 0},    //
      {5, 14, 143},   // the corner: 0.75 x 0.75
      {15, 20, 255},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(int(pixel(small, c.column, c.row).a), c.alpha, 1) << c.column << ", " << c.row;
}

TEST_F(RenderContextTest, MasksGradientsAndMaximum) {
  PixelBuffer out = canvas(21, 21);
  const Image disc = Image::radialGradient({10.5, 10.5}, 5, 6, ImageColour::white(), {1, 1, 1, 0});
  const Image masked = Image::blendWithAlphaMask(
      Image::colour({1, 0, 0, 1}).cropped(ImageRect::make(0, 0, 21, 21)), Image(), disc);
  context.render(masked, out);
  EXPECT_EQ(pixel(out, 10, 10), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(pixel(out, 0, 0).a, 0);
  EXPECT_EQ(pixel(out, 10, 2).a, 0);  // 8 pixels from the centre
  const Image ring =
      Image::sourceOut(Image::colour(ImageColour::white()).cropped(ImageRect::make(0, 0, 21, 21)),
                       Image::colour(ImageColour::white()).cropped(ImageRect::make(5, 5, 11, 11)));
  context.render(ring, out);
  EXPECT_EQ(pixel(out, 10, 10).a, 0);
  EXPECT_EQ(pixel(out, 2, 2).a, 255);
  const Image both =
      Image::maximum(Image::colour({0, 0, 1, 1}).cropped(ImageRect::make(0, 0, 10, 21)),
                     Image::colour({1, 0, 0, 1}).cropped(ImageRect::make(5, 0, 11, 21)));
  context.render(both, out);
  EXPECT_EQ(pixel(out, 7, 3), (Bgra{255, 0, 255, 255}));
  EXPECT_EQ(pixel(out, 2, 3), (Bgra{255, 0, 0, 255}));
  EXPECT_EQ(pixel(out, 18, 3).a, 0);
}

// A mosaic as the multiview makes one: pictures scaled into windows at fractional places
// over black, gaps between them, opaque border strips, translucent caption plates, a
// translucent window and one running off the canvas, on a canvas wider than a tile. The
// windows are copied between their edges; every pixel must still be what the general
// path makes of the same image (a crossfade of it with itself, drawn the general way).
TEST_F(RenderContextTest, AMosaicIsDrawnAsTheGeneralPathDrawsIt) {
  const int width = 600, height = 160;
  const Image plate = Image::colour({0, 0, 0, 0.72f});
  const Image border = Image::colour({0.9f, 0.18f, 0.2f, 1});
  Image mosaic = Image::colour(ImageColour::black()).cropped(ImageRect::make(0, 0, width, height));
  struct Window {
    double x, y, w, h;
    bool bordered;
    float opacity;
  };
  const Window windows[] = {
      {2.3, 82.3, 290.7, 75.4, true, 1},      {297.7, 82.3, 290.7, 75.4, false, 1},
      {2.3, 2.3, 145.1, 76.6, false, 1},      {152.1, 2.3, 145.1, 76.6, true, 1},
      {301.9, 2.3, 145.1, 76.6, false, 0.5f}, {451.7, -10.2, 170.0, 88.1, false, 1},
  };
  for (const Window& w : windows) {
    const ImageRect rect = ImageRect::make(w.x, w.y, w.w, w.h);
    const double s = std::min(w.w / 64, w.h / 36);
    Image shown = Image::buffer(picture)
                      .transformed(AffineTransform::scale(s, s))
                      .translated(w.x + (w.w - 64 * s) / 2, w.y + (w.h - 36 * s) / 2)
                      .composited(Image::colour(ImageColour::black()).cropped(rect))
                      .cropped(rect);
    if (w.opacity < 1) shown = shown.alphaVector(0, 0, 0, w.opacity);
    mosaic = shown.composited(mosaic);
    Image decorations;
    if (w.bordered) {
      const double b = 3.4;
      for (const ImageRect& strip :
           {ImageRect::make(w.x, w.y, w.w, b), ImageRect::make(w.x, w.y + w.h - b, w.w, b),
            ImageRect::make(w.x, w.y, b, w.h), ImageRect::make(w.x + w.w - b, w.y, b, w.h)})
        decorations = border.cropped(strip).composited(decorations);
    }
    decorations =
        plate.cropped(ImageRect::make(w.x + w.w / 2 - 30, w.y + 6, 60, 14)).composited(decorations);
    mosaic = decorations.composited(mosaic);
  }
  PixelBuffer out = canvas(width, height);
  ASSERT_TRUE(context.render(mosaic, out));
  RenderContext general;
  PixelBuffer expected = canvas(width, height);
  ASSERT_TRUE(general.render(Image::crossfade(mosaic, mosaic, 0.5), expected));
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      ASSERT_EQ(pixel(out, c, r), pixel(expected, c, r)) << c << ", " << r;
  // Not all black: the pictures are there.
  EXPECT_NE(pixel(out, 150, 40), pixel(out, 0, 0));
}

TEST_F(RenderContextTest, RenderingAFrameAgainAllocatesNothing) {
  const PixelBuffer small = solid(16, 9, {0, 0, 255, 255});
  PixelBuffer out = canvas(64, 36);
  const auto frame = [&](int i) {
    const Image layer = Image::buffer(small)
                            .transformed(AffineTransform::scale(1.5, 1.5))
                            .translated(i % 7, 3)
                            .alphaVector(0, 0, 0, 0.8);
    const Image rotated =
        Image::buffer(small).transformed(AffineTransform::rotation(0.3)).translated(30, 10);
    const Image base =
        Image::crossfade(Image::buffer(picture), Image::colour(ImageColour::black()), 0.4);
    context.render(rotated.composited(layer.composited(base)), out);
  };
  for (int i = 0; i < 10; ++i) frame(i);
  AllocationCounter counter;
  for (int i = 0; i < 200; ++i) frame(i);
  EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace vorlantic
