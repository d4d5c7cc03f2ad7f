#include "video/program/input_transform_geometry.h"

#include <gtest/gtest.h>

#include "video/program/program_compositor.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic {
namespace {

using picturetesting::Bgra;
using picturetesting::pixel;
namespace G = InputTransformGeometry;

TEST(InputTransformGeometry, PresentationTransformsScaleAndCentre) {
  for (const auto mode :
       {VideoPresentationMode::fit, VideoPresentationMode::fill, VideoPresentationMode::stretch}) {
    const AffineTransform t = G::presentationTransform({1920, 1080}, {1280, 720}, mode);
    EXPECT_NEAR(t.a, 2.0 / 3, 1e-12);
    EXPECT_NEAR(t.d, 2.0 / 3, 1e-12);
    EXPECT_NEAR(t.tx, 0, 1e-9);
    EXPECT_NEAR(t.ty, 0, 1e-9);
  }
  const ImageRect portrait = ImageRect::make(0, 0, 1080, 1920);
  const ImageRect fit =
      G::presentationTransform({1080, 1920}, {1280, 720}, VideoPresentationMode::fit)
          .apply(portrait);
  EXPECT_NEAR(fit.width(), 405, 1e-9);
  EXPECT_NEAR(fit.minX, 437.5, 1e-9);
  EXPECT_NEAR(1280 - fit.maxX, 437.5, 1e-9);
  const AffineTransform fillTransform =
      G::presentationTransform({1080, 1920}, {1280, 720}, VideoPresentationMode::fill);
  EXPECT_NEAR(fillTransform.a, 32.0 / 27, 1e-12);
  const ImageRect fill = fillTransform.apply(portrait);
  EXPECT_NEAR(fill.height(), 2275.555, 1e-3);
  EXPECT_NEAR(fill.maxY - 720, 777.78, 1e-2);
  EXPECT_NEAR(-fill.minY, 777.78, 1e-2);
}

// Pictures at a tenth of 1920x1080, so that the Part's figures read back in pixels.
class LayerPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.width = 192;
    settings.height = 108;
    auto made = picturetesting::ffmpegPicture("color=c=0x00FF00", 192, 108);
    ASSERT_TRUE(made);
    green = *made;
  }

  PixelBuffer render(const InputTransform& transform, VideoPresentationMode mode,
                     std::optional<ImagePoint> scroll = std::nullopt) {
    PixelBuffer out = *PixelBuffer::make(192, 108);
    ProgramCompositeLayer layer{LiveVideoFrameSurface::pixelBuffer(green),
                                mode,
                                1,
                                transform,
                                std::nullopt,
                                scroll,
                                std::nullopt};
    compositor.renderComposite(std::span(&layer, 1), settings, out);
    return out;
  }

  // Columns of a row that show something.
  static std::pair<int, int> shownColumns(const PixelBuffer& out, int row) {
    int first = -1, last = -1;
    for (int c = 0; c < out.width(); ++c)
      if (pixel(out, c, row).a > 0) {
        if (first < 0) first = c;
        last = c;
      }
    return {first, last};
  }

  VideoSettings settings;
  ProgramCompositor compositor;
  PixelBuffer green;
};

TEST_F(LayerPixels, TheTopRowOfAFullFramePictureIsBufferRowZero) {
  auto made = picturetesting::ffmpegPicture("testsrc2", 192, 108);
  ASSERT_TRUE(made);
  PixelBuffer out = *PixelBuffer::make(192, 108);
  ProgramCompositeLayer layer{LiveVideoFrameSurface::pixelBuffer(*made),
                              VideoPresentationMode::fit,
                              1,
                              InputTransform{},
                              std::nullopt,
                              std::nullopt,
                              std::nullopt};
  compositor.renderComposite(std::span(&layer, 1), settings, out);
  EXPECT_TRUE(picturetesting::samePixels(out, *made));
}

TEST_F(LayerPixels, CroppedSidesLeaveMarginsWhenFittedAndAreScaledWhenFilled) {
  InputTransform t;
  t.crop.left = 0.25;
  t.crop.right = 0.25;
  const PixelBuffer fit = render(t, VideoPresentationMode::fit);
  EXPECT_EQ(shownColumns(fit, 54), std::make_pair(48, 143));  // 480 a side at full size
  const PixelBuffer fill = render(t, VideoPresentationMode::fill);
  EXPECT_EQ(shownColumns(fill, 54), std::make_pair(0, 191));
  EXPECT_EQ(pixel(fill, 0, 0), pixel(green, 0, 0));
}

