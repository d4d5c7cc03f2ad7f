#include "model/audio/audio_builtin_effects.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace audio_builtin_effects_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using testsupport::roundTripped;
using Json = nlohmann::json;
using BandKind = AudioEQBand::Kind;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

AudioEQBand band(BandKind kind, double frequency, double gain = 0, double q = 0.707,
                 std::int64_t slope = 24, bool isOn = false) {
  return {isOn, kind, frequency, gain, q, slope};
}

TEST(AudioBuiltInEffects, Neutral) {
  const AudioBuiltInEffects& neutral = AudioBuiltInEffects::neutral();
  EXPECT_FALSE(neutral.eq.isOn);
  EXPECT_EQ(neutral.eq.bands, (std::vector<AudioEQBand>{
                                  band(BandKind::highPass, 80),
                                  band(BandKind::lowShelf, 200),
                                  band(BandKind::bell, 1000),
                                  band(BandKind::highShelf, 5000),
                                  band(BandKind::lowPass, 18000),
                              }));
  EXPECT_EQ(neutral.compressor, (AudioCompressor{false, -18, 3, 10, 150, 0}));
  EXPECT_EQ(neutral.limiter, (AudioLimiter{false, 0, -1, 50}));
  EXPECT_EQ(neutral.clamped(), neutral);
  EXPECT_TRUE(neutral.namesOn().empty());
  EXPECT_EQ(&AudioBuiltInEffects::neutral(), &neutral);
}

TEST(AudioBuiltInEffects, NamesOn) {
  AudioBuiltInEffects effects;
  effects.compressor.isOn = true;
  effects.eq.isOn = true;
  EXPECT_EQ(effects.namesOn(), (std::vector<std::string_view>{"EQ", "compressor"}));
  effects.limiter.isOn = true;
  effects.eq.isOn = false;
  EXPECT_EQ(effects.namesOn(), (std::vector<std::string_view>{"compressor", "limiter"}));
}

TEST(AudioEQBand, KindOfEachSlot) {
  struct Case {
    std::int64_t slot;
    BandKind stored;
    BandKind kind;
  };
  const Case cases[] = {
      {0, BandKind::bell, BandKind::highPass},       {0, BandKind::lowPass, BandKind::highPass},
      {1, BandKind::lowShelf, BandKind::lowShelf},   {1, BandKind::highPass, BandKind::bell},
      {1, BandKind::highShelf, BandKind::bell},      {2, BandKind::lowShelf, BandKind::bell},
      {3, BandKind::highShelf, BandKind::highShelf}, {3, BandKind::lowShelf, BandKind::bell},
      {4, BandKind::bell, BandKind::lowPass},        {5, BandKind::lowPass, BandKind::bell},
      {-1, BandKind::highPass, BandKind::bell},
  };
  for (const Case& c : cases)
    EXPECT_EQ(band(c.stored, 1000).clamped(c.slot).kind, c.kind) << c.slot;
  EXPECT_TRUE(isFilter(BandKind::highPass));
  EXPECT_TRUE(isFilter(BandKind::lowPass));
  EXPECT_FALSE(isFilter(BandKind::bell));
  EXPECT_FALSE(isFilter(BandKind::lowShelf));
}

