#include "video/picture/chroma_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vorlantic {
namespace {

using InputColorTransform::RGB;

constexpr RGB kStudioGreen{0, 177.0 / 255, 64.0 / 255};

ChromaKey::Parameters key(double tolerance, double softness, double spill,
                          RGB colour = kStudioGreen) {
  return {colour, tolerance, softness, spill};
}

double testLuma(const RGB& c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; }

TEST(ChromaKey, ParametersOfAStoredKeyLeaveItsSwitchOut) {
  InputChromaKey stored{false, {0.1, 0.8, 0.2}, 0.3, 0.2, 0.5};
  EXPECT_EQ(ChromaKey::Parameters::of(stored),
            (ChromaKey::Parameters{{0.1, 0.8, 0.2}, 0.3, 0.2, 0.5}));
}

TEST(ChromaKey, AGreyKeyColourKeysNothing) {
  for (const RGB& grey :
       {RGB{0.5, 0.5, 0.5}, RGB{1, 1, 1}, RGB{0, 0, 0}, RGB{0.51, 0.5, 0.5}, RGB{NAN, 0, 0}}) {
    for (const RGB& pixel : {RGB{0.5, 0.5, 0.5}, RGB{1.2, -0.3, 0.4}}) {
      const ChromaKey::Keyed keyed = ChromaKey::evaluate(pixel, key(0.5, 0.1, 1, grey));
      EXPECT_EQ(keyed.alpha, 1);
      EXPECT_EQ(keyed.colour, pixel);  // not even clamped
    }
  }
}

TEST(ChromaKey, TheAlphaCurveRisesFromTheToleranceOverTheSoftness) {
  // A grey pixel lies exactly one normalised distance from any key colour.
  struct Case {
    double tolerance;
    double softness;
    double alpha;
  };
  const std::vector<Case> cases = {
      {1, 0.5, 0},          // within the tolerance
      {0.5, 0.5, 1},        // at tolerance + softness
      {0.2, 0.5, 1},        // beyond it
      {0.8, 0.4, 0.5},      // half way: smoothstep(0.5)
      {0.9, 0.4, 0.15625},  // a quarter: smoothstep(0.25)
      {0.999, 0, 1},        // softness 0 is a hard edge
      {1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance);
    EXPECT_NEAR(ChromaKey::evaluate({0.4, 0.4, 0.4}, key(c.tolerance, c.softness, 0)).alpha,
                c.alpha, 1e-9);
  }
  EXPECT_EQ(ChromaKey::evaluate(kStudioGreen, key(0, 0.1, 0)).alpha, 0);
  EXPECT_EQ(ChromaKey::evaluate({1, 0, 1}, key(0.3, 0.1, 0)).alpha, 1);  // magenta is far
}

TEST(ChromaKey, DeSpillTakesOutTheKeyColoursChromaOnly) {
  const RGB greenish{0.4, 0.6, 0.4};
  const RGB full = ChromaKey::evaluate(greenish, key(0, 0, 1)).colour;
  const RGB half = ChromaKey::evaluate(greenish, key(0, 0, 0.5)).colour;
  const RGB none = ChromaKey::evaluate(greenish, key(0, 0, 0)).colour;
  const RGB beyond = ChromaKey::evaluate(greenish, key(0, 0, 3)).colour;
  EXPECT_NEAR(none.red, greenish.red, 1e-12);
  EXPECT_NEAR(none.green, greenish.green, 1e-12);
  EXPECT_NEAR(none.blue, greenish.blue, 1e-12);
  EXPECT_LT(full.green, half.green);
  EXPECT_LT(half.green, greenish.green);
  EXPECT_EQ(beyond, full);  // a spill above 1 counts as 1
  for (const RGB& c : {full, half})
    EXPECT_NEAR(testLuma(c), testLuma(greenish), 1e-12);  // luma is kept
  // Nothing of the key direction is left in the fully de-spilled pixel.
  const auto chroma = [](const RGB& c) {
    const double y = testLuma(c);
    return RGB{(c.red - y) / 1.5748, 0, (c.blue - y) / 1.8556};
  };
  const RGB k = chroma(kStudioGreen);
  const RGB p = chroma(full);
  EXPECT_NEAR(p.red * k.red + p.blue * k.blue, 0, 1e-12);
  // A pixel leaning away from the key colour keeps its chroma.
  const RGB magenta{0.7, 0.3, 0.7};
  const RGB kept = ChromaKey::evaluate(magenta, key(0, 0, 1)).colour;
  EXPECT_NEAR(kept.red, magenta.red, 1e-12);
  EXPECT_NEAR(kept.green, magenta.green, 1e-12);
  EXPECT_NEAR(kept.blue, magenta.blue, 1e-12);
}

TEST(ChromaKey, RebuiltColoursAreHeldWithinRange) {
  const ChromaKey::Keyed keyed = ChromaKey::evaluate({1.5, -0.5, 0.2}, key(0.1, 0.1, 0));
  for (double c : {keyed.colour.red, keyed.colour.green, keyed.colour.blue}) {
    EXPECT_GE(c, 0);
    EXPECT_LE(c, 1);
  }
  EXPECT_EQ(ChromaKey::evaluate({NAN, 0.5, 0.5}, key(0.1, 0.1, 0)).colour, (RGB{0, 0, 0}));
}

TEST(ChromaKey, TheCubeIsPremultipliedAtEveryLatticePoint) {
  const ChromaKey::Parameters parameters = key(0.45, 0.2, 0.6);
  const int n = 5;
  const ColorCubeData cube = ChromaKey::cubeData(parameters, n);
  ASSERT_EQ(cube->size(), colorCubeFloats(n));
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        const ChromaKey::Keyed keyed = ChromaKey::evaluate({r / 4.0, g / 4.0, b / 4.0}, parameters);
        const float* entry = cube->data() + 4 * (r + n * g + n * n * b);
        EXPECT_EQ(entry[0], static_cast<float>(keyed.colour.red * keyed.alpha));
        EXPECT_EQ(entry[1], static_cast<float>(keyed.colour.green * keyed.alpha));
        EXPECT_EQ(entry[2], static_cast<float>(keyed.colour.blue * keyed.alpha));
        EXPECT_EQ(entry[3], static_cast<float>(keyed.alpha));
      }
  // The green corner is keyed out.
  EXPECT_EQ(cube->data()[4 * (0 + n * 4 + 0) + 3], 0);

  std::vector<float> pieces(colorCubeFloats(n));
  ChromaKey::fillCubePlanes(parameters, n, 3, 5, pieces);
  ChromaKey::fillCubePlanes(parameters, n, 0, 3, pieces);
  EXPECT_EQ(pieces, *cube);
}

TEST(ChromaKeyDeathTest, ACubeBelowDimensionTwoStopsTheProgram) {
  EXPECT_DEATH(ChromaKey::cubeData(key(0.3, 0.2, 0), 0), "at least 2");
}

}  // namespace
}  // namespace vorlantic
