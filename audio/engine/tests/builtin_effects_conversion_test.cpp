#include <gtest/gtest.h>

#include <limits>

#include "audio/engine/builtin_effects_conversion.h"

namespace vorlantic {
namespace {

using audio::VorlanticBuiltInEffectsParameters;
using audio::VorlanticEQBandType;

TEST(BuiltInEffectsConversion, NeutralIsTheProcessorsNeutralRecord) {
  EXPECT_EQ(engineParameters(AudioBuiltInEffects::neutral()),
            audio::VorlanticBuiltInEffectsNeutralParameters());
}

TEST(BuiltInEffectsConversion, EveryFieldIsCarriedOver) {
  AudioBuiltInEffects effects;
  effects.eq.isOn = true;
  effects.eq.bands = {
      {true, AudioEQBand::Kind::highPass, 120, 0, 0.5, 48},
      {false, AudioEQBand::Kind::lowShelf, 250, 3, 1.5, 12},
      {true, AudioEQBand::Kind::bell, 2500, -4.5, 7, 36},
      {true, AudioEQBand::Kind::highShelf, 8000, 6, 0.9, 24},
      {false, AudioEQBand::Kind::lowPass, 15000, 0, 0.707, 24},
  };
  effects.compressor = {true, -24, 4, 5, 200, 6};
  effects.limiter = {true, 3, -0.5, 80};

  VorlanticBuiltInEffectsParameters expected;
  expected.eq.isOn = true;
  expected.eq.bands = {{
      {true, VorlanticEQBandType::highPass, 120, 0, 0.5, 48},
      {false, VorlanticEQBandType::lowShelf, 250, 3, 1.5, 12},
      {true, VorlanticEQBandType::bell, 2500, -4.5, 7, 36},
      {true, VorlanticEQBandType::highShelf, 8000, 6, 0.9, 24},
      {false, VorlanticEQBandType::lowPass, 15000, 0, 0.707, 24},
  }};
  expected.compressor = {true, -24, 4, 5, 200, 6};
  expected.limiter = {true, 3, -0.5, 80};
  EXPECT_EQ(engineParameters(effects), expected);
}

TEST(BuiltInEffectsConversion, ClampsBeforeConverting) {
  AudioBuiltInEffects effects;
  effects.eq.bands = {{true, AudioEQBand::Kind::bell, std::numeric_limits<double>::quiet_NaN(), 40,
                       0, std::numeric_limits<std::int64_t>::max()},
                      {true, AudioEQBand::Kind::highPass, 5, 0, 50, 18}};
  effects.compressor.ratio = 0.5;
  effects.limiter.ceilingDecibels = 3;

  const VorlanticBuiltInEffectsParameters p = engineParameters(effects);
  EXPECT_EQ(p.eq.bands[0].type, VorlanticEQBandType::highPass);
  EXPECT_EQ(p.eq.bands[0].frequency, 80);
  EXPECT_EQ(p.eq.bands[0].gainDecibels, 18);
  EXPECT_EQ(p.eq.bands[0].q, 0.1);
  EXPECT_EQ(p.eq.bands[0].slopeDecibelsPerOctave, 48);
  EXPECT_EQ(p.eq.bands[1].type, VorlanticEQBandType::bell);
  EXPECT_EQ(p.eq.bands[1].frequency, 20);
  EXPECT_EQ(p.eq.bands[1].q, 10);
  EXPECT_EQ(p.eq.bands[1].slopeDecibelsPerOctave, 12);
  // Slots the stored equaliser lacks are the default bands.
  EXPECT_EQ(p.eq.bands[4], audio::VorlanticBuiltInEffectsNeutralParameters().eq.bands[4]);
  EXPECT_EQ(p.compressor.ratio, 1);
  EXPECT_EQ(p.limiter.ceilingDecibels, 0);
}

}  // namespace
}  // namespace vorlantic
