#include "model/file/show_file_references.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/file/show_path_rewriter.h"
#include "model/show/show.h"
#include "model/tests/show_file_fixtures.h"

namespace vorlantic {
namespace file_references_test {
namespace {

using filefixtures::images;
using filefixtures::inputOf;
using filefixtures::media;

using Content = ShowFileReference::Content;
using Role = ShowFileReference::Role;
using Owner = ShowFileReference::Owner;

InputColorAdjustment adjustmentWithLook(std::string path) {
  InputColorAdjustment adjustment;
  adjustment.look = InputColorLook{std::move(path), 0.8};
  return adjustment;
}

ShowDataSource dataSource(std::string name, DataSourceOrigin origin) {
  ShowDataSource source;
  source.id = Uuid::random();
  source.name = std::move(name);
  source.origin = std::move(origin);
  return source;
}

// One input of every kind that holds paths, Program's look, data sources and both
// recording folders, each path naming where it sits so that the walk order can be read off.
struct Fixture {
  Show show = Show::new_(Uuid::random());
  ShowInput camera, followedImages, chosenImages, followedMedia, chosenMedia, builtIn, package,
      replay, emptyReplay;
  ShowDataSource scores = dataSource("Scores", DataSourceOrigin::localFile("/Data/scores.csv"));
  ShowDataSource sheet = dataSource("Sheet", DataSourceOrigin::remote("https://example.com/a"));
  ShowDataSource unset = dataSource("Unset", DataSourceOrigin::localFile(""));

