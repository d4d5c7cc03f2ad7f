#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/builtin/parameters.h"

namespace vorlantic::audio {
namespace {

using builtin::sanitized;
using Type = VorlanticEQBandType;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(BuiltinParameters, NeutralRecordHasEachSlotAtItsShapeAndEverythingOff) {
  const auto& neutral = VorlanticBuiltInEffectsNeutralParameters();
  EXPECT_FALSE(neutral.eq.isOn);
  const Type types[] = {Type::highPass, Type::lowShelf, Type::bell, Type::highShelf, Type::lowPass};
  const double frequencies[] = {80, 200, 1000, 5000, 18000};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& band = neutral.eq.bands[i];
    EXPECT_FALSE(band.isOn);
    EXPECT_EQ(band.type, types[i]);
    EXPECT_EQ(band.frequency, frequencies[i]);
    EXPECT_EQ(band.gainDecibels, 0);
    EXPECT_EQ(band.q, 0.707);
    EXPECT_EQ(band.slopeDecibelsPerOctave, 24);
  }
  EXPECT_EQ(neutral.compressor, (VorlanticCompressorParameters{false, -18, 3, 10, 150, 0}));
  EXPECT_EQ(neutral.limiter, (VorlanticLimiterParameters{false, 0, -1, 50}));
  // Already legal at any ordinary rate.
  EXPECT_EQ(sanitized(neutral, 48000), neutral);
}

TEST(BuiltinParameters, EachSlotKeepsOnlyItsPermittedShapes) {
  struct Case {
    std::size_t slot;
    Type given;
    Type expected;
  };
  const Case cases[] = {
      {0, Type::bell, Type::highPass},           {0, Type::lowPass, Type::highPass},
      {1, Type::lowShelf, Type::lowShelf},       {1, Type::highShelf, Type::bell},
      {1, Type::highPass, Type::bell},           {2, Type::lowShelf, Type::bell},
      {3, Type::highShelf, Type::highShelf},     {3, Type::lowShelf, Type::bell},
      {4, Type::highPass, Type::lowPass},        {2, static_cast<Type>(17), Type::bell},
      {4, static_cast<Type>(-3), Type::lowPass},
  };
  for (const auto& c : cases) {
    auto record = VorlanticBuiltInEffectsNeutralParameters();
    record.eq.bands[c.slot].type = c.given;
    EXPECT_EQ(sanitized(record, 48000).eq.bands[c.slot].type, c.expected)
        << "slot " << c.slot << " given " << static_cast<int>(c.given);
  }
}

TEST(BuiltinParameters, BandValuesAreReplacedWhenNotFiniteThenClamped) {
  struct Case {
    std::size_t slot;
    double sampleRate;
    double frequency, gain, q;
    std::int32_t slope;
    double expectedFrequency, expectedGain, expectedQ;
    std::int32_t expectedSlope;
  };
  const Case cases[] = {
      {2, 48000, 30000, 0, 1, 24, 20000, 0, 1, 24},
      {2, 32000, 30000, 0, 1, 24, 14400, 0, 1, 24},
      {2, 48000, 5, 0, 1, 24, 20, 0, 1, 24},
      {4, 48000, kNaN, 0, 1, 24, 18000, 0, 1, 24},
      // The slot's neutral frequency, limited by what the rate allows.
      {4, 32000, kInf, 0, 1, 24, 14400, 0, 1, 24},
      {1, 48000, 200, 30, 5, 24, 200, 18, 2, 24},
      {3, 48000, 200, -kInf, 5, 24, 200, 0, 2, 24},
      {2, 48000, 200, -40, 5, 24, 200, -18, 5, 24},
      {2, 48000, 200, kNaN, 50, 24, 200, 0, 10, 24},
      {0, 48000, 200, 0, 0, 24, 200, 0, 0.1, 24},
      {0, 48000, 200, 0, kNaN, 24, 200, 0, 0.707, 24},
      {0, 48000, 200, 0, 1, -5, 200, 0, 1, 12},
      {0, 48000, 200, 0, 1, 18, 200, 0, 1, 12},
      {0, 48000, 200, 0, 1, 19, 200, 0, 1, 24},
      {0, 48000, 200, 0, 1, 30, 200, 0, 1, 24},
      {0, 48000, 200, 0, 1, 31, 200, 0, 1, 36},
      {0, 48000, 200, 0, 1, 42, 200, 0, 1, 36},
      {0, 48000, 200, 0, 1, 43, 200, 0, 1, 48},
      {0, 48000, 200, 0, 1, 100, 200, 0, 1, 48},
  };
  for (const auto& c : cases) {
    auto record = VorlanticBuiltInEffectsNeutralParameters();
    auto& band = record.eq.bands[c.slot];
    band = {true, band.type, c.frequency, c.gain, c.q, c.slope};
    const auto out = sanitized(record, c.sampleRate).eq.bands[c.slot];
    EXPECT_EQ(out.frequency, c.expectedFrequency) << "frequency " << c.frequency;
    EXPECT_EQ(out.gainDecibels, c.expectedGain) << "gain " << c.gain;
    EXPECT_EQ(out.q, c.expectedQ) << "q " << c.q;
    EXPECT_EQ(out.slopeDecibelsPerOctave, c.expectedSlope) << "slope " << c.slope;
    EXPECT_TRUE(out.isOn);
  }
}

TEST(BuiltinParameters, DynamicsValuesAreReplacedWhenNotFiniteThenClamped) {
  VorlanticBuiltInEffectsParameters record;
  record.compressor = {true, kNaN, 0.5, 0.01, kInf, -3};
  record.limiter = {true, -kInf, 3, 5000};
  auto out = sanitized(record, 48000);
  EXPECT_EQ(out.compressor, (VorlanticCompressorParameters{true, -18, 1, 0.1, 150, 0}));
  EXPECT_EQ(out.limiter, (VorlanticLimiterParameters{true, 0, 0, 1000}));

  record.compressor = {false, -90, 50, 500, 1, 40};
  record.limiter = {false, 30, -20, 0};
  out = sanitized(record, 48000);
  EXPECT_EQ(out.compressor, (VorlanticCompressorParameters{false, -60, 20, 100, 10, 24}));
  EXPECT_EQ(out.limiter, (VorlanticLimiterParameters{false, 24, -12, 1}));

  record.compressor = {false, kNaN, kNaN, kNaN, kNaN, kNaN};
  record.limiter = {false, kNaN, kNaN, kNaN};
  out = sanitized(record, 48000);
  EXPECT_EQ(out.compressor, VorlanticBuiltInEffectsNeutralParameters().compressor);
  EXPECT_EQ(out.limiter, VorlanticBuiltInEffectsNeutralParameters().limiter);
}

}  // namespace
}  // namespace vorlantic::audio
