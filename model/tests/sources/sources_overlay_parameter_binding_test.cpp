#include <gtest/gtest.h>

#include "model/sources/overlay_parameter_binding.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_overlay_parameter_binding_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;
using RowSelection = OverlayParameterRowSelection;

const Uuid sourceID = *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");

TEST(SourcesOverlayParameterBinding, MinimalBindingFollowsTheCursor) {
  const auto binding = decoded<OverlayParameterBinding>(
      R"({"dataSourceID":"0f8fad5b-d9cb-469f-a165-70867728950e","field":"name"})");
  EXPECT_EQ(binding,
            (OverlayParameterBinding{
                sourceID, "name", {RowSelection::FollowsCursor{}}, std::nullopt, std::nullopt}));
  EXPECT_EQ(encoded(binding), Json::parse(R"({"dataSourceID":"0F8FAD5B-D9CB-469F-A165-70867728950E",
      "field":"name","rowSelection":{"followsCursor":{}}})"));
  EXPECT_EQ(OverlayParameterBinding{}.rowSelection, RowSelection{RowSelection::FollowsCursor{}});
}

TEST(SourcesOverlayParameterBinding, FullBindingRoundTripsWithoutCheckingItsContents) {
  const OverlayParameterBinding bindings[] = {
      {sourceID,
       "score",
       {RowSelection::Row{-3}},
       DataValueFormat{DataValueFormat::Number{9, true}},
       OverlayParameterValue::text("–")},
      {sourceID,
       "",
       {RowSelection::Row{2}},
       DataValueFormat{DataValueFormat::Date{" ", "HH:mm"}},
       OverlayParameterValue::image(std::nullopt)},
  };
  for (const auto& binding : bindings) EXPECT_EQ(testsupport::roundTripped(binding), binding);
  EXPECT_EQ(encoded(bindings[0]),
            Json::parse(R"({"dataSourceID":"0F8FAD5B-D9CB-469F-A165-70867728950E",
      "field":"score","rowSelection":{"row":{"index":-3}},
      "format":{"number":{"decimals":9,"groupsThousands":true}},
      "fallback":{"kind":"text","value":"–"}})"));
  EXPECT_EQ(encoded(bindings[1])["format"],
            Json::parse(R"({"date":{"inputFormat":" ","outputFormat":"HH:mm"}})"));
}

TEST(SourcesOverlayParameterBinding, MalformedPartsFailTheBinding) {
  const auto failure = [](const std::string& rest) {
    return decodingError<OverlayParameterBinding>(
        R"({"dataSourceID":"0F8FAD5B-D9CB-469F-A165-70867728950E","field":"f")" + rest + "}");
  };
  EXPECT_EQ(failure(R"(,"format":{"number":{"decimals":2}})").kind(), Kind::keyNotFound);
  EXPECT_EQ(failure(R"(,"format":{"date":{"outputFormat":"HH:mm"}})").kind(), Kind::keyNotFound);
  EXPECT_EQ(failure(R"(,"format":{"number":{"decimals":2,"groupsThousands":1}})").kind(),
            Kind::typeMismatch);
  EXPECT_EQ(failure(R"(,"rowSelection":{"row":{}})").kind(), Kind::keyNotFound);
  EXPECT_EQ(failure(R"(,"fallback":{"kind":"number","value":"x"})").kind(), Kind::typeMismatch);
  for (const char* selection :
       {R"({})", R"({"row":{"index":1},"followsCursor":{}})", R"({"cursor":{}})"}) {
    const DecodingError error = failure(std::string(R"(,"rowSelection":)") + selection);
    EXPECT_EQ(error.kind(), Kind::typeMismatch) << selection;
    EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
  }
  EXPECT_EQ(decodingError<OverlayParameterBinding>(R"({"field":"f"})").kind(), Kind::keyNotFound);
  EXPECT_EQ(decodingError<OverlayParameterBinding>(
                R"({"dataSourceID":"0F8FAD5B-D9CB-469F-A165-70867728950E"})")
                .kind(),
            Kind::keyNotFound);
}

TEST(SourcesOverlayParameterBinding, Equality) {
  const OverlayParameterBinding a{
      sourceID, "f", {RowSelection::Row{1}}, std::nullopt, std::nullopt};
  OverlayParameterBinding b = a;
  b.rowSelection = {RowSelection::Row{2}};
  EXPECT_NE(a, b);
  b.rowSelection = {RowSelection::FollowsCursor{}};
  OverlayParameterBinding c = b;
  EXPECT_EQ(b, c);
  c.fallback = OverlayParameterValue::text("");
  EXPECT_NE(b, c);
  EXPECT_NE((DataValueFormat{DataValueFormat::Number{2, true}}),
            (DataValueFormat{DataValueFormat::Number{2, false}}));
}

}  // namespace
}  // namespace sources_overlay_parameter_binding_test
}  // namespace vorlantic