TEST_F(LayerPixels, ACentreAtZeroSitsOnTheTopLeftCorner) {
  InputTransform t;
  t.centerX = 0;
  t.centerY = 0;
  const PixelBuffer out = render(t, VideoPresentationMode::fit);
  EXPECT_EQ(pixel(out, 95, 53).a, 255);
  EXPECT_EQ(pixel(out, 96, 53).a, 0);
  EXPECT_EQ(pixel(out, 95, 54).a, 0);
}

TEST_F(LayerPixels, BordersAreMeasuredInCanvasPixels) {
  InputTransform t;
  t.width = 0.5;
  t.height = 0.5;  // 96 × 54 in the middle: columns 48 to 143, rows 27 to 80
  struct Case {
    const char* name;
    InputFrameShape shape;
    Bgra edge;         // at the layer's left edge
    Bgra inside;       // 20 pixels in
    int solidColumns;  // border colour from the left edge
  };
  const Bgra g = pixel(green, 0, 0), red{0, 0, 255, 255}, white{255, 255, 255, 255};
  const Case cases[] = {
      // 0.1 of a 108-high canvas is 10.8 pixels (0.01 of 1080): the 11 columns whose
      // centres lie within it.
      {"square border", {0, 0.1, "#FF0000"}, red, g, 11},
      {"clear border", {0, 0.1, "#FF000000"}, g, g, 0},
      {"unreadable colour", {0, 0.1, "not a colour"}, white, g, 11},
      {"thicker than half", {0, 0.6, "FF0000"}, red, red, 96},
  };
  for (const Case& c : cases) {
    t.shape = c.shape;
    const PixelBuffer out = render(t, VideoPresentationMode::fit);
    EXPECT_EQ(pixel(out, 48, 54), c.edge) << c.name;
    EXPECT_EQ(pixel(out, 68, 54), c.inside) << c.name;
    EXPECT_EQ(pixel(out, 47, 54).a, 0) << c.name;
    int solid = 0;
    while (solid < 96 && pixel(out, 48 + solid, 54) == c.edge && c.edge != g) ++solid;
    EXPECT_EQ(solid, c.solidColumns) << c.name;
  }
}

TEST_F(LayerPixels, CornerRadiiAboveOneRoundLikeOne) {
  InputTransform t;
  t.width = 0.5;
  t.height = 0.5;
  t.shape = InputFrameShape{1, 0, ""};
  const PixelBuffer one = render(t, VideoPresentationMode::fit);
  t.shape->cornerRadius = 2;
  const PixelBuffer two = render(t, VideoPresentationMode::fit);
  EXPECT_TRUE(picturetesting::samePixels(one, two));
  // Fully rounded: the corner is clear, the middle of the left edge is not.
  EXPECT_EQ(pixel(one, 48, 27).a, 0);
  EXPECT_EQ(pixel(one, 49, 54).a, 255);
  EXPECT_EQ(pixel(one, 95, 28).a, 255);
}

TEST_F(LayerPixels, ScrollingLayersKeepTheirPixelSizeAndShape) {
  const PixelBuffer small = picturetesting::solid(20, 10, {0, 0, 255, 255});
  InputTransform t;
  t.shape = InputFrameShape{1, 0.2, "#FFFFFF"};
  PixelBuffer out = *PixelBuffer::make(192, 108);
  ProgramCompositeLayer layer{LiveVideoFrameSurface::pixelBuffer(small),
                              VideoPresentationMode::fill,
                              1,
                              t,
                              std::nullopt,
                              ImagePoint{10, 0},
                              std::nullopt};
  compositor.renderComposite(std::span(&layer, 1), settings, out);
  // 20 × 10, not fitted, centred 10 pixels right of the canvas centre, square and red.
  EXPECT_EQ(shownColumns(out, 54), std::make_pair(96, 115));
  EXPECT_EQ(pixel(out, 96, 49), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(pixel(out, 96, 48).a, 0);
  EXPECT_EQ(pixel(out, 96, 58), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(pixel(out, 96, 59).a, 0);
}

TEST(InputTransformGeometry, AnOutlineOfRadiusZeroIsAWhiteRectangle) {
  RenderContext context;
  PixelBuffer out = *PixelBuffer::make(10, 10);
  context.render(G::outline(ImageRect::make(2, 2, 5, 5), 0), out);
  EXPECT_EQ(pixel(out, 2, 7), (Bgra{255, 255, 255, 255}));
  EXPECT_EQ(pixel(out, 6, 3), (Bgra{255, 255, 255, 255}));
  EXPECT_EQ(pixel(out, 7, 3).a, 0);
  EXPECT_EQ(pixel(out, 2, 2).a, 0);
}

}  // namespace
}  // namespace vorlantic
