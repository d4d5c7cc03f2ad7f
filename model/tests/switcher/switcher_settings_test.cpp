#include "model/switcher/switcher_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/switcher/switcher_command.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace switcher_settings_test {
namespace {

using testsupport::decodingFailure;
using testsupport::encoded;
using Json = nlohmann::json;
using ErrorKind = DecodingError::Kind;

TEST(SwitcherFadeDuration, ValidFromOneMillisecondToTheLargestNanosecondCount) {
  const std::pair<std::int64_t, bool> cases[] = {
      {1, true},
      {500, true},
      {9'223'372'036'854, true},
      {9'223'372'036'855, false},
      {0, false},
      {-5, false},
      {std::numeric_limits<std::int64_t>::min(), false},
      {std::numeric_limits<std::int64_t>::max(), false},
  };
  for (const auto& [milliseconds, valid] : cases)
    EXPECT_EQ(SwitcherFadeDuration{milliseconds}.isValid(), valid) << milliseconds;
}

TEST(SwitcherFadeDuration, StoredAsItsMilliseconds) {
  EXPECT_EQ(encoded(SwitcherFadeDuration{500}), Json::parse(R"({"milliseconds": 500})"));
  // Out of range is the show check's to report.
  EXPECT_EQ(decodeJsonValue<SwitcherFadeDuration>(Json::parse(R"({"milliseconds": -3})")),
            SwitcherFadeDuration{-3});
  EXPECT_EQ(decodingFailure<SwitcherFadeDuration>(Json::object())->kind(), ErrorKind::keyNotFound);
  EXPECT_EQ(decodingFailure<SwitcherFadeDuration>(Json::parse(R"({"milliseconds": 0.5})"))->kind(),
            ErrorKind::dataCorrupted);
}

TEST(SwitcherSettings, OnlyTheFadeDurationIsRequired) {
  const auto settings = decodeJsonValue<SwitcherSettings>(
      Json::parse(R"({"defaultFadeDuration": {"milliseconds": 700},
                                       "secondaryFadeDuration": null, "x": 1})"));
  EXPECT_EQ(settings, (SwitcherSettings{std::nullopt, std::nullopt, {700}, {1500}, {1000}}));

  const auto missing = decodingFailure<SwitcherSettings>(
      Json::parse(R"({"secondaryFadeDuration": {"milliseconds": 700}})"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->kind(), ErrorKind::keyNotFound);
  EXPECT_EQ(missing->key(), "defaultFadeDuration");

  for (const char* json : {
           R"({"defaultFadeDuration": {"milliseconds": 700}, "previewInputID": "nope"})",
           R"({"defaultFadeDuration": {"milliseconds": 700}, "dipDuration": 1000})",
           R"({"defaultFadeDuration": 500})",
       })
    EXPECT_TRUE(decodingFailure<SwitcherSettings>(Json::parse(json))) << json;
}

TEST(SwitcherSettings, DefaultWritesTheThreeDurationsOnly) {
  EXPECT_EQ(encoded(SwitcherSettings::default_()), Json::parse(R"({
    "defaultFadeDuration": {"milliseconds": 500},
    "secondaryFadeDuration": {"milliseconds": 1500},
    "dipDuration": {"milliseconds": 1000}})"));
  EXPECT_EQ(&SwitcherSettings::default_(), &SwitcherSettings::default_());
}

TEST(SwitcherSettings, BothInputsReadBack) {
  const Json stored = Json::parse(R"({
    "previewInputID": "0123ABCD-EF01-4567-89AB-CDEF01234567",
    "programInputID": "89ABCDEF-0123-4567-89AB-CDEF01234567",
    "defaultFadeDuration": {"milliseconds": 0},
    "secondaryFadeDuration": {"milliseconds": 2500},
    "dipDuration": {"milliseconds": 9223372036855}})");
  const auto settings = decodeJsonValue<SwitcherSettings>(stored);
  EXPECT_EQ(settings.previewInputID, Uuid::parse("0123ABCD-EF01-4567-89AB-CDEF01234567"));
  EXPECT_EQ(settings.dipDuration.milliseconds, 9'223'372'036'855);
  EXPECT_EQ(encoded(settings), stored);
}

TEST(SwitcherTransitionButton, OnlyTheFourRawTexts) {
  EXPECT_EQ(fromString<SwitcherTransitionButton>("fade2"), SwitcherTransitionButton::fade2);
  EXPECT_EQ(fromString<SwitcherTransitionButton>("manual"), SwitcherTransitionButton::manual);
  EXPECT_EQ(fromString<SwitcherTransitionButton>("Fade"), std::nullopt);
  EXPECT_EQ(fromString<SwitcherTransitionButton>("cut"), std::nullopt);
}

TEST(SwitcherCommand, ComparesCaseAndValues) {
  const SwitcherCommand fade = SwitcherCommand::Fade{SwitcherFadeDuration{750}};
  EXPECT_EQ(fade.as<SwitcherCommand::Fade>()->button, SwitcherTransitionButton::fade);
  EXPECT_NE(fade, SwitcherCommand(SwitcherCommand::Fade{}));
  EXPECT_NE(fade, SwitcherCommand(SwitcherCommand::Fade{SwitcherFadeDuration{750},
                                                        SwitcherTransitionButton::fade2}));
  EXPECT_NE(SwitcherCommand(SwitcherCommand::Dip{}), SwitcherCommand(SwitcherCommand::Fade{}));
  EXPECT_EQ(SwitcherCommand(SwitcherCommand::Cut{}), SwitcherCommand(SwitcherCommand::Cut{}));
}

}  // namespace
}  // namespace switcher_settings_test
}  // namespace vorlantic
