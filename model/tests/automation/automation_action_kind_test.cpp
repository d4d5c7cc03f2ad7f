#include "model/automation/automation_action_kind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace automation_action_kind_test {
namespace {

using testsupport::decodingFailure;
using testsupport::encoded;
using Json = nlohmann::json;
using K = AutomationActionKind;
using ErrorKind = DecodingError::Kind;

const Uuid a = *Uuid::parse("0123ABCD-EF01-4567-89AB-CDEF01234567");
const Uuid b = *Uuid::parse("89ABCDEF-0123-4567-89AB-CDEF01234567");
const std::string aText = a.string();
const std::string bText = b.string();

// The values a case cannot be read without; cases missing here carry none or only
// optional ones.
Json requiredValues(AutomationActionVerb verb) {
  static const std::map<std::string, Json> table = {
      {"goToItem", {{"index", 0}}},
      {"setGain", {{"decibels", 0.0}}},
      {"setMixGain", {{"mix", "master"}, {"decibels", 0.0}}},
      {"muteMix", {{"mix", "master"}}},
      {"unmuteMix", {{"mix", "master"}}},
      {"toggleMixMute", {{"mix", "master"}}},
      {"setPhoneZoom", {{"zoom", 1.0}}},
      {"stepPhoneZoom", {{"percent", 10}}},
      {"selectPhoneLens", {{"zoom", 1.0}}},
      {"recallCameraPreset", {{"preset", 1}}},
      {"setCameraZoom", {{"position", 0.0}, {"milliseconds", 0}}},
      {"moveCameraToPosition", {{"pan", 0.0}, {"tilt", 0.0}}},
      {"nudgeCamera", {{"direction", "left"}, {"speed", 0.5}, {"milliseconds", 500}}},
      {"recallFramingPreset", {{"milliseconds", 0}}},
      {"goToDataRow", {{"index", 0}}},
      {"selectDataRow", {{"key", ""}}},
  };
  const auto found = table.find(std::string(toString(verb)));
  return found == table.end() ? Json::object() : found->second;
}

TEST(AutomationActionKind, EveryCaseIsStoredUnderItsVerbsName) {
  std::size_t seen = 0;
  for (AutomationActionVerb verb : allAutomationActionVerbs) {
    const std::string name(toString(verb));
    const Json stored = {{name, requiredValues(verb)}};
    const K kind = decodeJsonValue<K>(stored);
    EXPECT_EQ(kind.verb(), verb) << name;
    EXPECT_EQ(encoded(kind), stored) << name;
    ++seen;
  }
  EXPECT_EQ(seen, std::variant_size_v<K::Value>);
}

TEST(AutomationActionKind, CasesWithValuesWriteEachUnderItsLabel) {
  struct Case {
    K kind;
    Json stored;
  };
  const Case cases[] = {
      {K::Fade{800}, {{"fade", {{"milliseconds", 800}}}}},
      {K::FadePreview{1}, {{"fadePreview", {{"milliseconds", 1}}}}},
      {K::GoToItem{3}, {{"goToItem", {{"index", 3}}}}},
      {K::PlayReplayBucket{a}, {{"playReplayBucket", {{"bucketID", aText}}}}},
      {K::CaptureReplayClip{8}, {{"captureReplayClip", {{"seconds", 8}}}}},
      {K::SelectReplayBucket{a}, {{"selectReplayBucket", {{"bucketID", aText}}}}},
      {K::ClearReplayBucket{b}, {{"clearReplayBucket", {{"bucketID", bText}}}}},
      {K::ToggleStreamDestination{a}, {{"toggleStreamDestination", {{"destinationID", aText}}}}},
      {K::SetGain{-6.5}, {{"setGain", {{"decibels", -6.5}}}}},
      {K::SetMixGain{AudioMix::busB, -6}, {{"setMixGain", {{"mix", "busB"}, {"decibels", -6.0}}}}},
      {K::MuteMix{AudioMix::busH}, {{"muteMix", {{"mix", "busH"}}}}},
      {K::UnmuteMix{AudioMix::busA}, {{"unmuteMix", {{"mix", "busA"}}}}},
      {K::ToggleMixMute{AudioMix::master}, {{"toggleMixMute", {{"mix", "master"}}}}},
      {K::ShowCompositeLayer{a}, {{"showCompositeLayer", {{"layerID", aText}}}}},
      {K::HideCompositeLayer{a}, {{"hideCompositeLayer", {{"layerID", aText}}}}},
      {K::ToggleCompositeLayer{b}, {{"toggleCompositeLayer", {{"layerID", bText}}}}},
      {K::EnableVideoEffect{InputVideoEffects::Kind::blackAndWhite},
       {{"enableVideoEffect", {{"effect", "blackAndWhite"}}}}},
      {K::DisableVideoEffect{InputVideoEffects::Kind::noiseReduction},
       {{"disableVideoEffect", {{"effect", "noiseReduction"}}}}},
      {K::ToggleVideoEffect{InputVideoEffects::Kind::vignette},
       {{"toggleVideoEffect", {{"effect", "vignette"}}}}},
      {K::SetPhoneZoom{2.5, 1500}, {{"setPhoneZoom", {{"zoom", 2.5}, {"milliseconds", 1500}}}}},
      {K::StepPhoneZoom{-20}, {{"stepPhoneZoom", {{"percent", -20}}}}},
      {K::SelectPhoneLens{0.5}, {{"selectPhoneLens", {{"zoom", 0.5}}}}},
      {K::RecallCameraPreset{3, 0.5}, {{"recallCameraPreset", {{"preset", 3}, {"speed", 0.5}}}}},
      {K::SetCameraZoom{0.25, 400},
       {{"setCameraZoom", {{"position", 0.25}, {"milliseconds", 400}}}}},
      {K::MoveCameraToPosition{-0.5, 0.2},
       {{"moveCameraToPosition", {{"pan", -0.5}, {"tilt", 0.2}}}}},
      {K::NudgeCamera{CameraNudgeDirection::upLeft, 0.75, 250},
       {{"nudgeCamera", {{"direction", "upLeft"}, {"speed", 0.75}, {"milliseconds", 250}}}}},
      {K::RecallFramingPreset{a, b, 600},
       {{"recallFramingPreset", {{"presetID", aText}, {"layerID", bText}, {"milliseconds", 600}}}}},
      {K::NextDataRow{a}, {{"nextDataRow", {{"dataSourceID", aText}}}}},
      {K::PreviousDataRow{a}, {{"previousDataRow", {{"dataSourceID", aText}}}}},
      {K::GoToDataRow{a, 4}, {{"goToDataRow", {{"dataSourceID", aText}, {"index", 4}}}}},
      {K::SelectDataRow{b, "Home · 2"},
       {{"selectDataRow", {{"dataSourceID", bText}, {"key", "Home · 2"}}}}},
      {K::ReadDataSource{b}, {{"readDataSource", {{"dataSourceID", bText}}}}},
  };
  for (const Case& c : cases) {
    const std::string name(toString(c.kind.verb()));
    EXPECT_EQ(encoded(c.kind), c.stored) << name;
    EXPECT_EQ(decodeJsonValue<K>(c.stored), c.kind) << name;
    // With every optional value left out, the case still reads back as itself.
    const K required = decodeJsonValue<K>(Json{{name, requiredValues(c.kind.verb())}});
    EXPECT_EQ(decodeJsonValue<K>(encoded(required)), required) << name;
  }
}

TEST(AutomationActionKind, OnlyCaseNamesCountAsKeys) {
  EXPECT_EQ(decodeJsonValue<K>(Json::parse(R"({"cut": {}})")), K(K::Cut{}));
  EXPECT_EQ(decodeJsonValue<K>(Json::parse(R"({"cut": {}, "Fade": {}, "x": 1})")), K(K::Cut{}));
  EXPECT_EQ(decodeJsonValue<K>(Json::parse(R"({"cut": {"milliseconds": 5, "y": null}})")),
            K(K::Cut{}));
  for (const char* json : {R"({})", R"({"zoom": 1})", R"({"cut": {}, "fade": {}})",
                           R"({"Cut": {}})", R"({"cut ": {}})"}) {
    const auto error = decodingFailure<K>(Json::parse(json));
    ASSERT_TRUE(error) << json;
    EXPECT_EQ(error->kind(), ErrorKind::typeMismatch) << json;
    EXPECT_EQ(error->debugDescription(), "Invalid number of keys found, expected one.") << json;
  }
  // The case's value must be an object, for a case without values too.
  for (const char* json :
       {R"({"cut": true})", R"({"cut": null})", R"({"fade": []})", R"([])", R"("cut")"}) {
    const auto error = decodingFailure<K>(Json::parse(json));
    ASSERT_TRUE(error) << json;
    EXPECT_EQ(error->kind(), ErrorKind::typeMismatch) << json;
  }
}

TEST(AutomationActionKind, AbsentAndNullOptionalsReadAsAbsent) {
  for (const char* json : {R"({"fade": {}})", R"({"fade": {"milliseconds": null}})"}) {
    const K kind = decodeJsonValue<K>(Json::parse(json));
    EXPECT_EQ(kind, K(K::Fade{})) << json;
    EXPECT_EQ(encoded(kind), Json::parse(R"({"fade": {}})"));
  }
  EXPECT_EQ(decodeJsonValue<K>(Json::parse(R"({"recallFramingPreset": {"milliseconds": 250}})")),
            K(K::RecallFramingPreset{std::nullopt, std::nullopt, 250}));
  EXPECT_EQ(
      decodeJsonValue<K>(Json::parse(R"({"recallCameraPreset": {"preset": 2, "speed": null}})")),
      K(K::RecallCameraPreset{2, std::nullopt}));
}

TEST(AutomationActionKind, MalformedValuesFailWithTheDecodersKind) {
  struct Case {
    const char* json;
    ErrorKind kind;
    const char* path;
  };
  const Case cases[] = {
      {R"({"goToItem": {}})", ErrorKind::keyNotFound, "goToItem"},
      {R"({"goToItem": {"index": null}})", ErrorKind::valueNotFound, "goToItem.index"},
      {R"({"goToItem": {"index": 1.5}})", ErrorKind::dataCorrupted, "goToItem.index"},
      {R"({"goToItem": {"index": "1"}})", ErrorKind::typeMismatch, "goToItem.index"},
      {R"({"goToItem": {"index": 9223372036854775808}})", ErrorKind::dataCorrupted,
       "goToItem.index"},
      {R"({"recallFramingPreset": {}})", ErrorKind::keyNotFound, "recallFramingPreset"},
      {R"({"setMixGain": {"decibels": 0}})", ErrorKind::keyNotFound, "setMixGain"},
      {R"({"setMixGain": {"mix": "Master", "decibels": 0}})", ErrorKind::dataCorrupted,
       "setMixGain.mix"},
      {R"({"setGain": {"decibels": "-6"}})", ErrorKind::typeMismatch, "setGain.decibels"},
      {R"({"nudgeCamera": {"direction": "Left", "speed": 0.5, "milliseconds": 500}})",
       ErrorKind::dataCorrupted, "nudgeCamera.direction"},
      {R"({"enableVideoEffect": {"effect": "sepia"}})", ErrorKind::dataCorrupted,
       "enableVideoEffect.effect"},
      {R"({"playReplayBucket": {"bucketID": "not a uuid"}})", ErrorKind::dataCorrupted,
       "playReplayBucket.bucketID"},
      {R"({"selectDataRow": {"dataSourceID": null}})", ErrorKind::keyNotFound, "selectDataRow"},
  };
  for (const Case& c : cases) {
    const auto error = decodingFailure<K>(Json::parse(c.json));
    ASSERT_TRUE(error) << c.json;
    EXPECT_EQ(error->kind(), c.kind) << c.json;
    EXPECT_EQ(codingPathText(error->codingPath()), c.path) << c.json;
  }
}

TEST(AutomationActionKind, EqualityComparesCaseAndEveryValue) {
  EXPECT_EQ(K(K::Fade{}), K(K::Fade{}));
  EXPECT_NE(K(K::Fade{}), K(K::Fade{500}));
  EXPECT_NE(K(K::Fade{500}), K(K::FadePreview{500}));
  EXPECT_NE(K(K::Cut{}), K(K::CutPreview{}));
  EXPECT_NE(K(K::SetMixGain{AudioMix::busA, -6}), K(K::SetMixGain{AudioMix::busB, -6}));
  EXPECT_NE(K(K::RecallFramingPreset{a, std::nullopt, 0}), K(K::RecallFramingPreset{a, a, 0}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(K(K::SetGain{nan}), K(K::SetGain{nan}));
}

TEST(AutomationActionKind, CameraValuesArePulledIntoRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    K kind;
    K inRange;
  };
  const Case cases[] = {
      {K::SetPhoneZoom{250, -5}, K::SetPhoneZoom{100, 0}},
      {K::SetPhoneZoom{nan, 70000}, K::SetPhoneZoom{1, 60000}},
      {K::SetPhoneZoom{0.1, std::nullopt}, K::SetPhoneZoom{0.5, std::nullopt}},
      {K::StepPhoneZoom{0}, K::StepPhoneZoom{1}},
      {K::StepPhoneZoom{-300}, K::StepPhoneZoom{-100}},
      {K::StepPhoneZoom{101}, K::StepPhoneZoom{100}},
      {K::SelectPhoneLens{-inf}, K::SelectPhoneLens{1}},
      {K::SelectPhoneLens{0.2}, K::SelectPhoneLens{0.5}},
      {K::RecallCameraPreset{0, 0.01}, K::RecallCameraPreset{1, 0.1}},
      {K::RecallCameraPreset{12, nan}, K::RecallCameraPreset{9, 1}},
      {K::RecallCameraPreset{5, std::nullopt}, K::RecallCameraPreset{5, std::nullopt}},
      {K::SetCameraZoom{inf, -1}, K::SetCameraZoom{0, 0}},
      {K::SetCameraZoom{1.5, 60001}, K::SetCameraZoom{1, 60000}},
      {K::MoveCameraToPosition{nan, -3}, K::MoveCameraToPosition{0, -1}},
      {K::MoveCameraToPosition{2, inf}, K::MoveCameraToPosition{1, 0}},
      {K::NudgeCamera{CameraNudgeDirection::zoomOut, inf, 20},
       K::NudgeCamera{CameraNudgeDirection::zoomOut, 0.5, 50}},
      {K::NudgeCamera{CameraNudgeDirection::down, 0.05, 20000},
       K::NudgeCamera{CameraNudgeDirection::down, 0.1, 10000}},
      // Kinds that are not camera kinds keep values the camera ranges would change.
      {K::SetGain{250}, K::SetGain{250}},
      {K::GoToItem{-4}, K::GoToItem{-4}},
      {K::CameraHome{}, K::CameraHome{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.kind.withCameraSettingsInRange(), c.inRange) << toString(c.kind.verb());
    EXPECT_EQ(c.inRange.withCameraSettingsInRange(), c.inRange) << toString(c.kind.verb());
  }
  // Values already in range, ends included, stay as they are.
  const K inRange[] = {K::SetPhoneZoom{0.5, 60000},
                       K::SetPhoneZoom{100, 0},
                       K::StepPhoneZoom{-100},
                       K::RecallCameraPreset{9, 0.1},
                       K::SetCameraZoom{1, 60000},
                       K::MoveCameraToPosition{-1, 1},
                       K::NudgeCamera{CameraNudgeDirection::right, 1, 50}};
  for (const K& kind : inRange) EXPECT_EQ(kind.withCameraSettingsInRange(), kind);
}

}  // namespace
}  // namespace automation_action_kind_test
}  // namespace vorlantic
