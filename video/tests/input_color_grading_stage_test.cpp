#include "video/picture/input_color_grading_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/testing/allocation_counter.h"
#include "platform/testing/test_paths.h"
#include "platform/worker_pool.h"
#include "video/image/render_context.h"
#include "video/picture/chroma_key.h"
#include "video/picture/input_color_transform.h"
#include "video/picture/spatial_effects.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::input_color_grading_stage_test {
namespace {

namespace fs = std::filesystem;
using picturetesting::Bgra;

const fs::path kWarm = testsupport::testFixtures("video") / "warm.cube";

PixelBuffer rendered(const Image& image, int width, int height) {
  RenderContext context;
  PixelBuffer out = *PixelBuffer::make(width, height);
  EXPECT_TRUE(context.render(image, out));
  return out;
}

InputColorAdjustment withLook(double strength, const fs::path& path = kWarm) {
  InputColorAdjustment a = InputColorAdjustment::neutral();
  a.look = InputColorLook{path.string(), strength};
  return a;
}

InputVideoEffects effects(auto change) {
  InputVideoEffects e = InputVideoEffects::default_();
  change(e);
  return e;
}

struct GradingStageTest : ::testing::Test {
  ColorLookStore looks{{}, [](const std::string&) {}, false};
  InputColorGradingStage stage{SharedInputPictures::Asker::interface, &looks};
  PixelBuffer card = *picturetesting::ffmpegPicture("testsrc2", 64, 36);

  Image grade(const Image& image, const InputColorAdjustment& adjustment) {
    return stage.graded(image, &adjustment, std::nullopt, SharedInputPictures::shared());
  }
  void loadLook(const fs::path& path = kWarm) {
    (void)looks.cube(path.string());
    looks.waitUntilIdle();
  }
};

TEST_F(GradingStageTest, NothingToDoGivesTheSameImage) {
  const Image image = Image::buffer(card);
  InputColorAdjustment invalid = InputColorAdjustment::neutral();
  invalid.saturation = std::nan("");
  InputColorAdjustment onlyNoise = InputColorAdjustment::neutral();
  onlyNoise.videoEffects = effects([](InputVideoEffects& e) { e.noiseReduction.isOn = true; });
  const std::optional<InputColorAdjustment> cases[] = {
      std::nullopt, InputColorAdjustment::neutral(), invalid, onlyNoise,
      withLook(0.5)  // still being read
  };
  for (const auto& adjustment : cases)
    EXPECT_EQ(stage.graded(image, adjustment, std::nullopt, SharedInputPictures::shared()).node(),
              image.node());
}

// Each case's expected colour from the exact mathematics, step by step.
TEST_F(GradingStageTest, StepsRunInTheirOrder) {
  loadLook();
  const CubeLUT warm = CubeLUT::read(kWarm);
  const InputColorTransform::Look look{warm, 1};
  InputChromaKey key;
  key.keyColour = {0, 1, 0};
  key.tolerance = 0.2;
  key.softness = 0.1;
  key.spill = 0.5;
  struct Case {
    const char* name;
    InputColorAdjustment adjustment;
  };
  std::vector<Case> cases;
  {
    InputColorAdjustment a = withLook(1);
    a.exposureStops = 0.5;
    cases.push_back({"correction then look", a});
    a.videoEffects = effects([](InputVideoEffects& e) { e.blackAndWhite.isOn = true; });
    cases.push_back({"look then black and white", a});
    InputColorAdjustment k = withLook(0.5);
    k.chromaKey = key;
    cases.push_back({"key then half a look", k});
  }
  for (const Case& c : cases) {
    const PixelBuffer out = rendered(grade(Image::buffer(card), c.adjustment), 64, 36);
    double worst = 0;
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 64; ++x) {
        const Bgra in = picturetesting::pixel(card, x, y);
        InputColorTransform::RGB colour{in.r / 255.0, in.g / 255.0, in.b / 255.0};
        double alpha = 1;
        if (c.adjustment.chromaKey) {
          const auto keyed = ChromaKey::evaluate(colour, ChromaKey::Parameters::of(key));
          colour = keyed.colour;
          alpha = keyed.alpha;
        }
        colour = InputColorTransform::evaluate(colour, c.adjustment);
        const InputColorTransform::RGB looked = InputColorTransform::applyingLook(colour, look);
        const double s = std::min(c.adjustment.look->strength, 1.0);
        colour = {colour.red + s * (looked.red - colour.red),
                  colour.green + s * (looked.green - colour.green),
                  colour.blue + s * (looked.blue - colour.blue)};
        if (c.adjustment.videoEffects && c.adjustment.videoEffects->blackAndWhite.isOn)
          colour = InputColorTransform::evaluate(colour, InputColorGradingStage::blackAndWhite());
        const Bgra got = picturetesting::pixel(out, x, y);
        worst = std::max({worst, std::abs(got.a - alpha * 255),
                          std::abs(got.r - colour.red * alpha * 255),
                          std::abs(got.g - colour.green * alpha * 255),
                          std::abs(got.b - colour.blue * alpha * 255)});
      }
    EXPECT_LE(worst, 3.0) << c.name;
  }
}

