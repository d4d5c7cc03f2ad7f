#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/file/missing_show_reference.h"
#include "model/file/show_file_references.h"
#include "model/file/show_reference_audit.h"
#include "model/file/show_relink_plan.h"
#include "model/outputs/recording_settings.h"
#include "model/show/show.h"
#include "model/tests/show_file_fixtures.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace file_audit_test {
namespace {

using filefixtures::images;
using filefixtures::inputOf;
using filefixtures::media;

namespace fs = std::filesystem;
using Kind = MissingShowReference::Kind;
using testsupport::TemporaryFolder;

// Packages as the overlay loader would describe them; counts what it was asked.
class FakePackages final : public OverlayParameterDeclarations {
 public:
  std::map<std::string, std::vector<Parameter>> packages;
  std::set<std::string> unusable;
  mutable std::map<std::string, int> reads;

  std::vector<Parameter> declaredParameters(const std::string& path) const override {
    ++reads[path];
    if (unusable.contains(path)) throw std::runtime_error("not a package");
    const auto found = packages.find(path);
    return found == packages.end() ? std::vector<Parameter>{} : found->second;
  }
};

LocalHTMLOverlaySettings overlay(std::string package, std::optional<std::string> builtInID,
                                 std::map<std::string, std::string> images = {}) {
  LocalHTMLOverlaySettings settings;
  settings.packageDirectoryPath = std::move(package);
  settings.factoryOverlayID = std::move(builtInID);
  for (auto& [id, path] : images)
    settings.parameterValues.emplace(id, OverlayParameterValue::image(path));
  return settings;
}

std::optional<InputColorAdjustment> lookAt(std::string path) {
  InputColorAdjustment adjustment;
  adjustment.look = InputColorLook{std::move(path), 1};
  return adjustment;
}

// A folder on disk with the files and folders a test puts there.
struct Disk {
  TemporaryFolder folder;

