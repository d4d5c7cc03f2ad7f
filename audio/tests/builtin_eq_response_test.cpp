#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/builtin/band_design.h"
#include "audio/builtin/eq_response.h"

namespace vorlantic::audio {
namespace {

using Type = VorlanticEQBandType;

// An EQ that is on with one band in the given slot switched on.
VorlanticEQParameters oneBand(std::size_t slot, VorlanticEQBandParameters band) {
  auto eq = VorlanticBuiltInEffectsNeutralParameters().eq;
  eq.isOn = true;
  band.isOn = true;
  eq.bands[slot] = band;
  return eq;
}

TEST(BuiltinEQResponse, BandResponsesAtTheirCentreAndFarAway) {
  struct Case {
    const char* name;
    std::size_t slot;
    VorlanticEQBandParameters band;
    double frequency;
    double expected;
    double tolerance;
  };
  const Case cases[] = {
      {"bell centre", 2, {true, Type::bell, 1000, 6, 0.707, 24}, 1000, 6, 1e-9},
      {"bell below", 2, {true, Type::bell, 1000, 6, 0.707, 24}, 20, 0, 0.01},
      {"bell above", 2, {true, Type::bell, 1000, 6, 0.707, 24}, 20000, 0, 0.05},
      {"cut centre", 2, {true, Type::bell, 3000, -18, 4, 24}, 3000, -18, 1e-9},
      {"low shelf corner", 1, {true, Type::lowShelf, 200, 12, 0.707, 24}, 200, 6, 1e-9},
      {"low shelf floor", 1, {true, Type::lowShelf, 200, 12, 0.707, 24}, 20, 12, 0.05},
      {"low shelf top", 1, {true, Type::lowShelf, 200, 12, 0.707, 24}, 10000, 0, 0.01},
      {"high shelf corner", 3, {true, Type::highShelf, 5000, -10, 0.707, 24}, 5000, -5, 1e-9},
      {"high shelf top", 3, {true, Type::highShelf, 5000, -10, 0.707, 24}, 20000, -10, 0.1},
      {"high shelf floor", 3, {true, Type::highShelf, 5000, -10, 0.707, 24}, 100, 0, 0.01},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(VorlanticEQResponseDecibels(oneBand(c.slot, c.band), 48000, c.frequency),
                c.expected, c.tolerance)
        << c.name;
  }
}

TEST(BuiltinEQResponse, PassFiltersAreButterworthOfTheirSlope) {
  // -3.01 dB at the corner for every order, and the order's fall one octave away.
  for (std::int32_t slope : {12, 24, 36, 48}) {
    const double order = slope / 6.0;
    const double octaveAway = -10 * std::log10(1 + std::pow(2.0, 2 * order));
    const auto highPass = oneBand(0, {true, Type::highPass, 100, 0, 0.707, slope});
    EXPECT_NEAR(VorlanticEQResponseDecibels(highPass, 48000, 100), -3.0103, 1e-4) << slope;
    EXPECT_NEAR(VorlanticEQResponseDecibels(highPass, 48000, 50), octaveAway, 0.05) << slope;
    EXPECT_NEAR(VorlanticEQResponseDecibels(highPass, 48000, 10000), 0, 1e-3) << slope;

    const auto lowPass = oneBand(4, {true, Type::lowPass, 2000, 0, 0.707, slope});
    EXPECT_NEAR(VorlanticEQResponseDecibels(lowPass, 48000, 2000), -3.0103, 1e-4) << slope;
    EXPECT_NEAR(VorlanticEQResponseDecibels(lowPass, 48000, 40), 0, 1e-3) << slope;
  }
  // Gain and q play no part in a pass filter.
  EXPECT_EQ(
      VorlanticEQResponseDecibels(oneBand(0, {true, Type::highPass, 100, 12, 5, 24}), 48000, 70),
      VorlanticEQResponseDecibels(oneBand(0, {true, Type::highPass, 100, 0, 0.3, 24}), 48000, 70));
}

TEST(BuiltinEQResponse, BandsAddUpAndOffMeansFlat) {
  auto eq = oneBand(2, {true, Type::bell, 1000, 6, 0.707, 24});
  eq.bands[3] = {true, Type::highShelf, 1000, 4, 0.707, 24};
  EXPECT_NEAR(VorlanticEQResponseDecibels(eq, 48000, 1000), 8, 1e-9);

  eq.bands[3].isOn = false;
  EXPECT_NEAR(VorlanticEQResponseDecibels(eq, 48000, 1000), 6, 1e-9);

  eq.isOn = false;
  for (double f : {20.0, 1000.0, 20000.0}) EXPECT_EQ(VorlanticEQResponseDecibels(eq, 48000, f), 0);

  eq.isOn = true;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(VorlanticEQResponseDecibels(eq, 48000, 0), 0);
  EXPECT_EQ(VorlanticEQResponseDecibels(eq, 48000, -5), 0);
  EXPECT_EQ(VorlanticEQResponseDecibels(eq, 0, 1000), 0);
  EXPECT_EQ(VorlanticEQResponseDecibels(eq, nan, 1000), 0);
  EXPECT_EQ(VorlanticEQResponseDecibels(eq, 48000, nan), 0);
}

TEST(BuiltinEQResponse, OutOfRangeSettingsAreDrawnAsTheProcessorWouldRunThem) {
  // A bell asked for +30 dB at 30 kHz is drawn as +18 dB at 20 kHz.
  const auto eq = oneBand(2, {true, Type::bell, 30000, 30, 1, 24});
  EXPECT_NEAR(VorlanticEQResponseDecibels(eq, 48000, 20000), 18, 1e-9);
  // Slot 1 is always a high-pass, whatever it says.
  const auto slotOne = oneBand(0, {true, Type::bell, 1000, 12, 1, 24});
  EXPECT_NEAR(VorlanticEQResponseDecibels(slotOne, 48000, 1000), -3.0103, 1e-4);
}

TEST(BuiltinBandDesign, SectionCountsFollowTheTypeAndSlope) {
  using builtin::detail::designBand;
  EXPECT_EQ(designBand(Type::bell, 48, 1000, 6, 1, 48000).sectionCount, 1);
  EXPECT_EQ(designBand(Type::lowShelf, 12, 1000, 6, 1, 48000).sectionCount, 1);
  EXPECT_EQ(designBand(Type::highShelf, 12, 1000, 6, 1, 48000).sectionCount, 1);
  EXPECT_EQ(designBand(Type::highPass, 12, 1000, 0, 1, 48000).sectionCount, 1);
  EXPECT_EQ(designBand(Type::highPass, 30, 1000, 0, 1, 48000).sectionCount, 2);
  EXPECT_EQ(designBand(Type::lowPass, 31, 1000, 0, 1, 48000).sectionCount, 3);
  EXPECT_EQ(designBand(Type::lowPass, 48, 1000, 0, 1, 48000).sectionCount, 4);
  const auto unknown = designBand(static_cast<Type>(9), 24, 1000, 6, 1, 48000);
  EXPECT_EQ(unknown, builtin::detail::BandDesign{});
  // Unused sections pass through.
  const auto bell = designBand(Type::bell, 24, 1000, 6, 1, 48000);
  EXPECT_EQ(bell.sections[1], builtin::detail::BiquadCoefficients{});
}

}  // namespace
}  // namespace vorlantic::audio
