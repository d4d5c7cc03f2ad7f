// Show file codec: repair, paths, built-in overlays and writing.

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
namespace file_codec_paths_test {
namespace {

using namespace codec_fixtures;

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

}  // namespace
}  // namespace file_codec_paths_test
}  // namespace vorlantic