TEST(AudioEQBand, ValuesOfASlot) {
  struct Case {
    std::int64_t slot;
    AudioEQBand stored;
    AudioEQBand clamped;
  };
  const Case cases[] = {
      // Frequency: the slot's default when not finite, else 20 to 20000 Hz.
      {0, band(BandKind::highPass, nan), band(BandKind::highPass, 80)},
      {4, band(BandKind::lowPass, infinity), band(BandKind::lowPass, 18000)},
      {2, band(BandKind::bell, 5), band(BandKind::bell, 20)},
      {2, band(BandKind::bell, 30000), band(BandKind::bell, 20000)},
      // Gain: 0 when not finite, else -18 to +18 dB.
      {2, band(BandKind::bell, 1000, nan), band(BandKind::bell, 1000, 0)},
      {2, band(BandKind::bell, 1000, 30), band(BandKind::bell, 1000, 18)},
      {2, band(BandKind::bell, 1000, -30), band(BandKind::bell, 1000, -18)},
      // Q: shelves top out at 2, the others at 10; 0.1 at the bottom; 0.707 when not finite.
      {1, band(BandKind::lowShelf, 200, 0, 5), band(BandKind::lowShelf, 200, 0, 2)},
      {3, band(BandKind::highShelf, 5000, 0, 5), band(BandKind::highShelf, 5000, 0, 2)},
      {2, band(BandKind::bell, 1000, 0, 5), band(BandKind::bell, 1000, 0, 5)},
      {1, band(BandKind::highPass, 200, 0, 5), band(BandKind::bell, 200, 0, 5)},
      {2, band(BandKind::bell, 1000, 0, 50), band(BandKind::bell, 1000, 0, 10)},
      {0, band(BandKind::highPass, 80, 0, 0), band(BandKind::highPass, 80, 0, 0.1)},
      {3, band(BandKind::highShelf, 5000, 0, 0), band(BandKind::highShelf, 5000, 0, 0.1)},
      {2, band(BandKind::bell, 1000, 0, -infinity), band(BandKind::bell, 1000, 0, 0.707)},
      // Slope: the nearest of 12, 24, 36, 48, a tie taking the lower.
      {2, band(BandKind::bell, 1000, 0, 1, 18), band(BandKind::bell, 1000, 0, 1, 12)},
      {2, band(BandKind::bell, 1000, 0, 1, 19), band(BandKind::bell, 1000, 0, 1, 24)},
      {2, band(BandKind::bell, 1000, 0, 1, 30), band(BandKind::bell, 1000, 0, 1, 24)},
      {2, band(BandKind::bell, 1000, 0, 1, 36), band(BandKind::bell, 1000, 0, 1, 36)},
      {2, band(BandKind::bell, 1000, 0, 1, 42), band(BandKind::bell, 1000, 0, 1, 36)},
      {2, band(BandKind::bell, 1000, 0, 1, 43), band(BandKind::bell, 1000, 0, 1, 48)},
      {2, band(BandKind::bell, 1000, 0, 1, 100), band(BandKind::bell, 1000, 0, 1, 48)},
      {2, band(BandKind::bell, 1000, 0, 1, -5), band(BandKind::bell, 1000, 0, 1, 12)},
      {2, band(BandKind::bell, 1000, 0, 1, std::numeric_limits<std::int64_t>::min()),
       band(BandKind::bell, 1000, 0, 1, 12)},
      // On stays on; a slot outside 0 to 4 takes the nearest slot's defaults.
      {2, band(BandKind::bell, 1000, 3, 1, 24, true), band(BandKind::bell, 1000, 3, 1, 24, true)},
      {9, band(BandKind::lowPass, nan), band(BandKind::bell, 18000)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.stored.clamped(c.slot), c.clamped)
        << "slot " << c.slot << " " << encodeJson(c.clamped);
}

TEST(AudioEQ, ClampingGivesFiveBands) {
  AudioEQ seven;
  seven.isOn = true;
  seven.bands.assign(7, band(BandKind::bell, 500, 1, 1, 24, true));
  const AudioEQ five = seven.clamped();
  EXPECT_TRUE(five.isOn);
  ASSERT_EQ(five.bands.size(), 5u);
  EXPECT_EQ(five.bands[0], band(BandKind::highPass, 500, 1, 1, 24, true));
  EXPECT_EQ(five.bands[2], band(BandKind::bell, 500, 1, 1, 24, true));
  EXPECT_EQ(five.bands[4], band(BandKind::lowPass, 500, 1, 1, 24, true));

  AudioEQ two;
  two.bands = {band(BandKind::bell, 100), band(BandKind::lowShelf, 300)};
  const auto& defaults = AudioEQBand::defaultBands();
  EXPECT_EQ(two.clamped().bands,
            (std::vector<AudioEQBand>{band(BandKind::highPass, 100), band(BandKind::lowShelf, 300),
                                      defaults[2], defaults[3], defaults[4]}));
  AudioEQ none;
  none.bands.clear();
  EXPECT_EQ(none.clamped(), AudioBuiltInEffects::neutral().eq);
}

TEST(AudioCompressorAndLimiter, Clamping) {
  struct Case {
    AudioCompressor stored;
    AudioCompressor clamped;
  };
  const Case compressors[] = {
      {{true, -80, 0.5, 0, 5, -3}, {true, -60, 1, 0.1, 10, 0}},
      {{false, 6, 40, 500, 5000, 30}, {false, 0, 20, 100, 2000, 24}},
      {{false, nan, infinity, -infinity, nan, nan}, {false, -18, 3, 10, 150, 0}},
      {{true, -30, 4, 5, 100, 6}, {true, -30, 4, 5, 100, 6}},
  };
  for (const Case& c : compressors) EXPECT_EQ(c.stored.clamped(), c.clamped);

  struct LimiterCase {
    AudioLimiter stored;
    AudioLimiter clamped;
  };
  const LimiterCase limiters[] = {
      {{true, -5, 3, 0}, {true, 0, 0, 1}},
      {{false, 30, -20, 5000}, {false, 24, -12, 1000}},
      {{false, nan, infinity, nan}, {false, 0, -1, 50}},
  };
  for (const LimiterCase& c : limiters) EXPECT_EQ(c.stored.clamped(), c.clamped);
}

TEST(AudioBuiltInEffects, DecodingFillsAndClamps) {
  // Missing keys and nulls read as their defaults.
  EXPECT_EQ(decoded<AudioBuiltInEffects>("{}"), AudioBuiltInEffects::neutral());
  EXPECT_EQ(decoded<AudioBuiltInEffects>(R"({"eq": null, "compressor": {}, "limiter": null})"),
            AudioBuiltInEffects::neutral());
  EXPECT_EQ(decoded<AudioBuiltInEffects>(R"({"eq": {"isOn": true, "bands": null}})").eq.bands,
            AudioBuiltInEffects::neutral().eq.bands);

  const auto effects = decoded<AudioBuiltInEffects>(R"({
    "eq": {"isOn": true, "bands": [
      {"isOn": true},
      {"kind": "highPass", "q": 5},
      {"kind": 7, "slope": 30},
      {"kind": "lowShelf", "frequency": 9000},
      {"kind": "notAKind", "gainDecibels": 40},
      {"kind": "bell"}, {"kind": "bell"}
    ]},
    "compressor": {"ratio": 0.5},
    "limiter": {"ceilingDecibels": 3, "isOn": true}
  })");
  EXPECT_TRUE(effects.eq.isOn);
  EXPECT_EQ(effects.eq.bands, (std::vector<AudioEQBand>{
                                  // A missing frequency is the key's 1000 Hz, not the slot's 80 Hz.
                                  band(BandKind::highPass, 1000, 0, 0.707, 24, true),
                                  band(BandKind::bell, 1000, 0, 5),
                                  band(BandKind::bell, 1000, 0, 0.707, 24),
                                  band(BandKind::bell, 9000),
                                  band(BandKind::lowPass, 1000, 18),
                              }));
  EXPECT_EQ(effects.compressor.ratio, 1);
  EXPECT_EQ(effects.limiter, (AudioLimiter{true, 0, 0, 50}));

  // The parts on their own decode without clamping; only the band kind is lenient.
  const auto eq = decoded<AudioEQ>(R"({"bands": [{"q": 50}, {}, {}, {}, {}, {}, {}]})");
  EXPECT_EQ(eq.bands.size(), 7u);
  EXPECT_EQ(eq.bands[0], band(BandKind::bell, 1000, 0, 50));
  EXPECT_EQ(decoded<AudioCompressor>(R"({"ratio": 0.5})").ratio, 0.5);
  EXPECT_EQ(decoded<AudioEQBand>(R"({"kind": null})").kind, BandKind::bell);
  EXPECT_EQ(decoded<AudioEQBand>(R"({"kind": "highShelf"})").kind, BandKind::highShelf);
}

