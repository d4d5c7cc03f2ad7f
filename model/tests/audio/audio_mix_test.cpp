#include "model/audio/audio_mix.h"

#include <gtest/gtest.h>

#include "model/audio/audio_bus_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace audio_mix_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

TEST(AudioMix, FactsOfEveryMixInOrder) {
  struct Case {
    AudioMix mix;
    std::string_view raw;
    std::string_view label;
    std::optional<std::string_view> letter;
    std::optional<ControlColor> color;
  };
  const Case cases[] = {
      {AudioMix::master, "master", "Master", std::nullopt, std::nullopt},
      {AudioMix::busA, "busA", "Bus A", "A", ControlColor::teal},
      {AudioMix::busB, "busB", "Bus B", "B", ControlColor::amber},
      {AudioMix::busC, "busC", "Bus C", "C", ControlColor::purple},
      {AudioMix::busD, "busD", "Bus D", "D", ControlColor::green},
      {AudioMix::busE, "busE", "Bus E", "E", ControlColor::pink},
      {AudioMix::busF, "busF", "Bus F", "F", ControlColor::sky},
      {AudioMix::busG, "busG", "Bus G", "G", ControlColor::orange},
      {AudioMix::busH, "busH", "Bus H", "H", ControlColor::indigo},
  };
  ASSERT_EQ(std::size(cases), allAudioMixes.size());
  for (std::size_t i = 0; i < allAudioMixes.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(allAudioMixes[i], c.mix);
    EXPECT_EQ(index(c.mix), i);
    EXPECT_EQ(toString(c.mix), c.raw);
    EXPECT_EQ(label(c.mix), c.label);
    EXPECT_EQ(letter(c.mix), c.letter);
    EXPECT_EQ(defaultColor(c.mix), c.color);
  }
  EXPECT_EQ(audioMixBuses.front(), AudioMix::busA);
  EXPECT_EQ(audioMixBuses.back(), AudioMix::busH);
  EXPECT_EQ(decodingError<AudioMix>(R"("Master")").kind(), Kind::dataCorrupted);
}

Json allNine(const Json& value) {
  Json object = Json::object();
  for (AudioMix mix : allAudioMixes) object[std::string(toString(mix))] = value;
  return object;
}

TEST(AudioMixValues, TablesReadFromTheirFallbackAndWriteTheirKeys) {
  // Gains: a missing or null mix is 0 dB; every mix is written.
  const auto gains = decoded<AudioMixGainSettings>(
      R"({"busA": {"decibels": -6}, "busB": null, "Master": {"decibels": 3}, "x": 1})");
  for (AudioMix mix : allAudioMixes)
    EXPECT_EQ(gains[mix].decibels, mix == AudioMix::busA ? -6 : 0) << toString(mix);
  Json expected = allNine({{"decibels", 0}});
  expected["busA"] = {{"decibels", -6}};
  EXPECT_EQ(encoded(gains), expected);
  EXPECT_EQ(decoded<AudioMixGainSettings>("{}"), AudioMixGainSettings::unity());

  // Mutes.
  const auto mutes = decoded<AudioMixMuteSettings>(R"({"busH": true, "master": true})");
  EXPECT_EQ(mutes.muted(), (std::vector<AudioMix>{AudioMix::master, AudioMix::busH}));
  EXPECT_TRUE(AudioMixMuteSettings::none().muted().empty());
  EXPECT_EQ(encoded(AudioMixMuteSettings::none()), allNine(false));

  // Assignments: {} is no mix at all, unlike the Master-only default of a new strip.
  const auto none = decoded<InputAudioMixAssignments>("{}");
  EXPECT_TRUE(none.assignedMixes().empty());
  EXPECT_EQ(InputAudioMixAssignments::default_().assignedMixes(), std::set{AudioMix::master});
  EXPECT_EQ(decoded<InputAudioMixAssignments>(R"({"busC": true, "busA": true})").assignedMixes(),
            (std::set{AudioMix::busA, AudioMix::busC}));
  EXPECT_EQ(encoded(none), allNine(false));

  // Returns: Master is forced off and never written.
  const auto returns = decoded<AudioBusMasterReturnSettings>(R"({"master": true, "busB": true})");
  EXPECT_FALSE(returns[AudioMix::master]);
  EXPECT_TRUE(returns[AudioMix::busB]);
  Json busesOnly = allNine(false);
  busesOnly.erase("master");
  busesOnly["busB"] = true;
  EXPECT_EQ(encoded(returns), busesOnly);
  AudioBusMasterReturnSettings set = AudioBusMasterReturnSettings::default_();
  set[AudioMix::master] = true;
  EXPECT_FALSE(encoded(set).contains("master"));
}

