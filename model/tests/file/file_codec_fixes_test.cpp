// Show file codec: the raw and the model fixes of older files on their own.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/coding/coding.h"
#include "model/coding/json_nesting.h"
#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "model/show/show_validation_error.h"
#include "model/tests/file/file_codec_fixtures.h"

namespace vorlantic {
namespace file_codec_fixes_test {
namespace {

using namespace codec_fixtures;

// ---- The raw fixes on their own ----

Json stripped(const Json& value) {
  return parseJson(ShowFileCodec::strippingRemovedBusC(value.dump()));
}

TEST(ShowFileCodecFixes, BusCEntriesAndMembersGoAtAnyDepth) {
  const struct {
    const char* given;
    const char* expected;
  } cases[] = {
      {R"({"a": [{"mix": "busC", "x": 1}, {"mix": "busA", "busC": 2, "y": 3}]})",
       R"({"a": [{"mix": "busA", "y": 3}]})"},
      {R"({"show": {"audio": {"mixes": {"busB": {"gain": 1}, "busC": {"gain": 2}}}}})",
       R"({"show": {"audio": {"mixes": {"busB": {"gain": 1}}}}})"},
      {R"({"entry": {"mix": "busC"}, "kept": 1})", R"({"kept": 1})"},
      {R"([1, {"mix": "busC"}, 2, {"mix": "busC"}, 3])", R"([1, 2, 3])"},
      {R"([[{"mix": "busC"}], [[{"busC": {"mix": "busC"}, "mix": "busD"}]]])",
       R"([[], [[{"mix": "busD"}]]])"},
      // The text "busC" anywhere but under "mix" stays, as does a "mix" of another type.
      {R"({"name": "busC", "list": ["busC"], "entry": {"mix": ["busC"]}})",
       R"({"name": "busC", "list": ["busC"], "entry": {"mix": ["busC"]}})"},
      {R"({"mix": "busc"})", R"({"mix": "busc"})"},
      {R"("busC")", R"("busC")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(stripped(Json::parse(c.given)), Json::parse(c.expected));
  }
}

TEST(ShowFileCodecFixes, ATopLevelBusCEntryIsNoFile) {
  const ShowFileError error = failure<ShowFileError>(
      [] { ShowFileCodec::strippingRemovedBusC(R"({"mix": "busC", "show": {}})"); });
  EXPECT_EQ(error.kind(), ShowFileError::Kind::invalidFile);
  EXPECT_EQ(error.description(), "This Show file is not valid JSON.");
}

TEST(ShowFileCodecFixes, TheStripIsWrittenCompactly) {
  EXPECT_EQ(ShowFileCodec::strippingRemovedBusC("{ \"b\" : [ 1 , 2 ] ,\n \"a\" : { } }"),
            R"({"a":{},"b":[1,2]})");
}

std::string nested(int containers, const std::string& inner) {
  std::string text;
  for (int i = 0; i < containers; ++i) text += "[";
  text += inner;
  for (int i = 0; i < containers; ++i) text += "]";
  return text;
}

TEST(ShowFileCodecFixes, NestingBeyondTheSharedLimitIsRefused) {
  // The top level is at depth 0, so the limit allows one container more than its value.
  const int deepest = maximumJsonNesting + 1;
  EXPECT_EQ(
      parseJson(ShowFileCodec::strippingRemovedBusC(nested(deepest - 1, R"({"mix":"busC"})"))),
      parseJson(nested(deepest - 1, "")));
  EXPECT_EQ(ShowFileCodec::liftingOverlayPlacement(nested(deepest, "")), nested(deepest, ""));

  for (const std::string& deep :
       {nested(deepest + 1, ""), nested(deepest, "{}"), nested(100000, R"({"mix":"busC"})")}) {
    for (const auto& fix :
         {ShowFileCodec::strippingRemovedBusC, ShowFileCodec::liftingOverlayPlacement}) {
      const DecodingError error = failure<DecodingError>([&] { fix(deep); });
      EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
      EXPECT_EQ(error.debugDescription(), "The given data is nested more than 512 levels deep.");
    }
    const std::string file = R"({"schemaVersion": 16, "show": )" + deep + "}";
    EXPECT_EQ(failure<DecodingError>([&] { read(file); }).kind(),
              DecodingError::Kind::dataCorrupted);
  }
}

TEST(ShowFileCodecFixes, TheFixesThrowTheReadersErrorOnBytesThatAreNotJSON) {
  for (const auto& fix :
       {ShowFileCodec::strippingRemovedBusC, ShowFileCodec::liftingOverlayPlacement})
    EXPECT_EQ(failure<DecodingError>([&] { fix(R"({"show": )"); }).kind(),
              DecodingError::Kind::dataCorrupted);
}

Json fileWithInputs(Json inputs) {
  return Json{{"schemaVersion", 31}, {"show", {{"name", "Show"}, {"inputs", std::move(inputs)}}}};
}

Json overlayInput(Json settings) {
  return Json{{"name", "Score"},
              {"source", {{"kind", "overlay"}, {"settings", std::move(settings)}}}};
}

Json lifted(const Json& file) {
  return parseJson(ShowFileCodec::liftingOverlayPlacement(file.dump()));
}

TEST(ShowFileCodecFixes, OverlayPlacementMovesToTheInput) {
  const struct {
    Json settings;
    Json placement;
  } cases[] = {
      {Json{{"packageDirectoryPath", "/A"}}, Json{{"isOnAir", false}}},
      {Json{{"priority", {{"value", 2}}}, {"isOnAir", true}},
       Json{{"priority", {{"value", 2}}}, {"isOnAir", true}}},
      // A value of the wrong type: the priority moves as it is, isOnAir becomes false.
      {Json{{"priority", "high"}, {"isOnAir", "yes"}},
       Json{{"priority", "high"}, {"isOnAir", false}}},
      {Json{{"priority", nullptr}, {"isOnAir", nullptr}},
       Json{{"priority", nullptr}, {"isOnAir", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.dump());
    Json given = overlayInput(c.settings);
    given["overlayPlacement"] = Json{{"priority", {{"value", 4}}}, {"isOnAir", true}};
    Json result = lifted(fileWithInputs(Json::array({given})));
    const Json& input = result["show"]["inputs"][0];
    EXPECT_EQ(input["overlayPlacement"], c.placement);
    EXPECT_FALSE(input["source"]["settings"].contains("priority"));
    EXPECT_FALSE(input["source"]["settings"].contains("isOnAir"));
    EXPECT_EQ(input["name"], "Score");
    EXPECT_EQ(result["show"]["name"], "Show");
  }
}

TEST(ShowFileCodecFixes, OtherInputsKeepTheirPlacementKeys) {
  const Json notOverlay = Json{{"source", {{"kind", "web"}, {"settings", {{"priority", 2}}}}}};
  const Json noSource = Json{{"name", "Bare"}};
  const Json sourceNotObject = Json{{"source", "overlay"}};
  const Json settingsNotObject = Json{{"source", {{"kind", "overlay"}, {"settings", 3}}}};
  const Json kindNotText =
      Json{{"source", {{"kind", Json::array({"overlay"})}, {"settings", {{"priority", 2}}}}}};
  const Json inputs = Json::array({notOverlay, noSource, sourceNotObject, settingsNotObject,
                                   kindNotText, overlayInput({{"priority", 1}})});
  Json result = lifted(fileWithInputs(inputs));
  Json expected = inputs;
  expected[5]["source"]["settings"] = Json::object();
  expected[5]["overlayPlacement"] = Json{{"priority", 1}, {"isOnAir", false}};
  EXPECT_EQ(result["show"]["inputs"], expected);
}

TEST(ShowFileCodecFixes, AFileOfAnotherShapeComesBackByteForByte) {
  const std::string overlay = overlayInput({{"priority", 1}}).dump();
  for (const std::string& bytes :
       {std::string(R"( [ 1 ] )"), std::string(R"({"show" : 1})"),
        std::string(R"({"schemaVersion": 31})"),
        std::string(R"({ "show" : { "inputs" : {"a": )" + overlay + "} } }"),
        std::string(R"({ "show" : { "inputs" : [ )" + overlay + R"(, 7 ] } })")}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(ShowFileCodec::liftingOverlayPlacement(bytes), bytes);
  }
}

// ---- The model fixes on their own ----

TEST(ShowFileCodecFixes, ACardThatShowsTheDiskGainsTheRecording) {
  const struct {
    std::vector<Section> given;
    std::vector<Section> expected;
  } cases[] = {
      {{Section::meters, Section::disk}, {Section::recording, Section::disk, Section::meters}},
      {{Section::streams, Section::streams}, {Section::streams, Section::streams}},
      {{Section::disk, Section::recording}, {Section::recording, Section::disk}},
      {{Section::disk, Section::disk, Section::system},
       {Section::system, Section::recording, Section::disk}},
      {{Section::meters, Section::system}, {Section::meters, Section::system}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    const Show show = showWith(
        {inputOf(1, "Camera", UVCInputSettings{"usb-cam", {}, {}}), statisticsCard(2, c.given)});
    const Show moved = ShowFileCodec::movingTheRecordingToItsOwnSection(show);
    EXPECT_EQ(moved.inputs[1].source.as<StatisticsInputSettings>()->sections, c.expected);
    EXPECT_EQ(moved.inputs[0], show.inputs[0]);
  }
}

TEST(ShowFileCodecFixes, OnlyTheVersionsOfLegacyLayoutsHaveALegacyReader) {
  const Json file = fileOf(showWith({}), 19);
  for (const std::int64_t version : {-1, 19, 116}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(failure<ShowFileError>([&] { readLegacyShowFile(version, file); }).version(),
              version);
  }
}

}  // namespace
}  // namespace file_codec_fixes_test
}  // namespace vorlantic
