#include "model/automation/source_automation.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "model/automation/camera_nudge_direction.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace automation_source_automation_test {
namespace {

using testsupport::decodingFailure;
using testsupport::encoded;
using Json = nlohmann::json;
using K = AutomationActionKind;
using ErrorKind = DecodingError::Kind;

const char* const storedRule = R"({
  "id": "0123ABCD-EF01-4567-89AB-CDEF01234567",
  "name": "Lower third in",
  "isEnabled": false,
  "trigger": "playlistFinished",
  "delayMilliseconds": 1500,
  "actions": [
    {"id": "89ABCDEF-0123-4567-89AB-CDEF01234567", "kind": {"cut": {}}},
    {"id": "89ABCDEF-0123-4567-89AB-CDEF01234568",
     "targetInputID": "50524F47-5241-4D00-8000-000000000000",
     "kind": {"toggleVideoEffect": {"effect": "blur"}}}
  ]
})";

SourceAutomation expectedRule() {
  return {
      *Uuid::parse("0123ABCD-EF01-4567-89AB-CDEF01234567"),
      "Lower third in",
      false,
      AutomationTrigger::playlistFinished,
      1500,
      {{*Uuid::parse("89ABCDEF-0123-4567-89AB-CDEF01234567"), std::nullopt, K::Cut{}},
       {*Uuid::parse("89ABCDEF-0123-4567-89AB-CDEF01234568"), AutomationAction::programTargetID(),
        K::ToggleVideoEffect{InputVideoEffects::Kind::blur}}}};
}

TEST(SourceAutomation, ReadsAndWritesAllSixMembers) {
  const SourceAutomation rule = decodeJsonValue<SourceAutomation>(Json::parse(storedRule));
  EXPECT_EQ(rule, expectedRule());
  EXPECT_EQ(encoded(rule), Json::parse(storedRule));
}

TEST(SourceAutomation, EveryMemberIsRequired) {
  for (const char* key : {"id", "name", "isEnabled", "trigger", "delayMilliseconds", "actions"}) {
    Json json = Json::parse(storedRule);
    json.erase(key);
    const auto error = decodingFailure<SourceAutomation>(json);
    ASSERT_TRUE(error) << key;
    EXPECT_EQ(error->kind(), ErrorKind::keyNotFound) << key;
    EXPECT_EQ(error->key(), key);
  }
}

TEST(SourceAutomation, ValuesAreKeptAsStored) {
  // Delays and empty action lists are the show check's to refuse, not the decoder's.
  for (std::int64_t delay : {std::int64_t{30001}, std::int64_t{-1}}) {
    Json json = Json::parse(storedRule);
    json["delayMilliseconds"] = delay;
    json["actions"] = Json::array();
    const SourceAutomation rule = decodeJsonValue<SourceAutomation>(json);
    EXPECT_EQ(rule.delayMilliseconds, delay);
    EXPECT_TRUE(rule.actions.empty());
  }
}

TEST(SourceAutomation, OneBadActionFailsTheRule) {
  Json json = Json::parse(storedRule);
  json["actions"][1]["kind"] = Json::parse(R"({"setMixGain": {"mix": "bus A", "decibels": 0}})");
  const auto error = decodingFailure<SourceAutomation>(json);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ErrorKind::dataCorrupted);
  EXPECT_EQ(codingPathText(error->codingPath()), "actions.[1].kind.setMixGain.mix");
}

TEST(AutomationTrigger, StoredByItsExactRawText) {
  ASSERT_EQ(allAutomationTriggers.size(), 8u);
  for (AutomationTrigger trigger : allAutomationTriggers)
    EXPECT_EQ(decodeJsonValue<AutomationTrigger>(Json(toString(trigger))), trigger);
  EXPECT_EQ(toString(allAutomationTriggers.front()), "reachedProgram");
  EXPECT_EQ(toString(allAutomationTriggers.back()), "replayPlayoutFinished");
  for (const char* text : {"reachedprogram", "ReachedProgram", ""}) {
    const auto error = decodingFailure<AutomationTrigger>(Json(text));
    ASSERT_TRUE(error) << text;
    EXPECT_EQ(error->kind(), ErrorKind::dataCorrupted);
    EXPECT_NE(error->debugDescription().find(std::string("value ") + text), std::string::npos)
        << error->debugDescription();
  }
}

TEST(CameraNudgeDirection, RawTextsAndLabels) {
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"left", "Left"},
      {"right", "Right"},
      {"up", "Up"},
      {"down", "Down"},
      {"upLeft", "Up and left"},
      {"upRight", "Up and right"},
      {"downLeft", "Down and left"},
      {"downRight", "Down and right"},
      {"zoomIn", "Zoom in"},
      {"zoomOut", "Zoom out"},
  };
  ASSERT_EQ(std::size(expected), allCameraNudgeDirections.size());
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const CameraNudgeDirection direction = allCameraNudgeDirections[i];
    EXPECT_EQ(toString(direction), expected[i].first);
    EXPECT_EQ(label(direction), expected[i].second);
  }
  const auto error = decodingFailure<CameraNudgeDirection>(Json("upleft"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ErrorKind::dataCorrupted);
}

}  // namespace
}  // namespace automation_source_automation_test
}  // namespace vorlantic