TEST_F(GradingStageTest, ALookAgainstFFmpegLut3d) {
  const testsupport::TemporaryFolder made("vorlantic-grading");
  const fs::path& folder = made.path();
  const fs::path png = folder / "card.png", raw = folder / "graded.bgra";
  ASSERT_EQ(picturetesting::runFFmpeg(
                {"-f", "lavfi", "-i", "testsrc2=size=96x54", "-frames:v", "1", png.string()}),
            0);
  ASSERT_EQ(picturetesting::runFFmpeg({"-i", png.string(), "-vf",
                                       "lut3d=file=" + kWarm.string() + ":interp=trilinear", "-f",
                                       "rawvideo", "-pix_fmt", "bgra", raw.string()}),
            0);
  const PixelBuffer source = *picturetesting::ffmpegPicture("testsrc2", 96, 54);
  loadLook();
  const PixelBuffer out = rendered(grade(Image::buffer(source), withLook(1)), 96, 54);
  std::ifstream file(raw, std::ios::binary);
  const std::string peer{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_EQ(peer.size(), 96u * 54 * 4);
  int worst = 0;
  for (int y = 0; y < 54; ++y)
    for (int x = 0; x < 96 * 4; ++x)
      worst = std::max(
          worst, std::abs(int(out.row(y)[x]) -
                          int(static_cast<unsigned char>(peer[std::size_t(y) * 96 * 4 + x]))));
  EXPECT_LE(worst, 1);
}

TEST_F(GradingStageTest, AHalfLookIsMixedHalfwayOnceReady) {
  const PixelBuffer grey = picturetesting::solid(8, 8, {128, 128, 128, 255});
  const Image image = Image::buffer(grey);
  EXPECT_EQ(grade(image, withLook(0.5)).node(), image.node());
  loadLook();
  const Bgra full =
      picturetesting::pixel(rendered(grade(Image::buffer(grey), withLook(1)), 8, 8), 4, 4);
  const Bgra half =
      picturetesting::pixel(rendered(grade(Image::buffer(grey), withLook(0.5)), 8, 8), 4, 4);
  EXPECT_NE(full, (Bgra{128, 128, 128, 255}));
  EXPECT_NEAR(half.r, (full.r + 128) / 2.0, 1.0);
  EXPECT_NEAR(half.b, (full.b + 128) / 2.0, 1.0);
}

TEST_F(GradingStageTest, CachesEvictTheLeastRecentlyUsed) {
  auto adjustment = [](int i) {
    InputColorAdjustment a = InputColorAdjustment::neutral();
    a.brightness = 0.01 * (i + 1);
    return a;
  };
  for (int i = 0; i < 16; ++i) (void)stage.filter(adjustment(i));
  EXPECT_EQ(stage.bakes(), 16u);
  (void)stage.filter(adjustment(0));  // now the most recent
  EXPECT_EQ(stage.bakes(), 16u);
  (void)stage.filter(adjustment(16));  // evicts 1
  (void)stage.filter(adjustment(0));
  EXPECT_EQ(stage.bakes(), 17u);
  (void)stage.filter(adjustment(1));
  EXPECT_EQ(stage.bakes(), 18u);
  // A look, key or effect does not make a correction of its own.
  InputColorAdjustment same = adjustment(0);
  same.look = InputColorLook{"x.cube", 1};
  EXPECT_EQ(stage.filter(same), stage.filter(adjustment(0)));

  auto cube = [](std::uint64_t id) {
    return ColorLookStore::Cube{
        id, 2, std::make_shared<std::vector<float>>(colorCubeFloats(2)), {}};
  };
  const auto first = stage.lookFilter(cube(1));
  for (std::uint64_t id = 2; id <= 8; ++id) (void)stage.lookFilter(cube(id));
  EXPECT_EQ(stage.lookFilter(cube(1)), first);
  (void)stage.lookFilter(cube(9));  // evicts 2
  EXPECT_EQ(stage.lookFilter(cube(1)), first);
  const auto second = stage.lookFilter(cube(2));
  (void)second;
  EXPECT_NE(stage.lookFilter(cube(3)), nullptr);
}

TEST_F(GradingStageTest, BlurNeedsAFiniteExtentAndStaysInsideIt) {
  InputColorAdjustment a = InputColorAdjustment::neutral();
  a.videoEffects = effects([](InputVideoEffects& e) {
    e.blur.isOn = true;
    e.blur.radius = 0.05;
  });
  const Image everywhere = Image::colour(ImageColour::white());
  EXPECT_EQ(grade(everywhere, a).node(), everywhere.node());
  EXPECT_TRUE(grade(everywhere, a).extent().isInfinite());

  const PixelBuffer white = picturetesting::solid(40, 20, {255, 255, 255, 255});
  const Image blurred = grade(Image::buffer(white).translated(3, 2), a);
  EXPECT_EQ(blurred.extent(), ImageRect::make(3, 2, 40, 20));
  // Edge pixels repeat: a uniform picture stays uniform to its edges.
  const PixelBuffer out = rendered(blurred.translated(-3, -2), 40, 20);
  EXPECT_EQ(picturetesting::pixel(out, 0, 0), (Bgra{255, 255, 255, 255}));
  EXPECT_EQ(picturetesting::pixel(out, 39, 19), (Bgra{255, 255, 255, 255}));
}

TEST(SpatialEffects, BoxPassesStayNearTheExactKernelOnAStepEdge) {
  for (const double sigma : {6.0, 11.0, 54.0}) {
    const int width = 800, height = 2;
    std::vector<float> box(std::size_t(width) * height * 4), exact, scratch(box.size());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c)
          box[(std::size_t(y) * width + x) * 4 + c] = x < width / 2 ? 0 : 255;
    exact = box;
    SpatialEffects::gaussianBlur(box.data(), scratch.data(), width, height, sigma,
                                 WorkerPool::shared());
    SpatialEffects::exactGaussianBlur(exact.data(), scratch.data(), width, height, sigma,
                                      WorkerPool::shared());
    float worst = 0;
    for (std::size_t i = 0; i < box.size(); ++i)
      worst = std::max(worst, std::abs(box[i] - exact[i]));
    EXPECT_LE(worst, 2.0f) << "sigma " << sigma;
  }
}