  std::string path(const std::string& relative) const {
    return (folder.path() / relative).string();
  }
  std::string file(const std::string& relative) const {
    fs::create_directories(fs::path(path(relative)).parent_path());
    testsupport::writeText(path(relative), "x");
    return path(relative);
  }
  std::string directory(const std::string& relative) const {
    fs::create_directories(path(relative));
    return path(relative);
  }
};

const FileSystem& disk() { return FileSystem::standard(); }

TEST(MissingShowReference, LabelsFolderKindsAndIdentity) {
  const std::vector<std::tuple<Kind, std::string_view, bool>> kinds = {
      {Kind::mediaItem, "Media file", false},
      {Kind::mediaFolder, "Media folder", true},
      {Kind::imageItem, "Image", false},
      {Kind::imageFolder, "Image folder", true},
      {Kind::overlayPackage, "Overlay package", true},
      {Kind::factoryOverlay, "Built-in overlay", true},
      {Kind::dataSourceFile, "Data file", false},
      {Kind::overlayImage, "Overlay image", false},
      {Kind::overlayImageFolder, "Overlay image folder", true},
      {Kind::lutFile, "LUT file", false},
  };
  for (const auto& [kind, label, isFolder] : kinds) {
    EXPECT_EQ(operatorLabel(kind), label);
    EXPECT_EQ(isFolderKind(kind), isFolder) << label;
  }
  EXPECT_EQ((MissingShowReference{Kind::lutFile, "/a.cube", "Camera"}).identity(),
            "Camera|/a.cube");
}

TEST(ShowReferenceAudit, ReportsWhatIsNotOnDiskAsItsKindInWalkOrder) {
  const Disk d;
  const std::string present = d.file("Media/present.mov");
  const std::string lookThatIsAFolder = d.directory("Looks/look.cube");
  const std::string folderThatIsAFile = d.file("Followed/not-a-folder");
  const std::string followed = d.directory("Followed/Clips");
  const std::string package = d.directory("Overlays/Score");
  d.file("Overlays/Score/index.html");
  const std::string backgroundImage = d.file("Art/bg.png");

  FakePackages packages;
  packages.packages[package] = {{"folder", true}, {"single", false}};

  Show show = Show::new_(Uuid::random());
  ShowInput camera = inputOf("Camera", UVCInputSettings{});
  camera.colorAdjustment = lookAt(lookThatIsAFolder);
  const ShowInput followedClips =
      inputOf("Followed", media(followed, {d.path("Followed/Clips/gone.mov")}));
  const ShowInput fileAsFolder = inputOf("File folder", media(folderThatIsAFile, {}));
  const ShowInput missingFollowed =
      inputOf("Gone folder", media(d.path("Nowhere"), {d.path("Nowhere/a.mov")}));
  const ShowInput playlist =
      inputOf("Playlist", media(std::nullopt, {present, d.path("Media/gone.mov"),
                                               d.directory("Media/dir.mov"), " \t ", ""}));
  const ShowInput slides = inputOf("Slides", images(std::nullopt, {d.path("Pics/gone.png")}));
  const ShowInput followedSlides = inputOf("Slide folder", images(d.path("Pics/Gone"), {}));
  const ShowInput score =
      inputOf("Score", overlay(package, std::nullopt,
                               {{"folder", d.path("Art/photo.png")},
                                {"single", backgroundImage},
                                {"undeclaredFile", d.path("Art/photo.png")},
                                {"undeclaredFolder", d.path("Art/Backgrounds")}}));
  const ShowInput gonePackage =
      inputOf("Gone package", overlay(d.path("Overlays/Gone"), std::nullopt));
  const ShowInput foundBuiltIn = inputOf("Found", overlay(d.path("NotChecked"), "Lower Third"));
  const ShowInput lostBuiltIn = inputOf("Lost", overlay("", "Scoreboard"));
  const ShowInput replay = inputOf("Replay", ReplayInputSettings{d.path("NoClips")});

  show.inputs = {camera,         followedClips, fileAsFolder, missingFollowed, playlist,    slides,
                 followedSlides, score,         gonePackage,  foundBuiltIn,    lostBuiltIn, replay};
  show.program.colorAdjustment = lookAt(d.path("Looks/program.cube"));
  ShowDataSource scores;
  scores.name = "Scores";
  scores.origin = DataSourceOrigin::localFile(d.path("Data/scores.csv"));
  ShowDataSource feed;
  feed.name = "Feed";
  feed.origin = DataSourceOrigin::remote("https://example.com/feed.csv");
  show.dataSources = {scores, feed};
  show.outputs.recording.folderPath = d.path("NoRecordings");
  show.outputs.inputRecording.folderPath = d.path("NoInputRecordings");

  const std::vector<MissingShowReference> expected = {
      {Kind::lutFile, lookThatIsAFolder, "Camera"},
      {Kind::mediaFolder, folderThatIsAFile, "File folder"},
      {Kind::mediaFolder, d.path("Nowhere"), "Gone folder"},
      {Kind::mediaItem, d.path("Media/gone.mov"), "Playlist"},
      {Kind::mediaItem, d.path("Media/dir.mov"), "Playlist"},
      {Kind::imageItem, d.path("Pics/gone.png"), "Slides"},
      {Kind::imageFolder, d.path("Pics/Gone"), "Slide folder"},
      // Declared as an image folder, so a folder is expected whatever its name.
      {Kind::overlayImageFolder, d.path("Art/photo.png"), "Score"},
      {Kind::overlayImage, d.path("Art/photo.png"), "Score"},
      {Kind::overlayImageFolder, d.path("Art/Backgrounds"), "Score"},
      {Kind::overlayPackage, d.path("Overlays/Gone"), "Gone package"},
      {Kind::factoryOverlay, "Scoreboard", "Lost"},
      {Kind::lutFile, d.path("Looks/program.cube"), "Program"},
      {Kind::dataSourceFile, d.path("Data/scores.csv"), "Scores"},
  };
  EXPECT_EQ(ShowReferenceAudit::missingReferences(show, disk(), packages), expected);
  EXPECT_EQ(packages.reads, (std::map<std::string, int>{{package, 1}}));
}

TEST(ShowReferenceAudit, ReportsEachMissingItemOncePerOwnerName) {
  const Disk d;
  const std::string gone = d.path("gone.mov");
  FakePackages packages;
  Show show = Show::new_(Uuid::random());
  show.inputs = {
      inputOf("A", media(std::nullopt, {gone, gone})), inputOf("B", media(std::nullopt, {gone})),
      inputOf("B", media(std::nullopt, {gone})), inputOf("Strap", overlay("", "Lower Third")),
      inputOf("Strap", overlay("", "Lower Third"))};
  const std::vector<MissingShowReference> expected = {
      {Kind::mediaItem, gone, "A"},
      {Kind::mediaItem, gone, "B"},
      // Built-in overlays are listed per input, equal or not.
      {Kind::factoryOverlay, "Lower Third", "Strap"},
      {Kind::factoryOverlay, "Lower Third", "Strap"},
  };
  EXPECT_EQ(ShowReferenceAudit::missingReferences(show, disk(), packages), expected);
}

TEST(ShowReferenceAudit, ReadsEachPackageOnceAndFallsBackToTheNameWhenItCannot) {
  const Disk d;
  FakePackages packages;
  const std::string declaring = d.path("Declaring");
  const std::string broken = d.path("Broken");
  packages.packages[declaring] = {{"bg", true}, {"bg", false}};  // the first one counts
  packages.unusable.insert(broken);

  Show show = Show::new_(Uuid::random());
  show.inputs = {
      inputOf("One", overlay(declaring, std::nullopt,
                             {{"bg", d.path("one.png")}, {"other", d.path("Folder")}})),
      inputOf("Two", overlay(declaring, std::nullopt, {{"bg", d.path("two.png")}})),
      inputOf("Three", overlay(broken, std::nullopt,
                               {{"bg", d.path("three.png")}, {"more", d.path("More")}})),
      inputOf("Four", overlay("", std::nullopt, {{"bg", d.path("four.png")}})),
      inputOf("Blank", overlay(d.path("Unread"), std::nullopt, {{"bg", "  "}})),
  };
  const auto missing = ShowReferenceAudit::missingReferences(show, disk(), packages);
  const std::vector<MissingShowReference> expected = {
      {Kind::overlayPackage, declaring, "One"},
      {Kind::overlayImageFolder, d.path("one.png"), "One"},
      {Kind::overlayImageFolder, d.path("Folder"), "One"},
      {Kind::overlayPackage, declaring, "Two"},
      {Kind::overlayImageFolder, d.path("two.png"), "Two"},
      {Kind::overlayPackage, broken, "Three"},
      {Kind::overlayImage, d.path("three.png"), "Three"},
      {Kind::overlayImageFolder, d.path("More"), "Three"},
      {Kind::overlayImage, d.path("four.png"), "Four"},
      {Kind::overlayPackage, d.path("Unread"), "Blank"},
  };
  EXPECT_EQ(missing, expected);
  // An empty package path is never read, nor a package whose image path is blank.
  EXPECT_EQ(packages.reads, (std::map<std::string, int>{{declaring, 1}, {broken, 1}}));
}

// A show whose media lived in <disk>/Old and was moved to <disk>/New.
struct MovedMedia {
  Disk d;
  std::string oldFolder = d.path("Old");
  Show show = Show::new_(Uuid::random());
  std::vector<MissingShowReference> missing;

