#include <gtest/gtest.h>

#include "model/sources/local_html_overlay_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_local_html_overlay_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;
using Value = OverlayParameterValue;

const Uuid sourceID = *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");

OverlayParameterBinding bindingTo(std::string field) {
  return {sourceID, std::move(field), {OverlayParameterRowSelection::FollowsCursor{}}, {}, {}};
}

TEST(SourcesLocalHTMLOverlaySettings, EmptyObjectReadsAsEmptySettings) {
  EXPECT_EQ(decoded<LocalHTMLOverlaySettings>("{}"), LocalHTMLOverlaySettings{});
  EXPECT_EQ(decoded<LocalHTMLOverlaySettings>(
                R"({"packageDirectoryPath":null,"factoryOverlayID":null,"parameterValues":null,
                    "parameterBindings":null,"parameterFonts":null,"priority":{"value":2}})"),
            LocalHTMLOverlaySettings{});
}

TEST(SourcesLocalHTMLOverlaySettings, WritesValuesAlwaysAndBindingsAndFontsOnlyWhenSet) {
  LocalHTMLOverlaySettings settings;
  settings.packageDirectoryPath = "Overlays/Lower Third";
  EXPECT_EQ(encoded(settings),
            Json::parse(R"({"packageDirectoryPath":"Overlays/Lower Third","parameterValues":{}})"));

  settings.parameterValues = {{"title", Value::text("Hello")}, {"size", Value::number(3)}};
  settings.parameterBindings = {{"title", bindingTo("name")}};
  settings.parameterFonts = {{"title", OverlayTextFont("Inter", "Inter-Bold")}};
  EXPECT_EQ(encoded(settings), Json::parse(R"({"packageDirectoryPath":"Overlays/Lower Third",
      "parameterValues":{"size":{"kind":"number","value":3.0},
                         "title":{"kind":"text","value":"Hello"}},
      "parameterBindings":{"title":{"dataSourceID":"0F8FAD5B-D9CB-469F-A165-70867728950E",
                                    "field":"name","rowSelection":{"followsCursor":{}}}},
      "parameterFonts":{"title":{"family":"Inter","face":"Inter-Bold"}}})"));
  EXPECT_EQ(testsupport::roundTripped(settings), settings);
}

TEST(SourcesLocalHTMLOverlaySettings, BuiltInPackageIsStoredByIdentifierOnly) {
  LocalHTMLOverlaySettings settings;
  settings.factoryOverlayID = "lower-third";
  settings.packageDirectoryPath = "/usr/share/vorlantic/overlays/lower-third";
  EXPECT_EQ(encoded(settings),
            Json::parse(R"({"factoryOverlayID":"lower-third","parameterValues":{}})"));
  const auto read = testsupport::roundTripped(settings);
  EXPECT_EQ(read.factoryOverlayID, "lower-third");
  EXPECT_EQ(read.packageDirectoryPath, "");
}

TEST(SourcesLocalHTMLOverlaySettings, AValueThatFailsFailsTheRecord) {
  EXPECT_EQ(decodingError<LocalHTMLOverlaySettings>(
                R"({"parameterValues":{"a":{"kind":"text","value":"x"},"b":{"kind":"text"}}})")
                .kind(),
            Kind::keyNotFound);
  EXPECT_EQ(decodingError<LocalHTMLOverlaySettings>(R"({"parameterFonts":{"a":7}})").kind(),
            Kind::typeMismatch);
  EXPECT_EQ(decodingError<LocalHTMLOverlaySettings>(R"({"packageDirectoryPath":7})").kind(),
            Kind::typeMismatch);
  const DecodingError error =
      decodingError<LocalHTMLOverlaySettings>(R"({"parameterBindings":{"score":{"field":"f"}}})");
  EXPECT_EQ(codingPathText(error.codingPath()), "parameterBindings.score");
}

TEST(SourcesLocalHTMLOverlaySettings, RepointingKeepsOnlyDeclaredIds) {
  LocalHTMLOverlaySettings settings;
  settings.packageDirectoryPath = "old";
  settings.factoryOverlayID = "scoreboard";
  settings.parameterValues = {{"home", Value::text("A")}, {"away", Value::text("B")}};
  settings.parameterBindings = {{"home", bindingTo("home")}, {"clock", bindingTo("clock")}};
  settings.parameterFonts = {{"away", "Inter"}, {"clock", "Menlo"}};

  const auto repointed = settings.repointed("new", {"home", "clock", "unused"});
  EXPECT_EQ(repointed.packageDirectoryPath, "new");
  EXPECT_EQ(repointed.factoryOverlayID, "scoreboard");
  EXPECT_EQ(repointed.parameterValues, (std::map<std::string, Value>{{"home", Value::text("A")}}));
  EXPECT_EQ(repointed.parameterBindings,
            (std::map<std::string, OverlayParameterBinding>{{"home", bindingTo("home")},
                                                            {"clock", bindingTo("clock")}}));
  EXPECT_EQ(repointed.parameterFonts, (std::map<std::string, OverlayTextFont>{{"clock", "Menlo"}}));

  const auto emptied = settings.repointed("none", {});
  EXPECT_TRUE(emptied.parameterValues.empty() && emptied.parameterBindings.empty() &&
              emptied.parameterFonts.empty());
}

}  // namespace
}  // namespace sources_local_html_overlay_settings_test
}  // namespace vorlantic
