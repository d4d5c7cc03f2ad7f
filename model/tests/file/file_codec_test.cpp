#include "model/file/show_file_codec.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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
#include "model/show/show.h"
#include "model/show/show_validation_error.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Section = StatisticsSection;

Uuid id(int n) {
  Uuid::Bytes bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

ShowInput inputOf(int n, std::string name, InputSourceSettings source) {
  ShowInput input;
  input.id = id(n);
  input.name = std::move(name);
  input.source = std::move(source);
  return input;
}

ShowInput builtInOverlay(int n, std::string overlayID, std::string storedPath = "") {
  LocalHTMLOverlaySettings settings;
  settings.factoryOverlayID = std::move(overlayID);
  settings.packageDirectoryPath = std::move(storedPath);
  return inputOf(n, "Lower third", settings);
}

ShowInput statisticsCard(int n, std::vector<Section> sections) {
  StatisticsInputSettings settings;
  settings.sections = std::move(sections);
  return inputOf(n, "Statistics", settings);
}

ShowInput playlist(int n, std::vector<std::string> paths) {
  MediaFileInputSettings settings;
  for (std::size_t i = 0; i < paths.size(); ++i)
    settings.items.push_back({id(100 + n * 4 + static_cast<int>(i)), paths[i]});
  return inputOf(n, "Playlist", settings);
}

Show showWith(std::vector<ShowInput> inputs) {
  Show show = Show::new_(id(250));
  show.name = "Evening news";
  show.inputs = std::move(inputs);
  return show;
}

// The file of a show in the current layout, stored under any schema version.
Json fileOf(const Show& show, std::int64_t schemaVersion) {
  return Json{{"schemaVersion", schemaVersion}, {"show", parseJson(encodeJson(show))}};
}

std::string bytesOf(const Json& file) { return file.dump(); }

// A folder of its own for each test, removed afterwards.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "vorlantic-codec-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

template <class E, class F>
E failure(F&& run) {
  try {
    run();
  } catch (const E& error) {
    return error;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "other error: " << other.what();
    throw;
  }
  ADD_FAILURE() << "no error";
  throw std::logic_error("no error");
}

ShowOpenRepair::Result read(const std::string& bytes,
                            const std::optional<fs::path>& folder = std::nullopt,
                            const std::optional<fs::path>& factory = fs::path("/nonexistent")) {
  return ShowFileCodec::decodeRepairing(bytes, folder, factory);
}

// ---- Errors and the probe ----

TEST(ShowFileCodec, ErrorTexts) {
  EXPECT_EQ(ShowFileError::unsupportedSchemaVersion(117).description(),
            "This Show uses unsupported schema version 117.");
  EXPECT_EQ(ShowFileError::unsupportedSchemaVersion(-1).description(),
            "This Show uses unsupported schema version -1.");
  EXPECT_EQ(ShowFileError::unsupportedSchemaVersion(std::numeric_limits<std::int64_t>::min())
                .description(),
            "This Show uses unsupported schema version -9223372036854775808.");
  EXPECT_EQ(ShowFileError::invalidFile().description(), "This Show file is not valid JSON.");
  EXPECT_EQ(ShowFileError::invalidFile().kind(), ShowFileError::Kind::invalidFile);
}

TEST(ShowFileCodec, VersionsOutsideTheReadRangeAreRefused) {
  const Show show = showWith({});
  for (const std::int64_t version :
       {std::int64_t{117}, std::int64_t{-1}, std::int64_t{1000},
        std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    SCOPED_TRACE(version);
    const auto error = failure<ShowFileError>([&] { read(bytesOf(fileOf(show, version))); });
    EXPECT_EQ(error.kind(), ShowFileError::Kind::unsupportedSchemaVersion);
    EXPECT_EQ(error.version(), version);
    EXPECT_EQ(failure<ShowFileError>([&] {
                ShowFileCodec::decodeStored(bytesOf(fileOf(show, version)));
              }).version(),
              version);
  }
}

TEST(ShowFileCodec, TheProbeThrowsTheReadersOwnErrors) {
  using Kind = DecodingError::Kind;
  const std::string show = R"("show": {"id": "5E0E0000-0000-4000-8000-000000000001"})";
  const struct {
    std::string bytes;
    Kind kind;
  } cases[] = {
      {"{" + show + "}", Kind::keyNotFound},
      {R"({"schemaVersion": "116", )" + show + "}", Kind::typeMismatch},
      {R"({"schemaVersion": null, )" + show + "}", Kind::valueNotFound},
      {R"({"schemaVersion": true})", Kind::typeMismatch},
      // Never truncated to a version that could be read.
      {R"({"schemaVersion": 16.9})", Kind::dataCorrupted},
      {R"({"schemaVersion": 116.5})", Kind::dataCorrupted},
      {R"({"schemaVersion": 1e30})", Kind::dataCorrupted},
      {R"({"schemaVersion": -1e30})", Kind::dataCorrupted},
      {R"({"schemaVersion": 18446744073709551615})", Kind::dataCorrupted},
      {R"([116])", Kind::typeMismatch},
      {R"({"schemaVersion": 116)", Kind::dataCorrupted},
      {"", Kind::dataCorrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(failure<DecodingError>([&] { read(c.bytes); }).kind(), c.kind);
    EXPECT_EQ(failure<DecodingError>([&] { ShowFileCodec::probeSchemaVersion(c.bytes); }).kind(),
              c.kind);
  }
  const DecodingError missing = failure<DecodingError>([&] { read("{" + show + "}"); });
  EXPECT_EQ(missing.key(), "schemaVersion");
  EXPECT_TRUE(missing.codingPath().empty());
}

TEST(ShowFileCodec, AWholeNumberWrittenWithAFractionIsThatNumber) {
  Json file = fileOf(showWith({}), 116);
  file["schemaVersion"] = 116.0;
  EXPECT_EQ(ShowFileCodec::probeSchemaVersion(bytesOf(file)), 116);
  EXPECT_EQ(read(bytesOf(file)).show, showWith({}));
}

// ---- The version thresholds ----

TEST(ShowFileCodec, CurrentEnvelopesOfEveryVersionReadTheShow) {
  const Show show = showWith({inputOf(1, "Camera", UVCInputSettings{"usb-cam", {}, {}})});
  for (const std::int64_t version : {19, 31, 32, 77, 78, 115, 116}) {
    SCOPED_TRACE(version);
    const ShowOpenRepair::Result result = read(bytesOf(fileOf(show, version)));
    EXPECT_EQ(result.show, show);
    EXPECT_TRUE(result.changes.empty());
    std::int64_t stored = 0;
    EXPECT_EQ(ShowFileCodec::decodeStored(bytesOf(fileOf(show, version)), &stored), show);
    EXPECT_EQ(stored, version);
  }
}

TEST(ShowFileCodec, BusCIsStrippedForNegativeVersionsBeforeTheyAreRefused) {
  // The top level carrying bus C itself is only noticed by the strip.
  Json file = fileOf(showWith({}), -1);
  file["mix"] = "busC";
  EXPECT_EQ(failure<ShowFileError>([&] { read(bytesOf(file)); }).kind(),
            ShowFileError::Kind::invalidFile);
  file["schemaVersion"] = 117;
  EXPECT_EQ(failure<ShowFileError>([&] { read(bytesOf(file)); }).kind(),
            ShowFileError::Kind::unsupportedSchemaVersion);
  file["schemaVersion"] = 19;
  EXPECT_EQ(read(bytesOf(file)).show, showWith({}));
}

// An overlay input whose placement is kept in its source settings, as files up to
// schema 31 store it.
Json fileWithPlacementInSettings(std::int64_t version) {
  LocalHTMLOverlaySettings settings;
  settings.packageDirectoryPath = "/Shows/Overlays/Score";
  Json file = fileOf(showWith({inputOf(1, "Score", settings)}), version);
  Json& stored = file["show"]["inputs"][0]["source"]["settings"];
  stored["priority"] = Json{{"value", 3}};
  stored["isOnAir"] = true;
  return file;
}

TEST(ShowFileCodec, OverlayPlacementIsLiftedUpToSchema31) {
  const Show lifted = read(bytesOf(fileWithPlacementInSettings(31))).show;
  ASSERT_TRUE(lifted.inputs[0].overlayPlacement);
  EXPECT_EQ(lifted.inputs[0].overlayPlacement->priority.value, 3);
  EXPECT_TRUE(lifted.inputs[0].overlayPlacement->isOnAir);
  EXPECT_EQ(ShowFileCodec::decodeStored(bytesOf(fileWithPlacementInSettings(31))), lifted);

  // From schema 32 on the keys in the settings mean nothing.
  EXPECT_FALSE(read(bytesOf(fileWithPlacementInSettings(32))).show.inputs[0].overlayPlacement);
}

TEST(ShowFileCodec, TheRecordingGetsItsSectionUpToSchema77) {
  const Show show = showWith({statisticsCard(1, {Section::disk, Section::meters})});
  const auto sections = [](const Show& s) {
    return s.inputs[0].source.as<StatisticsInputSettings>()->sections;
  };
  EXPECT_EQ(sections(read(bytesOf(fileOf(show, 77))).show),
            (std::vector{Section::recording, Section::disk, Section::meters}));
  EXPECT_EQ(sections(ShowFileCodec::decodeStored(bytesOf(fileOf(show, 77)))),
            (std::vector{Section::recording, Section::disk, Section::meters}));
  EXPECT_EQ(sections(read(bytesOf(fileOf(show, 78))).show),
            (std::vector{Section::disk, Section::meters}));
}

TEST(ShowFileCodec, TheLegacyGlobalDelayIsFoldedIntoTheMembers) {
  Show show = showWith({inputOf(1, "Camera", UVCInputSettings{"usb-cam", {}, {}}),
                        inputOf(2, "Other camera", UVCInputSettings{"usb-cam-2", {}, {}})});
  show.inputs[0].synchronizationDelay.milliseconds = 10;
  ShowSyncTool tool;
  tool.cameraInputIDs = {id(1)};
  show.syncTool = tool;
  Json file = fileOf(show, 116);
  file["show"]["syncTool"]["globalExtraDelayMilliseconds"] = 40;

  const Show read116 = read(bytesOf(file)).show;
  EXPECT_EQ(read116.inputs[0].synchronizationDelay.milliseconds, 50);
  EXPECT_EQ(read116.inputs[1].synchronizationDelay.milliseconds, 0);
  EXPECT_EQ(read116.syncTool->legacyGlobalExtraDelayMilliseconds, 0);
  EXPECT_EQ(ShowFileCodec::decodeStored(bytesOf(file)), read116);
}

// ---- Repair, paths and built-in overlays ----

TEST(ShowFileCodec, ReadingRepairsButReadingAsStoredDoesNot) {
  Show show = showWith({});
  show.name = "  ";
  const std::string bytes = bytesOf(fileOf(show, 116));

  const ShowOpenRepair::Result result = read(bytes);
  EXPECT_EQ(result.show.name, "Untitled Show");
  EXPECT_EQ(result.changes,
            std::vector<std::string>{"The Show had no name, so it is called Untitled Show."});
  EXPECT_NO_THROW(result.show.validate());

  EXPECT_EQ(ShowFileCodec::decodeStored(bytes).name, "  ");
}

TEST(ShowFileCodec, ARequiredKeyOfTheShowFailsWithTheReadersError) {
  Json file = fileOf(showWith({}), 116);
  file["show"].erase("video");
  const DecodingError error = failure<DecodingError>([&] { read(bytesOf(file)); });
  EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
  EXPECT_EQ(error.key(), "video");

  Json noShow = Json{{"schemaVersion", 116}};
  EXPECT_EQ(failure<DecodingError>([&] { read(bytesOf(noShow)); }).key(), "show");
}

TEST(ShowFileCodec, RelativePathsResolveAgainstTheFolderOnly) {
  const Show show = showWith({playlist(1, {"Clips/a.mov", "/Archive/b.mov"})});
  const std::string bytes = bytesOf(fileOf(show, 116));
  const auto items = [](const Show& s) {
    std::vector<std::string> paths;
    for (const auto& item : s.inputs[0].source.as<MediaFileInputSettings>()->items)
      paths.push_back(item.filePath);
    return paths;
  };
  EXPECT_EQ(items(read(bytes, fs::path("/Shows/News")).show),
            (std::vector<std::string>{"/Shows/News/Clips/a.mov", "/Archive/b.mov"}));
  // Read as stored: paths untouched.
  EXPECT_EQ(items(ShowFileCodec::decodeStored(bytes)),
            (std::vector<std::string>{"Clips/a.mov", "/Archive/b.mov"}));
}

class FactoryOverlays : public ::testing::Test {
 protected:
  TemporaryFolder temporary;
  fs::path folder = temporary.path() / "FactoryOverlays";
  void SetUp() override {
    fs::create_directories(folder / "Lower third");
    fs::create_directories(temporary.path() / "Elsewhere");
    fs::create_directories(folder / "Nested" / "Deeper");
    std::ofstream(folder / "Plain file") << "not a package";
  }
  std::string resolvedPath(const std::string& overlayID,
                           const std::optional<fs::path>& factory) const {
    const Show show = showWith({builtInOverlay(1, overlayID, "/Stored/Package")});
    const Show resolved = ShowFileCodec::resolvingFactoryOverlays(show, factory);
    return resolved.inputs[0].source.as<LocalHTMLOverlaySettings>()->packageDirectoryPath;
  }
};

TEST_F(FactoryOverlays, APackageOfTheIdIsFoundAndTheStoredPathNeverUsed) {
  EXPECT_EQ(resolvedPath("Lower third", folder), (folder / "Lower third").string());
}

TEST_F(FactoryOverlays, AnythingButOnePlainFolderNameIsNotFound) {
  for (const std::string& overlayID :
       {std::string("Missing"), std::string("Plain file"), std::string(""), std::string("."),
        std::string(".."), std::string("../Elsewhere"), std::string("Nested/Deeper"),
        std::string("Lower third/"), std::string("/tmp"), std::string("Lower third\0x", 13),
        std::string("Lower third\0", 12)}) {
    SCOPED_TRACE(overlayID);
    EXPECT_EQ(resolvedPath(overlayID, folder), "");
  }
}

TEST_F(FactoryOverlays, WithoutTheFolderEveryBuiltInOverlayIsNotFound) {
  EXPECT_EQ(resolvedPath("Lower third", std::nullopt), "");
  EXPECT_EQ(resolvedPath("Lower third", temporary.path() / "Absent"), "");
  EXPECT_EQ(resolvedPath("Lower third", folder / "Plain file"), "");
}

TEST_F(FactoryOverlays, OnlyBuiltInOverlaysChange) {
  LocalHTMLOverlaySettings own;
  own.packageDirectoryPath = "/Shows/Overlays/Score";
  const Show show = showWith({inputOf(1, "Score", own), statisticsCard(2, {Section::disk})});
  EXPECT_EQ(ShowFileCodec::resolvingFactoryOverlays(show, folder), show);
}

TEST_F(FactoryOverlays, ReadingFindsThePackagesOfTheGivenFolder) {
  const Show show = showWith({builtInOverlay(1, "Lower third"), builtInOverlay(2, "../Elsewhere")});
  const Show opened =
      ShowFileCodec::decodeRepairing(bytesOf(fileOf(show, 116)), std::nullopt, folder).show;
  EXPECT_EQ(opened.inputs[0].source.as<LocalHTMLOverlaySettings>()->packageDirectoryPath,
            (folder / "Lower third").string());
  EXPECT_EQ(opened.inputs[1].source.as<LocalHTMLOverlaySettings>()->packageDirectoryPath, "");
}

TEST(ShowFileCodec, TheDefaultBuiltInFolderIsTheInstalledDataFolders) {
  EXPECT_EQ(ShowFileCodec::defaultFactoryOverlaysFolder().filename(), "FactoryOverlays");
  EXPECT_EQ(ShowFileCodec::defaultFactoryOverlaysFolder().parent_path().filename(), "vorlantic");
}

// ---- Writing ----

TEST(ShowFileCodec, WritingThenReadingWithTheSameFolderGivesEveryPathBack) {
  TemporaryFolder temporary;
  const fs::path folder = temporary.path() / "Shows";
  const fs::path factory = temporary.path() / "FactoryOverlays";
  fs::create_directories(factory / "Lower third");
  Show show = showWith({playlist(1, {(folder / "Clips/a.mov").string(), "/Archive/b.mov"}),
                        builtInOverlay(2, "Lower third", (factory / "Lower third").string())});
  show.outputs.recording.folderPath = (folder / "Recordings").string();

  const std::string bytes = ShowFileCodec::encode(show, folder);
  Json written = parseJson(bytes);
  const Json& items = written["show"]["inputs"][0]["source"]["settings"]["items"];
  EXPECT_EQ(items[0]["filePath"], "Clips/a.mov");
  EXPECT_EQ(items[1]["filePath"], "/Archive/b.mov");
  EXPECT_EQ(written["show"]["outputs"]["recording"]["folderPath"], "Recordings");

  const ShowOpenRepair::Result back = ShowFileCodec::decodeRepairing(bytes, folder, factory);
  EXPECT_EQ(back.show, show);
  EXPECT_TRUE(back.changes.empty());
}

TEST(ShowFileCodec, WritingWithoutAFolderKeepsEveryPathAbsolute) {
  const Show show = showWith({playlist(1, {"/Shows/Clips/a.mov"})});
  Json written = parseJson(ShowFileCodec::encode(show, std::nullopt));
  EXPECT_EQ(written["show"]["inputs"][0]["source"]["settings"]["items"][0]["filePath"],
            "/Shows/Clips/a.mov");
  EXPECT_EQ(ShowFileCodec::decodeRepairing(ShowFileCodec::encode(show, std::nullopt),
                                           fs::path("/Elsewhere"), std::nullopt)
                .show,
            show);
}

TEST(ShowFileCodec, TheWrittenFileIsTheSortedEnvelopeOfSchema116) {
  const Show show = showWith({playlist(1, {"/Shows/Clips/a.mov"})});
  const std::string bytes = ShowFileCodec::encode(show, std::nullopt);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.back(), '\n');
  EXPECT_NE(bytes[bytes.size() - 2], '\n');
  EXPECT_EQ(bytes.find("\\/"), std::string::npos);
  EXPECT_NE(bytes.find("\"/Shows/Clips/a.mov\""), std::string::npos);
  EXPECT_LT(bytes.find("\"schemaVersion\""), bytes.find("\"show\""));
  // Pretty-printed: one value per line.
  EXPECT_NE(bytes.find("\n  \"schemaVersion\": 116,\n"), std::string::npos);
  Json written = parseJson(bytes);
  EXPECT_EQ(written.size(), 2u);
  EXPECT_EQ(written["schemaVersion"], 116);
  EXPECT_EQ(decodeJsonValue<Show>(written["show"]), show);
  // Every object's keys in ascending order: writing the parsed file again, sorted, is the
  // same text.
  EXPECT_EQ(writeJson(written), bytes);
}

TEST(ShowFileCodec, AShowReadFromAnOlderSchemaIsWrittenAt116) {
  const std::string bytes = bytesOf(fileWithPlacementInSettings(31));
  Json written = parseJson(ShowFileCodec::encode(read(bytes).show, std::nullopt));
  EXPECT_EQ(written["schemaVersion"], 116);
  EXPECT_FALSE(written["show"]["inputs"][0]["source"]["settings"].contains("priority"));
  EXPECT_EQ(written["show"]["inputs"][0]["overlayPlacement"]["priority"]["value"], 3);
}

TEST(ShowFileCodec, AnInvalidShowIsNotWritten) {
  Show show = showWith({});
  show.name = "";
  const ShowValidationError error =
      failure<ShowValidationError>([&] { ShowFileCodec::encode(show, std::nullopt); });
  EXPECT_EQ(error, ShowValidationError::emptyName());
}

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

TEST(ShowFileCodec, SchemasOfTheCurrentShowLayoutMeetTheirThresholds) {
  // A camera sent to bus C and bus C summed into Master (everything of the old bus C goes
  // up to schema 16; the returns are reset for schema 17), and an overlay whose placement
  // is in its settings.
  ShowInput camera = inputOf(1, "Camera", UVCInputSettings{"usb-cam", {}, {}});
  camera.audio.mixAssignments[AudioMix::busC] = true;
  LocalHTMLOverlaySettings overlay;
  overlay.packageDirectoryPath = "/Shows/Overlays/Score";
  Show show = showWith({camera, inputOf(2, "Score", overlay)});
  show.audio.auxBusReturnsToMaster->values[AudioMix::busC] = true;
  const auto fileAt = [&show](std::int64_t version) {
    Json file = fileOf(show, version);
    Json& settings = file["show"]["inputs"][1]["source"]["settings"];
    settings["priority"] = Json{{"value", 3}};
    settings["isOnAir"] = true;
    file["show"]["inputs"][1].erase("overlayPlacement");
    return file;
  };

  const struct {
    std::int64_t version;
    bool busCKept;
    bool returnsKept;
  } cases[] = {{15, false, false}, {16, false, false}, {17, true, false}, {18, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const Show opened = read(bytesOf(fileAt(c.version))).show;
    EXPECT_EQ(opened.inputs[0].audio.mixAssignments[AudioMix::busC], c.busCKept);
    EXPECT_EQ(opened.audio.auxBusReturnsToMaster->values[AudioMix::busC], c.returnsKept);
    ASSERT_TRUE(opened.inputs[1].overlayPlacement);
    EXPECT_EQ(opened.inputs[1].overlayPlacement->priority.value, 3);
    EXPECT_TRUE(opened.inputs[1].overlayPlacement->isOnAir);
    EXPECT_NO_THROW(opened.validate());
  }
}

TEST(ShowFileCodec, EveryLegacyFixtureOpensToAValidShow) {
  const fs::path folder = fs::path(VORLANTIC_TEST_FIXTURES) / "legacy";
  for (int version = 0; version <= 8; ++version) {
    SCOPED_TRACE(version);
    std::ifstream file(folder / ("schema-" + std::to_string(version) + ".vorlantic"),
                       std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    std::int64_t stored = -1;
    const Show asStored = ShowFileCodec::decodeStored(bytes, &stored);
    EXPECT_EQ(stored, version);
    const ShowOpenRepair::Result opened = read(bytes, folder);
    EXPECT_EQ(opened.show.id, asStored.id);
    EXPECT_NO_THROW(opened.show.validate());
    // Saving writes the current layout, which reads back as the same show; an old audio
    // output is taken over elsewhere and never written.
    Show expected = opened.show;
    expected.legacyAudioOutput.reset();
    EXPECT_EQ(read(ShowFileCodec::encode(opened.show, folder), folder).show, expected);
  }
}

}  // namespace
}  // namespace vorlantic