TEST(AudioBuiltInEffects, WrongTypesFail) {
  for (const char* json : {
           R"({"eq": []})",
           R"({"eq": {"isOn": 1}})",
           R"({"eq": {"bands": {}}})",
           R"({"eq": {"bands": [{"frequency": "80"}]}})",
           R"({"eq": {"bands": [{"slope": 24.5}]}})",
           R"({"compressor": {"ratio": "3"}})",
           R"({"limiter": {"isOn": "yes"}})",
       })
    EXPECT_THROW(decoded<AudioBuiltInEffects>(json), DecodingError) << json;
}

TEST(AudioBuiltInEffects, EncodingWritesEveryKeyUnclamped) {
  AudioBuiltInEffects effects;
  effects.compressor.ratio = 50;
  effects.eq.bands.resize(2);
  const Json json = encoded(effects);
  EXPECT_EQ(json["compressor"], (Json{{"isOn", false},
                                      {"thresholdDecibels", -18},
                                      {"ratio", 50},
                                      {"attackMilliseconds", 10},
                                      {"releaseMilliseconds", 150},
                                      {"makeUpDecibels", 0}}));
  EXPECT_EQ(json["limiter"], (Json{{"isOn", false},
                                   {"inputGainDecibels", 0},
                                   {"ceilingDecibels", -1},
                                   {"releaseMilliseconds", 50}}));
  EXPECT_EQ(json["eq"]["bands"].size(), 2u);
  EXPECT_EQ(json["eq"]["bands"][0], (Json{{"isOn", false},
                                          {"kind", "highPass"},
                                          {"frequency", 80},
                                          {"gainDecibels", 0},
                                          {"q", 0.707},
                                          {"slope", 24}}));
  EXPECT_EQ(roundTripped(AudioBuiltInEffects::neutral()), AudioBuiltInEffects::neutral());
  EXPECT_EQ(roundTripped(effects), effects.clamped());
}

TEST(AudioBuiltInEffects, EqualValuesHashEqual) {
  AudioBuiltInEffects a;
  AudioBuiltInEffects b;
  b.compressor.makeUpDecibels = -0.0;
  ASSERT_EQ(a, b);
  EXPECT_EQ(std::hash<AudioBuiltInEffects>{}(a), std::hash<AudioBuiltInEffects>{}(b));
  b.eq.bands[3].slope = 12;
  std::unordered_set<AudioBuiltInEffects> set{a, b, AudioBuiltInEffects::neutral()};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace audio_builtin_effects_test
}  // namespace vorlantic
