#include "model/workspace/show_workspace_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vorlantic {
namespace workspace_settings_test {
namespace {

using Json = nlohmann::json;

ShowWorkspaceSettings decode(const Json& json) { return decodeJson<ShowWorkspaceSettings>(json); }

ShowWorkspaceSettings withWidth(double width) {
  ShowWorkspaceSettings value;
  value.audioMixerWidthFraction = width;
  return value;
}

const Json defaultJson = {
    {"audioMixerWidthFraction", 0.33},    {"replayPanelWidthFraction", 0.28},
    {"switcherDeckHeightFraction", 0.55}, {"visibleSidePanel", "none"},
    {"isAudioMixerUndocked", false},      {"isReplayPanelUndocked", false},
    {"isDataPanelUndocked", false},       {"isMediaPanelUndocked", false},
    {"isNotesPanelUndocked", false},      {"isMultiviewUndocked", false},
    {"inputCardSize", "standard"},
};

TEST(ShowWorkspaceSettings, DefaultEncodesEveryPlainField) {
  EXPECT_EQ(parseJson(encodeJson(ShowWorkspaceSettings::default_())), defaultJson);
  EXPECT_EQ(decode(defaultJson), ShowWorkspaceSettings::default_());
}

TEST(ShowWorkspaceSettings, Decoding) {
  struct Case {
    const char* name;
    Json json;
    ShowWorkspaceSettings settings;
  };
  ShowWorkspaceSettings mixerShowing = withWidth(0.4);
  mixerShowing.visibleSidePanel = OperatorSidePanel::audioMixer;
  ShowWorkspaceSettings notes = withWidth(0.4);
  notes.visibleSidePanel = OperatorSidePanel::notes;
  ShowWorkspaceSettings oneTab = withWidth(0.4);
  oneTab.inputColorTabNames = {{ControlColor::teal, "  Cameras \n"}};
  ShowWorkspaceSettings selected = withWidth(0.4);
  selected.selectedInputColorTab = ControlColor::grey;
  ShowWorkspaceSettings everything = withWidth(0.2);
  everything.replayPanelWidthFraction = 0.3;
  everything.switcherDeckHeightFraction = 0.7;
  everything.visibleSidePanel = OperatorSidePanel::media;
  everything.isAudioMixerUndocked = true;
  everything.isReplayPanelUndocked = true;
  everything.isDataPanelUndocked = true;
  everything.isMediaPanelUndocked = true;
  everything.isNotesPanelUndocked = true;
  everything.isMultiviewUndocked = true;
  everything.inputCardSize = InputCardSize::extraLarge;
  everything.inputColorTabNames = {{ControlColor::red, "Hosts"}, {ControlColor::slate, ""}};
  everything.selectedInputColorTab = ControlColor::red;

  const Case cases[] = {
      {"width only", {{"audioMixerWidthFraction", 0.4}}, withWidth(0.4)},
      {"unchecked width", {{"audioMixerWidthFraction", 0.9}}, withWidth(0.9)},
      {"older mixer flag",
       {{"audioMixerWidthFraction", 0.4}, {"isAudioMixerVisible", true}},
       mixerShowing},
      {"older mixer flag off",
       {{"audioMixerWidthFraction", 0.4}, {"isAudioMixerVisible", false}},
       withWidth(0.4)},
      {"side panel beats older flag",
       {{"audioMixerWidthFraction", 0.4},
        {"isAudioMixerVisible", true},
        {"visibleSidePanel", "notes"}},
       notes},
      {"null side panel falls back to older flag",
       {{"audioMixerWidthFraction", 0.4},
        {"isAudioMixerVisible", true},
        {"visibleSidePanel", nullptr}},
       mixerShowing},
      {"unknown tab colour dropped",
       {{"audioMixerWidthFraction", 0.4},
        {"inputColorTabNames", {{"teal", "  Cameras \n"}, {"Red", "x"}, {"gray", "y"}}}},
       oneTab},
      {"unknown selected tab",
       {{"audioMixerWidthFraction", 0.4}, {"selectedInputColorTab", "gray"}},
       withWidth(0.4)},
      {"selected tab",
       {{"audioMixerWidthFraction", 0.4}, {"selectedInputColorTab", "grey"}},
       selected},
      {"nulls count as missing",
       {{"audioMixerWidthFraction", 0.4},
        {"replayPanelWidthFraction", nullptr},
        {"inputCardSize", nullptr},
        {"inputColorTabNames", nullptr},
        {"selectedInputColorTab", nullptr},
        {"isMultiviewUndocked", nullptr},
        {"isAudioMixerVisible", nullptr}},
       withWidth(0.4)},
      {"everything",
       {{"audioMixerWidthFraction", 0.2},
        {"replayPanelWidthFraction", 0.3},
        {"switcherDeckHeightFraction", 0.7},
        {"visibleSidePanel", "media"},
        {"isAudioMixerUndocked", true},
        {"isReplayPanelUndocked", true},
        {"isDataPanelUndocked", true},
        {"isMediaPanelUndocked", true},
        {"isNotesPanelUndocked", true},
        {"isMultiviewUndocked", true},
        {"inputCardSize", "extraLarge"},
        {"inputColorTabNames", {{"red", "Hosts"}, {"slate", ""}}},
        {"selectedInputColorTab", "red"},
        {"somethingNewer", 1}},
       everything},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShowWorkspaceSettings decoded = decode(c.json);
    EXPECT_EQ(decoded, c.settings);
    // Encoding gives back what decoding read, and never the older key.
    const Json encoded = parseJson(encodeJson(decoded));
    EXPECT_FALSE(encoded.contains("isAudioMixerVisible"));
    EXPECT_EQ(decode(encoded), decoded);
  }
}

TEST(ShowWorkspaceSettings, DecodingFailures) {
  struct Case {
    Json json;
    DecodingError::Kind kind;
    std::string failingKey;  // the last key of the failure's path, or the missing key
  };
  const Json w = 0.4;
  const Case cases[] = {
      {Json::object(), DecodingError::Kind::keyNotFound, "audioMixerWidthFraction"},
      {{{"audioMixerWidthFraction", nullptr}},
       DecodingError::Kind::valueNotFound,
       "audioMixerWidthFraction"},
      {{{"audioMixerWidthFraction", "0.4"}},
       DecodingError::Kind::typeMismatch,
       "audioMixerWidthFraction"},
      {{{"audioMixerWidthFraction", w}, {"replayPanelWidthFraction", true}},
       DecodingError::Kind::typeMismatch,
       "replayPanelWidthFraction"},
      {{{"audioMixerWidthFraction", w}, {"inputCardSize", "huge"}},
       DecodingError::Kind::dataCorrupted,
       "inputCardSize"},
      {{{"audioMixerWidthFraction", w}, {"inputColorTabNames", {{"red", 3}}}},
       DecodingError::Kind::typeMismatch,
       "red"},
      {{{"audioMixerWidthFraction", w}, {"inputColorTabNames", Json::array()}},
       DecodingError::Kind::typeMismatch,
       "inputColorTabNames"},
      {{{"audioMixerWidthFraction", w}, {"selectedInputColorTab", 7}},
       DecodingError::Kind::typeMismatch,
       "selectedInputColorTab"},
      {{{"audioMixerWidthFraction", w}, {"isNotesPanelUndocked", "no"}},
       DecodingError::Kind::typeMismatch,
       "isNotesPanelUndocked"},
      {{{"audioMixerWidthFraction", w}, {"visibleSidePanel", "mixer"}},
       DecodingError::Kind::dataCorrupted,
       "visibleSidePanel"},
      {{{"audioMixerWidthFraction", w}, {"isAudioMixerVisible", 1}},
       DecodingError::Kind::typeMismatch,
       "isAudioMixerVisible"},
      // The first failing key in reading order is the one reported.
      {{{"audioMixerWidthFraction", w}, {"visibleSidePanel", "mixer"}, {"inputCardSize", "huge"}},
       DecodingError::Kind::dataCorrupted,
       "inputCardSize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json.dump());
    try {
      decode(c.json);
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      std::string key = error.key();
      if (key.empty() && !error.codingPath().empty())
        key = std::get<std::string>(error.codingPath().back());
      EXPECT_EQ(key, c.failingKey);
    }
  }
}

TEST(ShowWorkspaceSettings, EncodingLeavesOutEmptyTabsAndSelection) {
  ShowWorkspaceSettings value;
  value.inputColorTabNames = {{ControlColor::emerald, "Guests"}, {ControlColor::red, "Hosts"}};
  value.selectedInputColorTab = ControlColor::emerald;
  Json expected = defaultJson;
  expected["inputColorTabNames"] = {{"emerald", "Guests"}, {"red", "Hosts"}};
  expected["selectedInputColorTab"] = "emerald";
  EXPECT_EQ(parseJson(encodeJson(value)), expected);

  value.inputColorTabNames.clear();
  value.selectedInputColorTab.reset();
  EXPECT_EQ(parseJson(encodeJson(value)), defaultJson);
}

TEST(ShowWorkspaceSettings, Enumerations) {
  ASSERT_EQ(allInputCardSizes.size(), 5u);
  EXPECT_EQ(allInputCardSizes.front(), InputCardSize::small);
  EXPECT_EQ(allInputCardSizes.back(), InputCardSize::extraLarge);
  EXPECT_EQ(fromString<InputCardSize>("extraLarge"), InputCardSize::extraLarge);
  EXPECT_EQ(fromString<InputCardSize>("ExtraLarge"), std::nullopt);
  EXPECT_EQ(fromString<OperatorSidePanel>("audioMixer"), OperatorSidePanel::audioMixer);
  EXPECT_EQ(fromString<OperatorSidePanel>("audio mixer"), std::nullopt);
  EXPECT_EQ(toString(OperatorSidePanel::none), "none");
}

}  // namespace
}  // namespace workspace_settings_test
}  // namespace vorlantic