  MovedMedia() {
    d.file("New/a.mov");
    d.file("New/b.mov");
    d.file("New/Sub/c.mov");
    d.directory("New/d.mov");  // a folder where the show expects a file
    d.directory("New/Loop");
    show.inputs = {
        inputOf("Playlist", media(std::nullopt, {d.path("Old/a.mov"), d.path("Old/b.mov"),
                                                 d.path("Old/Sub/c.mov"), d.path("Old/d.mov"),
                                                 d.path("Old/e.mov"), d.path("Elsewhere/a.mov")})),
        inputOf("Loop", media(d.path("Old/Loop"), {})),
    };
    missing = ShowReferenceAudit::missingReferences(show, disk(), FakePackages());
  }
  const MissingShowReference& item(const std::string& path) const {
    for (const auto& reference : missing)
      if (reference.path == d.path(path)) return reference;
    throw std::logic_error("not missing: " + path);
  }
};

TEST(ShowRelinkPlan, LocatingAFileUnderItsNameResolvesItsNeighboursThatExist) {
  const MovedMedia m;
  ASSERT_EQ(m.missing.size(), 7u);
  ShowRelinkPlan plan;
  plan.resolve(m.item("Old/a.mov"), m.d.path("New/./a.mov"), m.missing, disk());

  EXPECT_EQ(plan.folderMoves, (std::map<std::string, std::string>{{m.oldFolder, m.d.path("New")}}));
  EXPECT_EQ(plan.resolutions, (std::map<std::string, std::string>{
                                  {m.d.path("Old/a.mov"), m.d.path("New/a.mov")},
                                  {m.d.path("Old/b.mov"), m.d.path("New/b.mov")},
                                  {m.d.path("Old/Sub/c.mov"), m.d.path("New/Sub/c.mov")},
                                  {m.d.path("Old/Loop"), m.d.path("New/Loop")},
                              }));
  // d.mov is a folder there and e.mov does not exist: both stay unresolved, as does the
  // file of the same name in another folder.
}

TEST(ShowRelinkPlan, AFileOfAnotherNameResolvesOnlyItself) {
  const MovedMedia m;
  ShowRelinkPlan plan;
  plan.resolve(m.item("Old/a.mov"), m.d.path("New/b.mov"), m.missing, disk());
  EXPECT_TRUE(plan.folderMoves.empty());
  EXPECT_EQ(plan.resolutions,
            (std::map<std::string, std::string>{{m.d.path("Old/a.mov"), m.d.path("New/b.mov")}}));
}

TEST(ShowRelinkPlan, LocatingAFolderMovesEverythingBelowIt) {
  const MovedMedia m;
  ShowRelinkPlan plan;
  // Found under another name: for a folder the name does not matter.
  plan.resolve(m.item("Old/Loop"), m.d.path("New/Loop/../Sub/"), m.missing, disk());
  EXPECT_EQ(plan.folderMoves,
            (std::map<std::string, std::string>{{m.d.path("Old/Loop"), m.d.path("New/Sub")}}));
  EXPECT_EQ(plan.resolutions,
            (std::map<std::string, std::string>{{m.d.path("Old/Loop"), m.d.path("New/Sub")}}));
}

TEST(ShowRelinkPlan, TheSamePlaceTeachesNoMove) {
  const MovedMedia m;
  ShowRelinkPlan plan;
  plan.resolve(m.item("Old/a.mov"), m.d.path("Old/a.mov"), m.missing, disk());
  EXPECT_TRUE(plan.folderMoves.empty());
  EXPECT_EQ(plan.resolutions.size(), 1u);
}

TEST(ShowRelinkPlan, HandResolutionsStayAndUndoneOnesComeBackWithTheNextMove) {
  const MovedMedia m;
  ShowRelinkPlan plan;
  plan.resolve(m.item("Old/b.mov"), m.d.path("New/a.mov"), m.missing, disk());
  plan.resolve(m.item("Old/a.mov"), m.d.path("New/a.mov"), m.missing, disk());
  EXPECT_EQ(plan.resolutions.at(m.d.path("Old/b.mov")), m.d.path("New/a.mov"));
  EXPECT_EQ(plan.resolutions.at(m.d.path("Old/Sub/c.mov")), m.d.path("New/Sub/c.mov"));

  plan.resolutions.erase(m.d.path("Old/Sub/c.mov"));  // the dialog's Undo
  plan.resolve(m.item("Old/Loop"), m.d.path("New/Loop"), m.missing, disk());
  EXPECT_EQ(plan.resolutions.at(m.d.path("Old/Sub/c.mov")), m.d.path("New/Sub/c.mov"));
}

TEST(ShowRelinkPlan, TheLongestMovedFolderDecides) {
  ShowRelinkPlan plan;
  plan.folderMoves = {
      {"/Old/Media", "/New/Media"}, {"/Old/Media/Clips", "/Elsewhere"}, {"/", "/Root"}};
  const std::map<std::string, std::optional<std::string>> cases = {
      {"/Old/Media/Clips/a.mov", "/Elsewhere/a.mov"},
      {"/Old/Media/./Clips//a.mov", "/Elsewhere/a.mov"},
      {"/Old/Media/Clips", "/Elsewhere"},
      {"/Old/Media/Clipsy/a.mov", "/New/Media/Clipsy/a.mov"},
      {"/Old/Media/", "/New/Media"},
      {"/Old/Mediate", "/Root/Old/Mediate"},
      {"relative/a.mov", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(plan.inferredPath(path), expected) << path;

  plan.folderMoves = {{"/Old", "/"}};
  EXPECT_EQ(plan.inferredPath("/Old/a.mov"), "/a.mov");
}

TEST(ShowRelinkPlan, ApplyingMovesEveryPathUnderAMovedFolder) {
  const MovedMedia m;
  Show show = m.show;
  show.outputs.recording.folderPath = m.d.path("Old/Recordings");  // never reported
  ShowRelinkPlan plan;
  EXPECT_EQ(plan.apply(show), show);

  plan.resolve(m.item("Old/a.mov"), m.d.path("New/a.mov"), m.missing, disk());
  const Show relinked = plan.apply(show);
  const auto* playlist = relinked.inputs[0].source.as<MediaFileInputSettings>();
  ASSERT_NE(playlist, nullptr);
  std::vector<std::string> paths;
  for (const auto& item : playlist->items) paths.push_back(item.filePath);
  EXPECT_EQ(paths, (std::vector<std::string>{m.d.path("New/a.mov"), m.d.path("New/b.mov"),
                                             m.d.path("New/Sub/c.mov"), m.d.path("New/d.mov"),
                                             m.d.path("New/e.mov"), m.d.path("Elsewhere/a.mov")}));
  EXPECT_EQ(relinked.inputs[1].source.as<MediaFileInputSettings>()->folderPath,
            m.d.path("New/Loop"));
  EXPECT_EQ(relinked.outputs.recording.folderPath, m.d.path("New/Recordings"));

  // Moves alone, with every resolution undone, change nothing.
  plan.resolutions.clear();
  EXPECT_EQ(plan.apply(show), show);
}

TEST(ShowRelinkPlan, ABuiltInOverlayNeverMovesOtherPaths) {
  const Disk d;
  const std::string chosen = d.directory("MyOverlays/Strap");
  Show show = Show::new_(Uuid::random());
  show.inputs = {inputOf("Strap", overlay("", "")), inputOf("Other", overlay("", "Scoreboard")),
                 inputOf("Playlist", media(std::nullopt, {"", d.path("gone.mov")}))};
  const auto missing = ShowReferenceAudit::missingReferences(show, disk(), FakePackages());
  ASSERT_EQ(missing.size(), 3u);
  ASSERT_EQ(missing[0], (MissingShowReference{Kind::factoryOverlay, "", "Strap"}));

  ShowRelinkPlan plan;
  plan.resolve(missing[0], chosen, missing, disk());
  plan.resolve(missing[1], chosen, missing, disk());
  // Neither an id nor an empty one is a folder that could have moved.
  EXPECT_TRUE(plan.folderMoves.empty());
  EXPECT_EQ(plan.resolutions.size(), 2u);
  EXPECT_EQ(plan.apply(show), show);
}

}  // namespace
}  // namespace file_audit_test
}  // namespace vorlantic
