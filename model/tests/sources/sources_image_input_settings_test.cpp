#include <gtest/gtest.h>

#include "model/sources/image_input_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_image_input_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

const Uuid itemID = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

TEST(SourcesImageInputSettings, OnlyItemsReadsWithTheCarouselDefaults) {
  const auto settings = decoded<ImageInputSettings>(
      R"({"items":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","filePath":"logo.png"}],
          "slideDuration":null})");
  const ImageInputSettings expected{
      {{itemID, "logo.png"}}, std::nullopt, 5.0, 0.5, true, false, true, true, true, false};
  EXPECT_EQ(settings, expected);
}

TEST(SourcesImageInputSettings, WrittenAndReadAgainIsEqual) {
  const ImageInputSettings plain{
      {{itemID, "a.png"}}, std::nullopt, 2.5, 0.0, false, true, false, false, false, true};
  const Json written = encoded(plain);
  EXPECT_FALSE(written.contains("folderPath"));
  EXPECT_EQ(written, Json::parse(R"({
      "items":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","filePath":"a.png"}],
      "slideDuration":2.5,"transitionDuration":0.0,"loops":false,"advancesContinuously":true,
      "restartsOnProgramIn":false,"advancesOnProgramIn":false,"pausesOnProgramOut":false,
      "shufflesImages":true})"));
  EXPECT_EQ(testsupport::roundTripped(plain), plain);

  ImageInputSettings followed;
  followed.folderPath = "Pictures/Slides";
  EXPECT_EQ(encoded(followed)["folderPath"], "Pictures/Slides");
  EXPECT_EQ(testsupport::roundTripped(followed), followed);
}

TEST(SourcesImageInputSettings, ItemsAndTheirKeysAreRequired) {
  EXPECT_EQ(decodingError<ImageInputSettings>(R"({"slideDuration":3})").kind(), Kind::keyNotFound);
  const DecodingError noPath = decodingError<ImageInputSettings>(
      R"({"items":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}]})");
  EXPECT_EQ(noPath.kind(), Kind::keyNotFound);
  EXPECT_EQ(noPath.key(), "filePath");
  EXPECT_EQ(codingPathText(noPath.codingPath()), "items.[0]");
  EXPECT_EQ(decodingError<ImageInputSettings>(R"({"items":[],"loops":1})").kind(),
            Kind::typeMismatch);
}

}  // namespace
}  // namespace sources_image_input_settings_test
}  // namespace vorlantic
