#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/picture/input_color_adjustment.h"
#include "video/picture/cube_lut.h"
#include "video/picture/input_color_transform.h"

namespace vorlantic {
namespace {

using namespace InputColorTransform;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void expectNear(const RGB& actual, const RGB& expected, double tolerance = 1e-12) {
  EXPECT_NEAR(actual.red, expected.red, tolerance);
  EXPECT_NEAR(actual.green, expected.green, tolerance);
  EXPECT_NEAR(actual.blue, expected.blue, tolerance);
}

// ---- transfer functions ----

TEST(InputColorTransform, EncodeAndDecodeAtTheBreakPointsAndBeyond) {
  struct Case {
    const char* name;
    std::function<double(double)> f;
    double x;
    double expected;
  };
  const double linearBreak = 0.01805396851080781;
  const double encodedBreak = 0.08124285829863515;
  const std::vector<Case> cases = {
      {"E of NaN", encode, kNaN, 0},
      {"E of +inf", encode, kInf, 0},
      {"E of -inf", encode, -kInf, 0},
      {"E below 0", encode, -0.2, 0},
      {"E of 0", encode, 0, 0},
      {"E above 1", encode, 1.5, 1},
      {"E of 1", encode, 1, 1.099296826809443 - 0.09929682680944296},
      {"E just below the break", encode, 0.018, 4.5 * 0.018},
      {"E at the break", encode, linearBreak,
       1.099296826809443 * std::pow(linearBreak, 0.45) - 0.09929682680944296},
      {"E in the power part", encode, 0.5,
       1.099296826809443 * std::pow(0.5, 0.45) - 0.09929682680944296},
      {"D below 0 stays negative", decode, -0.45, -0.1},
      {"D of 0", decode, 0, 0},
      {"D just below the break", decode, 0.08, 0.08 / 4.5},
      {"D at the break", decode, encodedBreak,
       std::pow((encodedBreak + 1.099296826809443 - 1) / 1.099296826809443, 2.2222222222222223)},
      {"D of 1", decode, 1, 1},
      {"D above 1 is not clamped", decode, 1.2,
       std::pow((1.2 + 1.099296826809443 - 1) / 1.099296826809443, 2.2222222222222223)},
      {"Dc of NaN", decodeClamped, kNaN, 0},
      {"Dc of +inf", decodeClamped, kInf, 0},
      {"Dc below 0", decodeClamped, -0.45, 0},
      {"Dc above 1", decodeClamped, 1.2, 1},
      {"Dc in range", decodeClamped, 0.5, decode(0.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.f(c.x), c.expected, 1e-15);
  }
  // The two pieces meet at the break, and decoding undoes encoding.
  EXPECT_NEAR(4.5 * linearBreak, encode(linearBreak), 1e-9);
  EXPECT_NEAR(decode(encodedBreak), encodedBreak / 4.5, 1e-9);
  for (double x : {0.001, 0.0180539, 0.02, 0.3, 0.9, 1.0}) EXPECT_NEAR(decode(encode(x)), x, 1e-12);
  EXPECT_GT(decode(1.2), 1);
}

// ---- evaluate ----

void full(InputColorAdjustment& a) {
  a.whiteBalance = {1.1, 1, 0.9};
  a.exposureStops = 0.5;
  a.hueShiftDegrees = 30;
  a.saturation = 1.2;
  a.vibrance = 0.3;
  a.shadowLevel = 0.4;
  a.highlightLevel = -0.6;
  a.brightness = 0.05;
  a.contrast = 1.1;
  a.grading.shadows = {200, 0.3, 0.1};
  a.grading.midtones = {40, 0.2, -0.05};
  a.grading.highlights = {20, 0.25, 0.2};
  a.grading.balance = 0.2;
  a.grading.blending = 0.6;
}

TEST(InputColorTransform, EveryStepAloneAndTheFullChain) {
  struct Sample {
    RGB in;
    RGB out;
  };
  struct Case {
    const char* step;
    void (*set)(InputColorAdjustment&);
    std::vector<Sample> samples;
  };
  // Worked out independently from the formulas, in 64-bit floats.
  const std::vector<Case> cases = {
      {"whiteBalance",
       [](InputColorAdjustment& a) {
         a.whiteBalance = {1.2, 1, 0.8};
       },
       {{{0.5, 0.5, 0.5}, {0.5512424744826554, 0.5, 0.44274459066819816}},
        {{0.8, 0.3, 0.1}, {0.87689377390073941, 0.29999999999999999, 0.080959921360089768}},
        {{0.1, 0.6, 0.9}, {0.11704074192521022, 0.60000000000000009, 0.80452953143845363}},
        {{0.02, 0.05, 0.01}, {0.024, 0.050000000000000003, 0.0080000000000000002}},
        {{0.95, 0.9, 0.7}, {1, 0.89999999999999991, 0.62363706105332584}}}},
      {"exposure",
       [](InputColorAdjustment& a) { a.exposureStops = 1; },
       {{{0.5, 0.5, 0.5}, {0.71936676435742308, 0.71936676435742308, 0.71936676435742308}},
        {{0.8, 0.3, 0.1}, {1, 0.44615871300654386, 0.17295066165566492}},
        {{0.1, 0.6, 0.9}, {0.17295066165566492, 0.85597079003286269, 1}},
        {{0.02, 0.05, 0.01}, {0.040000000000000001, 0.09893315592993851, 0.02}},
        {{0.95, 0.9, 0.7}, {1, 1, 0.99257481570830208}}}},
      {"shadowLift",
       [](InputColorAdjustment& a) { a.shadowLevel = 0.7; },
       {{{0.5, 0.5, 0.5}, {0.52388000000000001, 0.52388000000000001, 0.52388000000000001}},
        {{0.8, 0.3, 0.1}, {0.86782543241438359, 0.33011517346961611, 0.11503106989170922}},
        {{0.1, 0.6, 0.9}, {0.10444560933272704, 0.61559884594942849, 0.92229078791944907}},
        {{0.02, 0.05, 0.01}, {0.062500849921597143, 0.14302415082920558, 0.031250424960798572}},
        {{0.95, 0.9, 0.7}, {0.95260693120135009, 0.90248270842973999, 0.70198581734330145}}}},
      {"shadowPull",
       [](InputColorAdjustment& a) { a.shadowLevel = -0.3; },
       {{{0.5, 0.5, 0.5}, {0.4894400000000001, 0.4894400000000001, 0.4894400000000001}},
        {{0.8, 0.3, 0.1}, {0.77367355247789171, 0.28831079278458227, 0.094165688907258599}},
        {{0.1, 0.6, 0.9}, {0.097804460047309638, 0.59229624401637981, 0.88899131439782164}},
        {{0.02, 0.05, 0.01}, {0.012419560278521603, 0.031048900696304005, 0.0062097801392608015}},
        {{0.95, 0.9, 0.7}, {0.95000000000000018, 0.89999999999999991, 0.69999999999999996}}}},
      {"highlightPush",
       [](InputColorAdjustment& a) { a.highlightLevel = 0.4; },
       {{{0.5, 0.5, 0.5}, {0.51096000000000008, 0.51096000000000008, 0.51096000000000008}},
        {{0.8, 0.3, 0.1}, {0.81663989072686061, 0.30738827867242008, 0.10368763385064403}},
        {{0.1, 0.6, 0.9}, {0.10720356975947495, 0.62527603452170266, 0.93611951337903898}},
        {{0.02, 0.05, 0.01}, {0.020000000000000004, 0.05000000000000001, 0.010000000000000002}},
        {{0.95, 0.9, 0.7}, {1, 0.95854337407231482, 0.74682646023816768}}}},
      {"highlightPull",
       [](InputColorAdjustment& a) { a.highlightLevel = -1; },
       {{{0.5, 0.5, 0.5}, {0.47449999999999981, 0.47449999999999981, 0.47449999999999981}},
        {{0.8, 0.3, 0.1}, {0.76319658050712691, 0.2836589119619401, 0.09184384454386546}},
        {{0.1, 0.6, 0.9}, {0.082211562506029956, 0.53758356270606711, 0.81080676282608921}},
        {{0.02, 0.05, 0.01}, {0.020178152267168004, 0.050445380667920023, 0.010089076133584002}},
        {{0.95, 0.9, 0.7}, {0.75358721357192704, 0.71294647119139842, 0.55038350166928485}}}},
      {"saturation",
       [](InputColorAdjustment& a) { a.saturation = 1.5; },
       {{{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}},
        {{0.8, 0.3, 0.1}, {0.92437391432445026, 0.19006303704076632, 0}},
        {{0.1, 0.6, 0.9}, {0, 0.6173779305073086, 1}},
        {{0.02, 0.05, 0.01}, {0.0096330000000000027, 0.054633000000000001, 0}},
        {{0.95, 0.9, 0.7}, {0.97473944319758421, 0.90087199710010357, 0.57349720317521768}}}},
      {"vibrance",
       [](InputColorAdjustment& a) { a.vibrance = 0.6; },
       {{{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}},
        {{0.8, 0.3, 0.1}, {0.81133843528060456, 0.29213193395943837, 0.064911014699707337}},
        {{0.1, 0.6, 0.9}, {0.010468077787621877, 0.60234749279149469, 0.91774545988229783}},
        {{0.02, 0.05, 0.01}, {0.01751192, 0.051111920000000005, 0.0063119200000000004}},
        {{0.95, 0.9, 0.7}, {0.96896246734938662, 0.90066623488420161, 0.60588135696130774}}}},
      {"vibranceNegative",
       [](InputColorAdjustment& a) { a.vibrance = -0.5; },
       {{{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}},
        {{0.8, 0.3, 0.1}, {0.7829284079999056, 0.31128460502246463, 0.14200226129497781}},
        {{0.1, 0.6, 0.9}, {0.15688430685096505, 0.59803637296965972, 0.88491237421926772}},
        {{0.02, 0.05, 0.01}, {0.0220734, 0.049073400000000003, 0.013073400000000004}},
        {{0.95, 0.9, 0.7}, {0.93130453955468351, 0.89935688024184379, 0.77944579835086247}}}},
      {"hue",
       [](InputColorAdjustment& a) { a.hueShiftDegrees = -90; },
       {{{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}},
        {{0.8, 0.3, 0.1}, {0.60750721784235273, 0.31472509373891361, 0.8466551169474883}},
        {{0.1, 0.6, 0.9}, {0, 0.69302554608863798, 0}},
        {{0.02, 0.05, 0.01}, {0.066817155421427021, 0.035446867226029619, 0.016302954533909064}},
        {{0.95, 0.9, 0.7}, {1, 0.84621623127124423, 0.95890363818541835}}}},
      {"grading",
       [](InputColorAdjustment& a) {
         a.grading.shadows = {200, 0.4, 0.2};
       },
       {{{0.5, 0.5, 0.5}, {0.47267783727631596, 0.51202292436913777, 0.51202292436913777}},
        {{0.8, 0.3, 0.1}, {0.78295175112071103, 0.31982096531009602, 0.14220880078215434}},
        {{0.1, 0.6, 0.9}, {0.11145774357756705, 0.60299126663816149, 0.90193637962188467}},
        {{0.02, 0.05, 0.01}, {0.024518494814814815, 0.077481457777777776, 0.037481457777777782}},
        {{0.95, 0.9, 0.7}, {0.9506250152599105, 0.90066341965564423, 0.70087139325339121}}}},
      {"brightness",
       [](InputColorAdjustment& a) { a.brightness = 0.2; },
       {{{0.5, 0.5, 0.5}, {0.69999999999999996, 0.69999999999999996, 0.69999999999999996}},
        {{0.8, 0.3, 0.1}, {1, 0.5, 0.3000000000000001}},
        {{0.1, 0.6, 0.9}, {0.3000000000000001, 0.80000000000000004, 1}},
        {{0.02, 0.05, 0.01}, {0.22000000000000003, 0.25, 0.21000000000000002}},
        {{0.95, 0.9, 0.7}, {1, 1, 0.89999999999999991}}}},
      {"contrast",
       [](InputColorAdjustment& a) { a.contrast = 1.6; },
       {{{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}},
        {{0.8, 0.3, 0.1}, {0.98000000000000009, 0.17999999999999994, 0}},
        {{0.1, 0.6, 0.9}, {0, 0.66000000000000014, 1}},
        {{0.02, 0.05, 0.01}, {0, 0, 0}},
        {{0.95, 0.9, 0.7}, {1, 1, 0.81999999999999995}}}},
      {"full",
       [](InputColorAdjustment& a) { full(a); },
       {{{0.5, 0.5, 0.5}, {0.68096014124800053, 0.61153631358477978, 0.51807233067252745}},
        {{0.8, 0.3, 0.1}, {0.98837932238740334, 0.49444564711917277, 0}},
        {{0.1, 0.6, 0.9}, {0.67329924181647227, 0.6218311740463659, 1}},
        {{0.02, 0.05, 0.01}, {0, 0.15805265756331061, 0.07999707644484344}},
        {{0.95, 0.9, 0.7}, {1, 1, 0.57561974633364554}}}},
  };
  for (const Case& c : cases) {
    InputColorAdjustment adjustment = InputColorAdjustment::neutral();
    c.set(adjustment);
    for (const Sample& sample : c.samples) {
      SCOPED_TRACE(std::string(c.step) + " of " + std::to_string(sample.in.red) + " " +
                   std::to_string(sample.in.green) + " " + std::to_string(sample.in.blue));
      expectNear(evaluate(sample.in, adjustment), sample.out);
    }
  }
}

TEST(InputColorTransform, ANeutralCorrectionPassesEvenOutOfRangeColoursUnchanged) {
  InputColorAdjustment neutral = InputColorAdjustment::neutral();
  // Hues, balance and blending alone change nothing; nor does a look in the record.
  neutral.grading.shadows.hueDegrees = 120;
  neutral.grading.midtones.hueDegrees = 300;
  neutral.grading.balance = -0.7;
  neutral.grading.blending = 0.1;
  neutral.look = InputColorLook{"a.cube", 1};
  for (const RGB& colour : {RGB{1.2, -0.1, 0.5}, RGB{kNaN, 2, 3}, RGB{0.3, 0.4, 0.5}}) {
    const RGB out = evaluate(colour, neutral);
    EXPECT_EQ(std::memcmp(&out, &colour, sizeof out), 0);
  }
}

TEST(InputColorTransform, AnyOtherAdjustmentKeepsEveryChannelWithinRange) {
  InputColorAdjustment adjustment = InputColorAdjustment::neutral();
  full(adjustment);
  adjustment.exposureStops = 5;
  adjustment.contrast = 2;
  for (double r : {-0.5, 0.0, 0.3, 1.0, 1.5})
    for (double g : {-0.5, 0.0, 0.6, 1.0, 1.5})
      for (double b : {0.0, 0.2, 1.0, 3.0}) {
        const RGB out = evaluate({r, g, b}, adjustment);
        for (double c : {out.red, out.green, out.blue}) {
          EXPECT_GE(c, 0);
          EXPECT_LE(c, 1);
        }
      }
  InputColorAdjustment saturated = InputColorAdjustment::neutral();
  saturated.saturation = 1.0000001;
  const RGB out = evaluate({1.2, -0.1, 0.5}, saturated);
  EXPECT_EQ(out.red, 1);
  EXPECT_EQ(out.green, 0);
}

TEST(InputColorTransform, SaturationZeroMapsEveryColourToItsGrey) {
  InputColorAdjustment adjustment = InputColorAdjustment::neutral();
  adjustment.saturation = 0;
  for (const RGB& colour : {RGB{0.8, 0.3, 0.1}, RGB{0.1, 0.6, 0.9}, RGB{1, 0, 0}}) {
    const double grey =
        encode(luma({decode(colour.red), decode(colour.green), decode(colour.blue)}));
    expectNear(evaluate(colour, adjustment), {grey, grey, grey});
  }
}

TEST(InputColorTransform, NaNSettingsGiveColoursWithinRangeRatherThanFaults) {
  for (auto set : {+[](InputColorAdjustment& a) { a.shadowLevel = kNaN; },
                   +[](InputColorAdjustment& a) { a.hueShiftDegrees = kNaN; },
                   +[](InputColorAdjustment& a) {
                     a.grading.shadows = {kNaN, 0.5, 0};
                   },
                   +[](InputColorAdjustment& a) {
                     a.grading.blending = kNaN;
                     a.grading.midtones.strength = 1;
                   },
                   +[](InputColorAdjustment& a) { a.contrast = kNaN; }}) {
    InputColorAdjustment adjustment = InputColorAdjustment::neutral();
    set(adjustment);
    const RGB out = evaluate({0.4, 0.5, 0.6}, adjustment);
    for (double c : {out.red, out.green, out.blue}) {
      EXPECT_GE(c, 0);
      EXPECT_LE(c, 1);
    }
  }
}

// ---- curves, levels, masks ----

TEST(InputColorTransform, MeasuredCurvesPassThroughTheirSamplesAndStayMonotone) {
  const MeasuredCurve& curve = LevelCurve::shadowsLifted().half;
  for (std::size_t k = 0; k < MeasuredCurve::samples; ++k)
    EXPECT_NEAR(curve.value(0.05 * static_cast<double>(k)), curve.output[k], 1e-12) << k;
  EXPECT_EQ(curve.value(-1), 0);
  EXPECT_EQ(curve.value(2), 1);
  EXPECT_EQ(curve.value(kNaN), 0);
  double previous = 0;
  for (int i = 0; i <= 1000; ++i) {
    const double value = curve.value(i / 1000.0);
    EXPECT_GE(value, previous - 1e-15);
    previous = value;
  }
  // A flat stretch stays flat: the tangents at both ends of a zero secant are 0.
  const MeasuredCurve& flat = GradingMasks::midtoneLuminance();
  EXPECT_EQ(flat.tangents[0], 0);
  EXPECT_EQ(flat.tangents[1], 0);
  EXPECT_EQ(flat.value(0.025), 0);
}

TEST(InputColorTransform, LevelCurvesBlendTowardsTheirHalfAndFullCurves) {
  const LevelCurve& curve = LevelCurve::highlightsPulled();
  for (double x : {0.0, 0.13, 0.5, 0.77, 1.0}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(curve.apply(x, 0.5), curve.half.value(x), 1e-15);
    EXPECT_EQ(curve.apply(x, 1), curve.full.value(x));
    EXPECT_EQ(curve.apply(x, 3), curve.full.value(x));
    EXPECT_EQ(curve.apply(x, 0), x);
    EXPECT_EQ(curve.apply(x, -1), x);
    EXPECT_NEAR(curve.apply(x, 0.25), x + 0.5 * (curve.half.value(x) - x), 1e-15);
    EXPECT_NEAR(curve.apply(x, 0.75),
                curve.half.value(x) + 0.5 * (curve.full.value(x) - curve.half.value(x)), 1e-15);
  }
  EXPECT_EQ(curve.apply(1.4, 0), 1);
  EXPECT_EQ(curve.apply(-0.4, 0), 0);
}

TEST(InputColorTransform, LevelledAppliesShadowsThenHighlights) {
  InputColorAdjustment adjustment = InputColorAdjustment::neutral();
  EXPECT_EQ(levelled(0.3, adjustment), 0.3);
  EXPECT_EQ(levelled(1.7, adjustment), 1.7);
  adjustment.shadowLevel = 0.6;
  adjustment.highlightLevel = -0.2;
  const double x = 0.3;
  EXPECT_EQ(levelled(x, adjustment),
            LevelCurve::highlightsPulled().apply(LevelCurve::shadowsLifted().apply(x, 0.6), 0.2));
  adjustment.shadowLevel = -1;
  adjustment.highlightLevel = 0.9;
  EXPECT_EQ(levelled(x, adjustment),
            LevelCurve::highlightsPushed().apply(LevelCurve::shadowsPulled().apply(x, 1), 0.9));
}

TEST(InputColorTransform, GradingMasksAtTheDefaultsAndAtTheEnds) {
  const GradingMasks defaults(0.5, 0);
  EXPECT_NEAR(defaults.shadowsUpperEdge, 0.37, 1e-15);
  EXPECT_NEAR(defaults.shadowsUpperHalfWidth, 0.27, 1e-15);
  EXPECT_NEAR(defaults.midtonesLowerEdge, 0.30, 1e-15);
  EXPECT_NEAR(defaults.midtonesLowerHalfWidth, 0.26, 1e-15);
  EXPECT_NEAR(defaults.midtonesUpperEdge, 0.64, 1e-15);
  EXPECT_NEAR(defaults.midtonesUpperHalfWidth, 0.30, 1e-15);
  EXPECT_NEAR(defaults.highlightsLowerEdge, 0.74, 1e-15);
  EXPECT_NEAR(defaults.highlightsLowerHalfWidth, 0.76, 1e-15);
  // Out-of-range settings are held to the tables' ends.
  EXPECT_EQ(GradingMasks(7, 3), GradingMasks(1, 1));
  const GradingMasks ends(1, 1);
  EXPECT_NEAR(ends.shadowsUpperEdge, 0.58 - 0.31, 1e-15);
  EXPECT_NEAR(ends.highlightsLowerEdge, 0.74 - (0.58 - 0.37) - 0.32, 1e-15);
  // Every range fades out towards white.
  EXPECT_EQ(defaults.shadows(1), 0);
  EXPECT_EQ(defaults.midtones(1), 0);
  EXPECT_EQ(defaults.highlights(1), 0);
  EXPECT_NEAR(defaults.shadows(0), 1.55, 1e-12);
  EXPECT_LT(defaults.highlights(0), 0.001);
  EXPECT_EQ(defaults.midtones(0), 0);
}

TEST(InputColorTransform, BandHuesPointAlongTheirSectorsColour) {
  // A grey colour gets an offset along H less its luma, scaled by the band's weight.
  const auto direction = [](double hue) {
    InputColorGrading grading = InputColorGrading::neutral();
    grading.shadows = {hue, 1, 0};
    const RGB offset = gradeOffset(grading, 0.02, 0.02, 0.02);
    const double largest =
        std::max({std::abs(offset.red), std::abs(offset.green), std::abs(offset.blue)});
    return RGB{offset.red / largest, offset.green / largest, offset.blue / largest};
  };
  const auto lessLuma = [](RGB h) {
    const double y = luma(h);
    const RGB d{h.red - y, h.green - y, h.blue - y};
    const double largest = std::max({std::abs(d.red), std::abs(d.green), std::abs(d.blue)});
    return RGB{d.red / largest, d.green / largest, d.blue / largest};
  };
  struct Case {
    double hue;
    RGB h;
  };
  for (const Case& c : std::vector<Case>{{0, {1, -1.0 / 3, 0}},
                                         {20, {1, 0, 0}},
                                         {80, {1, 1, 0}},
                                         {140, {0, 1, 0}},
                                         {200, {0, 1, 1}},
                                         {260, {0, 0, 1}},
                                         {320, {1, 0, 1}},
                                         {360, {1, 0, 1.0 / 3}}}) {
    SCOPED_TRACE(c.hue);
    expectNear(direction(c.hue), lessLuma(c.h), 1e-12);
  }
}

TEST(InputColorTransform, GradeOffsetOfBandsWithoutEffectIsZero) {
  InputColorGrading grading = InputColorGrading::neutral();
  grading.shadows.hueDegrees = 100;
  grading.balance = 1;
  grading.blending = 0;
  EXPECT_EQ(gradeOffset(grading, 0.2, 0.5, 0.9), (RGB{0, 0, 0}));
  // A luminance change alone moves all three channels by one amount.
  grading.midtones.luminance = 0.5;
  const RGB offset = gradeOffset(grading, 0.2, 0.2, 0.2);
  EXPECT_GT(offset.red, 0);
  EXPECT_EQ(offset.red, offset.green);
  EXPECT_EQ(offset.green, offset.blue);
  const double e0 = encode(0.2);
  EXPECT_NEAR(offset.red,
              decodeClamped(e0 + 0.5 * GradingMasks::midtoneLuminance().value(e0)) - decode(e0),
              1e-15);
}

TEST(InputColorTransform, VibranceSparesGreysBlacksAndFullySaturatedColours) {
  for (double amount : {-1.0, -0.3, 0.4, 1.0}) {
    for (const RGB& c : {RGB{0.3, 0.3, 0.3}, RGB{0, 0, 0}, RGB{0.5, 0.2, 0}, RGB{0, 0.8, 0.1}}) {
      SCOPED_TRACE(amount);
      expectNear(vibrance(c.red, c.green, c.blue, amount), c, 1e-15);
    }
  }
  for (double amount : {0.0, kNaN, kInf})
    expectNear(vibrance(0.5, 0.2, 0.1, amount), {0.5, 0.2, 0.1}, 0);
}

TEST(InputColorTransform, VibranceProtectsSkinTonesAtHalfStrength) {
  // Two colours of the same saturation: one at hue 25° (skin), one at hue 215°.
  const auto linear = [](double r, double g, double b) {
    return RGB{decode(r), decode(g), decode(b)};
  };
  const RGB skin = linear(0.8, 0.5 + 0.3 * 25.0 / 60, 0.5);
  const RGB sky = linear(0.5, 0.5 + 0.3 * 25.0 / 60, 0.8);
  const auto gain = [](const RGB& c, double amount) {
    const RGB v = vibrance(c.red, c.green, c.blue, amount);
    return (v.red - v.blue) / (c.red - c.blue);
  };
  const double weight = 1 - 0.3 / 0.8;
  EXPECT_NEAR(gain(skin, 1) - 1, 0.5 * weight, 1e-12);
  EXPECT_NEAR(gain(sky, 1) - 1, weight, 1e-12);
  EXPECT_NEAR(gain(sky, -1), 1 - weight, 1e-12);
  EXPECT_NEAR(gain(skin, -1), 1 - weight, 1e-12);  // no protection when reducing
}

// ---- cubes ----

TEST(InputColorTransform, ACubeOfDimensionTwoHoldsTheEightCorners) {
  const ColorCubeData cube = cubeData(InputColorAdjustment::neutral(), nullptr, 2);
  ASSERT_EQ(cube->size(), 8u * 4);
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) {
        const float* entry = cube->data() + 4 * (r + 2 * g + 4 * b);
        EXPECT_EQ(entry[0], r);
        EXPECT_EQ(entry[1], g);
        EXPECT_EQ(entry[2], b);
        EXPECT_EQ(entry[3], 1);
      }
}

TEST(InputColorTransform, EveryCubeEntryIsTheEvaluatedLatticeColour) {
  InputColorAdjustment adjustment = InputColorAdjustment::neutral();
  full(adjustment);
  const int n = 17;
  const ColorCubeData cube = cubeData(adjustment, nullptr, n);
  ASSERT_EQ(cube->size(), static_cast<std::size_t>(n * n * n * 4));
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        const RGB colour = evaluate({r / 16.0, g / 16.0, b / 16.0}, adjustment);
        const float* entry = cube->data() + 4 * (r + n * g + n * n * b);
        ASSERT_EQ(entry[0], static_cast<float>(colour.red));
        ASSERT_EQ(entry[1], static_cast<float>(colour.green));
        ASSERT_EQ(entry[2], static_cast<float>(colour.blue));
        ASSERT_EQ(entry[3], 1);
      }
}

TEST(InputColorTransform, PlanesFilledInPiecesMakeTheSameCube) {
  InputColorAdjustment adjustment = InputColorAdjustment::neutral();
  full(adjustment);
  const int n = 9;
  const ColorCubeData whole = cubeData(adjustment, nullptr, n);
  std::vector<float> pieces(colorCubeFloats(n), -1);
  fillCubePlanes(adjustment, nullptr, n, 5, 9, pieces);
  fillCubePlanes(adjustment, nullptr, n, 0, 2, pieces);
  fillCubePlanes(adjustment, nullptr, n, 2, 2, pieces);
  fillCubePlanes(adjustment, nullptr, n, 2, 5, pieces);
  EXPECT_EQ(pieces, *whole);
}

TEST(InputColorTransform, ALookIsBlendedInByItsStrength) {
  CubeLUT lut =
      CubeLUT::parse("LUT_3D_SIZE 2\n1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n");
  const Look inverting{lut, 1};
  const Look half{lut, 0.5};
  const Look none{lut, 0};
  const Look beyond{lut, 4};
  const RGB colour{0.2, 0.7, 1};
  expectNear(applyingLook(colour, inverting), {0.8, 0.3, 0});
  expectNear(applyingLook(colour, half), {0.5, 0.5, 0.5});
  expectNear(applyingLook(colour, beyond), {0.8, 0.3, 0});
  EXPECT_EQ(applyingLook({1.5, -1, 0.5}, none), (RGB{1.5, -1, 0.5}));
  EXPECT_EQ(applyingLook({1.5, -1, 0.5}, Look{lut, kNaN}), (RGB{1.5, -1, 0.5}));

  const ColorCubeData cube = cubeData(InputColorAdjustment::neutral(), &inverting, 3);
  const float* middle = cube->data() + 4 * (1 + 3 * 0 + 9 * 2);  // (0.5, 0, 1)
  EXPECT_FLOAT_EQ(middle[0], 0.5f);
  EXPECT_FLOAT_EQ(middle[1], 1);
  EXPECT_FLOAT_EQ(middle[2], 0);
  EXPECT_EQ(middle[3], 1);
}

TEST(InputColorTransform, LookValuesOutsideTheRangeAreHeldAfterBlending) {
  const CubeLUT lut = CubeLUT::parse("LUT_1D_SIZE 2\n-1 0 3e38\n2 0.5 1e39\n");
  const RGB out = applyingLook({0.5, 1, 0.5}, Look{lut, 1});
  EXPECT_EQ(out.red, 0.5);  // -1 + 0.5·3 = 0.5
  EXPECT_EQ(out.green, 0.5);
  EXPECT_EQ(out.blue, 0);  // the table's infinity blends to a non-finite value
}

TEST(InputColorTransformDeathTest, ACubeBelowDimensionTwoStopsTheProgram) {
  EXPECT_DEATH(cubeData(InputColorAdjustment::neutral(), nullptr, 1), "at least 2");
  std::vector<float> cube(colorCubeFloats(4));
  EXPECT_DEATH(fillCubePlanes(InputColorAdjustment::neutral(), nullptr, 4, 3, 5, cube),
               "do not fit");
}

}  // namespace
}  // namespace vorlantic