TEST(AudioMixValues, MalformedTablesFail) {
  struct Case {
    const char* json;
    Kind kind;
  };
  const Case cases[] = {
      {R"([])", Kind::typeMismatch},
      {R"(true)", Kind::typeMismatch},
      {R"({"busA": "loud"})", Kind::typeMismatch},
      {R"({"busA": {}})", Kind::keyNotFound},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decodingError<AudioMixGainSettings>(c.json).kind(), c.kind) << c.json;
  EXPECT_EQ(decodingError<AudioMixMuteSettings>(R"({"busA": 1})").kind(), Kind::typeMismatch);
}

TEST(InputAudioGain, JournalText) {
  const std::pair<double, const char*> cases[] = {
      {-3.25, "-3.3 dB"}, {0, "0.0 dB"},    {12, "12.0 dB"},   {-0.04, "0.0 dB"},
      {-0.25, "-0.3 dB"}, {0.05, "0.1 dB"}, {-60, "-60.0 dB"}, {6.04, "6.0 dB"},
  };
  for (const auto& [decibels, text] : cases)
    EXPECT_EQ(InputAudioGain::journalText(decibels), text) << decibels;
  // Never stored, but must not bring the journal down.
  EXPECT_EQ(InputAudioGain::journalText(std::nan("")), "0.0 dB");
  EXPECT_FALSE(InputAudioGain::journalText(1e300).empty());
}

TEST(InputAudioGain, Coding) {
  EXPECT_EQ(decoded<InputAudioGain>(R"({"decibels": -1.5})"), InputAudioGain{-1.5});
  EXPECT_EQ(decodingError<InputAudioGain>("{}").kind(), Kind::keyNotFound);
  EXPECT_EQ(decodingError<InputAudioGain>(R"({"decibels": "0"})").kind(), Kind::typeMismatch);
  EXPECT_EQ(encoded(InputAudioGain{2}), (Json{{"decibels", 2}}));
}

TEST(AudioBusSettings, Coding) {
  EXPECT_EQ(decoded<AudioBusSettings>(R"({"mix": "busB"})"),
            (AudioBusSettings{AudioMix::busB, "", std::nullopt}));
  EXPECT_EQ(decoded<AudioBusSettings>(R"({"mix": "busB", "name": "Stream", "color": "amber"})"),
            (AudioBusSettings{AudioMix::busB, "Stream", ControlColor::amber}));
  EXPECT_EQ(encoded(AudioBusSettings{AudioMix::busC, "Band", std::nullopt}),
            (Json{{"mix", "busC"}, {"name", "Band"}}));
  EXPECT_EQ(encoded(AudioBusSettings{AudioMix::busC, "", ControlColor::red}),
            (Json{{"mix", "busC"}, {"name", ""}, {"color", "red"}}));
  for (const char* json : {R"({"name": "x"})", R"({"mix": "Master"})",
                           R"({"mix": "busA", "color": "Red"})", R"({"mix": "busA", "name": 1})"})
    EXPECT_THROW(decoded<AudioBusSettings>(json), DecodingError) << json;
}

TEST(AudioBusSettings, NameOfAMix) {
  using Buses = std::optional<std::vector<AudioBusSettings>>;
  const Buses buses = std::vector<AudioBusSettings>{
      {AudioMix::master, "Main", ControlColor::red},
      {AudioMix::busA, "  \tStream \n", std::nullopt},
      {AudioMix::busC, "   ", std::nullopt},
      {AudioMix::busD, "First", std::nullopt},
      {AudioMix::busD, "Second", std::nullopt},
      {AudioMix::busE, "\u3000Monitor\u2028", std::nullopt},
      {AudioMix::busF, "\u00e9cho", std::nullopt},
  };
  const std::pair<AudioMix, const char*> cases[] = {
      {AudioMix::master, "Master"},  {AudioMix::busA, "Stream"}, {AudioMix::busB, "Bus B"},
      {AudioMix::busC, "Bus C"},     {AudioMix::busD, "First"},  {AudioMix::busE, "Monitor"},
      {AudioMix::busF, "\u00e9cho"},
  };
  for (const auto& [mix, text] : cases) EXPECT_EQ(name(mix, buses), text) << toString(mix);
  EXPECT_EQ(name(AudioMix::busA, std::nullopt), "Bus A");
}

}  // namespace
}  // namespace audio_mix_test
}  // namespace vorlantic