  Fixture() {
    camera = inputOf("Camera", UVCInputSettings{});
    camera.colorAdjustment = adjustmentWithLook("/Looks/camera.cube");
    followedImages = inputOf("Slides", images("/Pics", {"/Pics/1.png", "/Pics/2.png"}));
    followedImages.colorAdjustment = InputColorAdjustment{};  // no look, nothing to visit
    chosenImages = inputOf("Logo", images(std::nullopt, {"/Art/logo.png"}));
    followedMedia = inputOf("Clips", media("/Clips", {"/Clips/a.mov"}));
    followedMedia.colorAdjustment = adjustmentWithLook("/Looks/clips.cube");
    chosenMedia = inputOf("Intro", media(std::nullopt, {"/Films/intro.mov", ""}));

    LocalHTMLOverlaySettings builtInSettings;
    builtInSettings.factoryOverlayID = "Lower Third";
    builtInSettings.parameterValues = {
        {"title", OverlayParameterValue::text("Hello")},
        {"zeta", OverlayParameterValue::image("/Art/z.png")},
        {"alpha", OverlayParameterValue::image("/Art/Backgrounds")},
        {"noImage", OverlayParameterValue::image(std::nullopt)},
        {"empty", OverlayParameterValue::image("")},
    };
    builtIn = inputOf("Name strap", builtInSettings);

    LocalHTMLOverlaySettings packageSettings;
    packageSettings.packageDirectoryPath = "/Overlays/Score";
    packageSettings.parameterValues = {{"logo", OverlayParameterValue::image("/Art/team.png")}};
    package = inputOf("Score", packageSettings);

    replay = inputOf("Replay", ReplayInputSettings{"/Replays"});
    emptyReplay = inputOf("Replay 2", ReplayInputSettings{});

    show.inputs = {camera,  followedImages, chosenImages, followedMedia, chosenMedia,
                   builtIn, package,        replay,       emptyReplay};
    show.program.colorAdjustment = adjustmentWithLook("/Looks/program.cube");
    show.dataSources = {scores, sheet, unset};
    show.outputs.recording.folderPath = "/Recordings";
    show.outputs.inputRecording.folderPath = "/Recordings/Inputs";
  }
};

ShowFileReference ref(std::string path, Role role, const ShowInput& input) {
  return {std::move(path), std::move(role), Owner::input(input.id), input.name};
}

TEST(ShowFileReferences, ShowWithoutPathsHasNoReferences) {
  Show show = Show::new_(Uuid::random());
  show.inputs = {inputOf("Camera", UVCInputSettings{}), inputOf("Web", WebInputSettings{}),
                 inputOf("Stats", StatisticsInputSettings{})};
  show.program.colorAdjustment = InputColorAdjustment{};
  show.dataSources = {dataSource("Feed", DataSourceOrigin::remote("https://example.com/feed"))};
  EXPECT_TRUE(ShowFileReferences::references(show).empty());
}

TEST(ShowFileReferences, EveryPathInWalkOrderWithRoleAndOwner) {
  const Fixture f;
  const std::vector<ShowFileReference> expected = {
      ref("/Looks/camera.cube", Role::file(Content::lut), f.camera),
      ref("/Pics", Role::followedFolder(Content::image), f.followedImages),
      ref("/Pics/1.png", Role::scannedFile(Content::image), f.followedImages),
      ref("/Pics/2.png", Role::scannedFile(Content::image), f.followedImages),
      ref("/Art/logo.png", Role::file(Content::image), f.chosenImages),
      ref("/Looks/clips.cube", Role::file(Content::lut), f.followedMedia),
      ref("/Clips", Role::followedFolder(Content::media), f.followedMedia),
      ref("/Clips/a.mov", Role::scannedFile(Content::media), f.followedMedia),
      ref("/Films/intro.mov", Role::file(Content::media), f.chosenMedia),
      ref("", Role::file(Content::media), f.chosenMedia),
      // The package folder is visited even when empty; images follow in id order.
      ref("", Role::builtInOverlay("Lower Third"), f.builtIn),
      ref("/Art/Backgrounds", Role::overlayImage("alpha", ""), f.builtIn),
      ref("", Role::overlayImage("empty", ""), f.builtIn),
      ref("/Art/z.png", Role::overlayImage("zeta", ""), f.builtIn),
      ref("/Overlays/Score", Role::overlayPackage(), f.package),
      ref("/Art/team.png", Role::overlayImage("logo", "/Overlays/Score"), f.package),
      ref("/Replays", Role::replayClips(), f.replay),
      {"/Looks/program.cube", Role::file(Content::lut), Owner::program(), "Program"},
      // The remote source holds an address, not a path.
      {"/Data/scores.csv", Role::file(Content::data), Owner::dataSource(f.scores.id), "Scores"},
      {"", Role::file(Content::data), Owner::dataSource(f.unset.id), "Unset"},
      {"/Recordings", Role::outputFolder(), Owner::programRecording(), "Program recording"},
      {"/Recordings/Inputs", Role::outputFolder(), Owner::inputRecording(), "Input recording"},
  };
  const auto references = ShowFileReferences::references(f.show);
  ASSERT_EQ(references.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(references[i], expected[i]) << "reference " << i << ": " << references[i].path;
}

TEST(ShowFileReferences, WalkStoresWhatTheVisitorLeavesInEveryPlace) {
  Fixture f;
  const Show original = f.show;
  std::vector<std::string> packageFoldersSeenByImages;
  ShowFileReferences::walk(
      f.show, [&](std::string& path, const Role& role, const Owner&, const std::string&) {
        if (auto* image = std::get_if<Role::OverlayImage>(&role.value))
          packageFoldersSeenByImages.push_back(image->packageDirectoryPath);
        path = "/New" + path;
      });
  // The images still name the package folder as the show held it before the walk.
  EXPECT_EQ(packageFoldersSeenByImages, (std::vector<std::string>{"", "", "", "/Overlays/Score"}));

  const Show& show = f.show;
  EXPECT_EQ(show.inputs[0].colorAdjustment->look->filePath, "/New/Looks/camera.cube");
  EXPECT_EQ(show.inputs[0].colorAdjustment->look->strength, 0.8);
  const auto* slides = show.inputs[1].source.as<ImageInputSettings>();
  ASSERT_NE(slides, nullptr);
  EXPECT_EQ(slides->folderPath, "/New/Pics");
  EXPECT_EQ(slides->items[1].filePath, "/New/Pics/2.png");
  EXPECT_EQ(slides->items[1].id, f.followedImages.source.as<ImageInputSettings>()->items[1].id);
  const auto* intro = show.inputs[4].source.as<MediaFileInputSettings>();
  ASSERT_NE(intro, nullptr);
  EXPECT_EQ(intro->items[1].filePath, "/New");
  const auto* strap = show.inputs[5].source.as<LocalHTMLOverlaySettings>();
  ASSERT_NE(strap, nullptr);
  EXPECT_EQ(strap->packageDirectoryPath, "/New");
  EXPECT_EQ(strap->factoryOverlayID, "Lower Third");
  EXPECT_EQ(strap->parameterValues.at("zeta"), OverlayParameterValue::image("/New/Art/z.png"));
  EXPECT_EQ(strap->parameterValues.at("noImage"), OverlayParameterValue::image(std::nullopt));
  EXPECT_EQ(strap->parameterValues.at("title"), OverlayParameterValue::text("Hello"));
  EXPECT_EQ(show.inputs[7].source.as<ReplayInputSettings>()->folderPath, "/New/Replays");
  EXPECT_EQ(show.inputs[8].source.as<ReplayInputSettings>()->folderPath, std::nullopt);
  EXPECT_EQ(show.program.colorAdjustment->look->filePath, "/New/Looks/program.cube");
  EXPECT_EQ(show.dataSources[0].origin, DataSourceOrigin::localFile("/New/Data/scores.csv"));
  EXPECT_EQ(show.dataSources[1].origin, DataSourceOrigin::remote("https://example.com/a"));
  EXPECT_EQ(show.dataSources[2].origin, DataSourceOrigin::localFile("/New"));
  EXPECT_EQ(show.outputs.recording.folderPath, "/New/Recordings");
  EXPECT_EQ(show.outputs.inputRecording.folderPath, "/New/Recordings/Inputs");

  // Nothing but the paths changed: walking back restores the show exactly.
  ShowFileReferences::walk(f.show, [](std::string& path, const Role&, const Owner&,
                                      const std::string&) { path.erase(0, 4); });
  EXPECT_EQ(f.show, original);
}

TEST(ShowFileReferences, RewritingKeepsPathsWhereTheAnswerIsNone) {
  const Fixture f;
  const Show rewritten =
      ShowFileReferences::rewriting(f.show, [](const ShowFileReference& reference) {
        return std::holds_alternative<Role::OutputFolder>(reference.role.value)
                   ? std::optional<std::string>("/Elsewhere")
                   : std::nullopt;
      });
  Show expected = f.show;
  expected.outputs.recording.folderPath = "/Elsewhere";
  expected.outputs.inputRecording.folderPath = "/Elsewhere";
  EXPECT_EQ(rewritten, expected);
}

struct PathCase {
  const char* path;
  const char* expected;
};

TEST(ShowPathRewriter, RelativisesOnlyPathsInsideTheFolder) {
  const PathCase cases[] = {
      {"/Shows/Gala/Media/intro.mov", "Media/intro.mov"},
      {"/Shows/Gala/./Media//intro.mov", "Media/intro.mov"},
      {"/Shows/Gala/Media/", "Media"},
      {"/Shows/Other/../Gala/a.png", "a.png"},
      // Outside the folder, or relative already: byte for byte as it came in.
      {"/Shows/Gala/../Other/a.png", "/Shows/Gala/../Other/a.png"},
      {"/Shows/Gala", "/Shows/Gala"},
      {"/Shows/Gala/", "/Shows/Gala/"},
      {"/Shows/Gala/.", "/Shows/Gala/."},
      {"/Shows/Gala2/a.png", "/Shows/Gala2/a.png"},
      {"/Other//a.png", "/Other//a.png"},
      {"Media/./intro.mov", "Media/./intro.mov"},
      {"../x", "../x"},
      {"", ""},
  };
  for (const char* folder : {"/Shows/Gala", "/Shows/Gala/", "/Shows/./Gala", "/Shows/X/../Gala"})
    for (const auto& [path, expected] : cases)
      EXPECT_EQ(ShowPathRewriter::relativePath(path, folder), expected) << path << " in " << folder;
}

TEST(ShowPathRewriter, RootFolderKeepsItsOwnPathAbsolute) {
  EXPECT_EQ(ShowPathRewriter::relativePath("/a/b.mov", "/"), "a/b.mov");
  EXPECT_EQ(ShowPathRewriter::relativePath("/", "/"), "/");
  EXPECT_EQ(ShowPathRewriter::relativePath("/.", "/"), "/.");
  EXPECT_EQ(ShowPathRewriter::absolutePath("a/b.mov", "/"), "/a/b.mov");
}

TEST(ShowPathRewriter, ResolvesRelativePathsInTheFolder) {
  const PathCase cases[] = {
      {"Media/intro.mov", "/Shows/Gala/Media/intro.mov"},
      {"../Other/a.png", "/Shows/Other/a.png"},
      {"./Media/", "/Shows/Gala/Media"},
      {"../../../../etc", "/etc"},
      {"/Absolute/./kept/../as/is", "/Absolute/./kept/../as/is"},
      {"", ""},
  };
  for (const char* folder : {"/Shows/Gala", "/Shows/Gala/"})
    for (const auto& [path, expected] : cases)
      EXPECT_EQ(ShowPathRewriter::absolutePath(path, folder), expected) << path << " in " << folder;
}

TEST(ShowPathRewriter, WithoutAFolderNothingChanges) {
  EXPECT_EQ(ShowPathRewriter::relativePath("/a/b.mov", ""), "/a/b.mov");
  EXPECT_EQ(ShowPathRewriter::absolutePath("b.mov", ""), "b.mov");
}

TEST(ShowPathRewriter, RewritesEveryRoleOfTheShowAndRoundTrips) {
  Fixture f;
  f.show.outputs.recording.folderPath = "/Shows/Gala/Recordings/./";
  LocalHTMLOverlaySettings package;
  package.packageDirectoryPath = "/Shows/Gala/Overlays/Score";
  f.show.inputs[6].source = package;
  f.show.inputs[0].colorAdjustment->look->filePath = "/Shows/Gala/../Gala/Looks/a.cube";
  const Show written = ShowPathRewriter::relativising(f.show, "/Shows/Gala");

  EXPECT_EQ(written.outputs.recording.folderPath, "Recordings");
  EXPECT_EQ(written.inputs[6].source.as<LocalHTMLOverlaySettings>()->packageDirectoryPath,
            "Overlays/Score");
  EXPECT_EQ(written.inputs[0].colorAdjustment->look->filePath, "Looks/a.cube");
  EXPECT_EQ(written.outputs.inputRecording.folderPath, "/Recordings/Inputs");

  const Show read = ShowPathRewriter::resolving(written, "/Shows/Gala");
  Show expected = f.show;
  expected.outputs.recording.folderPath = "/Shows/Gala/Recordings";
  expected.inputs[0].colorAdjustment->look->filePath = "/Shows/Gala/Looks/a.cube";
  EXPECT_EQ(read, expected);
}

TEST(ShowPathRewriter, MappingReachesEveryPathWhateverItsRole) {
  const Fixture f;
  const Show mapped =
      ShowPathRewriter::mapping(f.show, [](const std::string& path) { return path + "#"; });
  const auto before = ShowFileReferences::references(f.show);
  const auto after = ShowFileReferences::references(mapped);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].path, before[i].path + "#");
}

}  // namespace
}  // namespace file_references_test
}  // namespace vorlantic