TEST(SpatialEffects, VignetteDarkensColourAndKeepsAlpha) {
  std::vector<float> picture(10 * 10 * 4, 200.0f);
  SpatialEffects::vignette(picture.data(), 10, 10, 4, 0.5, WorkerPool::shared());
  EXPECT_FLOAT_EQ(picture[(5 * 10 + 5) * 4], 200.0f);  // within R/2 of the middle
  EXPECT_FLOAT_EQ(picture[0], 100.0f);                 // beyond R
  EXPECT_FLOAT_EQ(picture[3], 200.0f);
  std::vector<float> none(4 * 4, 100.0f);
  SpatialEffects::vignette(none.data(), 2, 2, 0, 0.25, WorkerPool::shared());
  EXPECT_FLOAT_EQ(none[0], 75.0f);
  EXPECT_FLOAT_EQ(none[3], 100.0f);
}

TEST_F(GradingStageTest, WarmFramesAllocateNothing) {
  loadLook();
  InputColorAdjustment colour = withLook(0.7);
  colour.contrast = 1.2;
  InputColorAdjustment spatial = colour;
  spatial.videoEffects = effects([](InputVideoEffects& e) {
    e.blur.isOn = true;
    e.sharpen.isOn = true;
    e.vignette.isOn = true;
  });
  RenderContext context;
  PixelBuffer out = *PixelBuffer::make(64, 36);
  const Image source = Image::buffer(card);
  auto frame = [&] {
    for (const InputColorAdjustment* a : {&colour, &spatial}) {
      const Image graded = grade(source, *a);
      context.render(graded, out);
    }
  };
  for (int i = 0; i < 5; ++i) frame();
  AllocationCounter counter;
  for (int i = 0; i < 50; ++i) frame();
  EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace vorlantic::input_color_grading_stage_test
