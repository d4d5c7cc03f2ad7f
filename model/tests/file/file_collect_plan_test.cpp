#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "model/file/show_collect_file_system.h"
#include "model/file/show_collect_plan.h"
#include "model/file/show_file_references.h"
#include "model/show/show.h"
#include "model/tests/show_file_fixtures.h"
#include "platform/fake_file_system.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace file_collect_plan_test {
namespace {

using filefixtures::inputOf;
using filefixtures::media;

namespace fs = std::filesystem;
using Item = ShowCollectPlan::Item;
using testsupport::TemporaryFolder;

ImageInputSettings images(std::vector<std::string> files) {
  ImageInputSettings settings;
  for (auto& file : files) settings.items.push_back({Uuid::random(), std::move(file)});
  return settings;
}

LocalHTMLOverlaySettings overlay(std::string package, std::map<std::string, std::string> images) {
  LocalHTMLOverlaySettings settings;
  settings.packageDirectoryPath = std::move(package);
  for (auto& [id, path] : images)
    settings.parameterValues.emplace(id, OverlayParameterValue::image(path));
  return settings;
}

Show showWith(std::vector<ShowInput> inputs) {
  Show show = Show::new_(Uuid::random());
  show.inputs = std::move(inputs);
  return show;
}

// A folder on disk with the files and folders a test puts there.
struct Disk {
  TemporaryFolder folder;

  std::string path(const std::string& relative) const {
    return (folder.path() / relative).string();
  }
  std::string file(const std::string& relative, const std::string& text = "x") const {
    fs::create_directories(fs::path(path(relative)).parent_path());
    testsupport::writeText(path(relative), text);
    return path(relative);
  }
  std::string directory(const std::string& relative) const {
    fs::create_directories(path(relative));
    return path(relative);
  }
  std::string link(const std::string& relative, const std::string& target) const {
    fs::create_directories(fs::path(path(relative)).parent_path());
    fs::create_symlink(target, path(relative));
    return path(relative);
  }
};

const ShowCollectFileSystem localDisk;

ShowCollectPlan plan(const Show& show, const std::string& destination,
                     const std::optional<ShowCollectReplaySource>& replay = std::nullopt,
                     const std::string& application = "/nonexistent-application") {
  return ShowCollectPlan::make(show, destination, replay, application, localDisk);
}

std::vector<std::string> destinations(const ShowCollectPlan& plan) {
  std::vector<std::string> result;
  for (const Item& item : plan.items) {
    if (const auto* folder = std::get_if<Item::Folder>(&item.value))
      result.push_back(folder->destination + "/");
    else
      result.push_back(std::get<Item::File>(item.value).destination);
  }
  return result;
}

TEST(ShowCollectPlan, RefusesADestinationThatHoldsMediaFilesOfAnyKind) {
  const std::vector<std::string> kinds = {"file", "folder", "link", "dangling link", "fifo"};
  for (const std::string& kind : kinds) {
    const Disk d;
    const std::string destination = d.directory("Show");
    const std::string existing = destination + "/Media files";
    if (kind == "file") d.file("Show/Media files");
    if (kind == "folder") d.directory("Show/Media files");
    if (kind == "link") d.link("Show/Media files", d.directory("Elsewhere"));
    if (kind == "dangling link") d.link("Show/Media files", d.path("gone"));
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(existing.c_str(), 0600), 0);
    }
    const Show show = showWith({inputOf("Clip", media(std::nullopt, {d.path("gone.mov")}))});
    try {
      plan(show, destination + "/./");
      ADD_FAILURE() << kind << " was accepted";
    } catch (const ShowCollectProblem& problem) {
      EXPECT_EQ(problem, ShowCollectProblem::mediaFilesFolderExists(existing)) << kind;
      EXPECT_EQ(problem.operatorDetail(),
                "Choose another folder, or remove the old Media files folder first. Its files "
                "are never mixed with a new copy, because another Show may still use them.");
    }
  }
}

TEST(ShowCollectPlan, RefusesADestinationInsideAFolderItWouldCopy) {
  const Disk d;
  const std::string followed = d.directory("Media/Clips");
  d.file("Media/Clips/a.mov");
  const std::string inside = d.directory("Media/Clips/Show");
  const std::string linkToInside = d.link("ShowLink", inside);
  const Show show = showWith({inputOf("Clips", media(followed, {followed + "/a.mov"}))});

  for (const std::string& destination : {followed, inside, linkToInside}) {
    try {
      plan(show, destination);
      ADD_FAILURE() << destination << " was accepted";
    } catch (const ShowCollectProblem& problem) {
      EXPECT_EQ(problem, ShowCollectProblem::destinationInsideCopiedFolder(followed));
      EXPECT_EQ(problem.operatorDetail(), "Choose a folder outside \u201CClips\u201D.");
    }
  }
  EXPECT_NO_THROW(plan(show, d.path("Media")));
}

TEST(ShowCollectPlan, CopiesFoldersWholeAndLooseFilesIntoSlotsOfTheirFolder) {
  const Disk d;
  const std::string followed = d.directory("Footage/Clips");
  d.file("Footage/Clips/b.mov", "bbbb");
  d.file("Footage/Clips/Day 2/c.mov", "cc");
  d.file("Footage/Clips/.hidden", "h");
  const std::string intro = d.file("Footage/intro.mov", "12345");
  const std::string lut = d.file("Looks/warm.cube", "lut");
  const std::string logo = d.file("Art/logo.png", "png");

  ShowInput clips = inputOf("Clips", media(followed, {followed + "/b.mov"}));
  clips.colorAdjustment = InputColorAdjustment{};
  clips.colorAdjustment->look = InputColorLook{lut, 1};
  Show show = showWith(
      {clips, inputOf("Intro", media(std::nullopt, {intro})), inputOf("Logo", images({logo}))});
  const ShowCollectPlan collected = plan(show, d.directory("Saved"));

  EXPECT_EQ(collected.mediaFolder, d.path("Saved/Media files"));
  EXPECT_EQ(
      destinations(collected),
      (std::vector<std::string>{"Clips/", "Clips/Day 2/", "Clips/.hidden", "Clips/Day 2/c.mov",
                                "Clips/b.mov", "Looks/", "Looks/warm.cube", "Footage/",
                                "Footage/intro.mov", "Art/", "Art/logo.png"}));
  EXPECT_EQ(collected.fileCount(), 6);
  EXPECT_EQ(collected.totalBytes(), 1 + 2 + 4 + 3 + 5 + 3);
  EXPECT_EQ(std::get<Item::File>(collected.items[2].value).source, followed + "/.hidden");
  const std::string copies = collected.mediaFolder + "/";
  EXPECT_EQ(collected.newPaths,
            (std::map<std::string, std::string>{{followed, copies + "Clips"},
                                                {followed + "/b.mov", copies + "Clips/b.mov"},
                                                {lut, copies + "Looks/warm.cube"},
                                                {intro, copies + "Footage/intro.mov"},
                                                {logo, copies + "Art/logo.png"}}));
  EXPECT_TRUE(collected.missing.empty());

  const Show saved = collected.apply(show);
  EXPECT_EQ(saved.inputs[0].colorAdjustment->look->filePath, copies + "Looks/warm.cube");
  EXPECT_EQ(saved.inputs[0].source.as<MediaFileInputSettings>()->folderPath, copies + "Clips");
  EXPECT_EQ(saved.inputs[1].source.as<MediaFileInputSettings>()->items[0].filePath,
            copies + "Footage/intro.mov");
  EXPECT_EQ(saved.inputs[2].source.as<ImageInputSettings>()->items[0].filePath,
            copies + "Art/logo.png");
  // The look sits outside the source, so only the inputs whose files are their source
  // count as changed.
  EXPECT_EQ(collected.changedInputNames(show),
            (std::vector<std::string>{"Clips", "Intro", "Logo"}));
  show.inputs[0].source = media(std::nullopt, {});
  EXPECT_EQ(plan(show, d.path("Saved")).changedInputNames(show),
            (std::vector<std::string>{"Intro", "Logo"}));
}

TEST(ShowCollectPlan, AnOuterFollowedFolderTakesInAnInnerOneInEitherOrder) {
  const Disk d;
  const std::string outer = d.directory("Media");
  const std::string inner = d.directory("Media/Loops");
  const std::string loop = d.file("Media/Loops/loop.mov");
  for (const bool innerFirst : {false, true}) {
    ShowInput outerInput = inputOf("All", media(outer, {}));
    ShowInput innerInput = inputOf("Loops", media(inner, {loop}));
    const Show show =
        innerFirst ? showWith({innerInput, outerInput}) : showWith({outerInput, innerInput});
    const ShowCollectPlan collected = plan(show, d.directory("Saved"));
    EXPECT_EQ(destinations(collected),
              (std::vector<std::string>{"Media/", "Media/Loops/", "Media/Loops/loop.mov"}))
        << innerFirst;
    EXPECT_EQ(collected.newPaths.at(inner), collected.mediaFolder + "/Media/Loops");
    EXPECT_EQ(collected.newPaths.at(loop), collected.mediaFolder + "/Media/Loops/loop.mov");
    EXPECT_EQ(collected.newPaths.at(outer), collected.mediaFolder + "/Media");
  }
}

TEST(ShowCollectPlan, OneFileNamedTwiceIsCopiedOnceForBothReferences) {
  const Disk d;
  const std::string clip = d.file("Media/a.mov");
  const std::string throughLink = d.link("MediaLink", d.path("Media")) + "/a.mov";
  const std::string otherSpelling = d.path("Media/./../Media/a.mov");
  const Show show = showWith({inputOf("One", media(std::nullopt, {clip, otherSpelling})),
                              inputOf("Two", media(std::nullopt, {throughLink, clip}))});
  const ShowCollectPlan collected = plan(show, d.directory("Saved"));
  EXPECT_EQ(destinations(collected), (std::vector<std::string>{"Media/", "Media/a.mov"}));
  const std::string copy = collected.mediaFolder + "/Media/a.mov";
  EXPECT_EQ(collected.newPaths, (std::map<std::string, std::string>{
                                    {clip, copy}, {otherSpelling, copy}, {throughLink, copy}}));
  const Show saved = collected.apply(show);
  for (const ShowFileReference& reference : ShowFileReferences::references(saved))
    EXPECT_EQ(reference.path, copy);
}

TEST(ShowCollectPlan, LooseFilesOfSameNamedFoldersShareASlotUnlessTheirNamesClash) {
  const Disk d;
  const std::string a = d.file("One/Media/a.mov");
  const std::string b = d.file("Two/Media/b.mov");
  const std::string clash = d.file("Three/Media/A.MOV");
  const Show show = showWith({inputOf("Clips", media(std::nullopt, {a, b, clash}))});
  const ShowCollectPlan collected = plan(show, d.directory("Saved"));
  EXPECT_EQ(destinations(collected),
            (std::vector<std::string>{"Media/", "Media/a.mov", "Media/b.mov", "Media 2/",
                                      "Media 2/A.MOV"}));
  EXPECT_EQ(collected.newPaths.at(b), collected.mediaFolder + "/Media/b.mov");
}

TEST(ShowCollectPlan, ACopiedFolderNeverSharesItsSlotWithLooseFiles) {
  const Disk d;
  const std::string followed = d.directory("Show/clips");
  const std::string loose = d.file("Elsewhere/Clips/x.mov");
  const Show show = showWith(
      {inputOf("Loose", media(std::nullopt, {loose})), inputOf("Followed", media(followed, {}))});
  const ShowCollectPlan collected = plan(show, d.directory("Saved"));
  EXPECT_EQ(destinations(collected),
            (std::vector<std::string>{"clips/", "Clips 2/", "Clips 2/x.mov"}));
}

TEST(ShowCollectPlan, AFileInTheRootGoesIntoFiles) {
  // The root is a place a test cannot make.
  FakeFileSystem table;
  table.entries.emplace("/a.mov", FileEntry::file(7));
  const Show show = showWith({inputOf("Root", media(std::nullopt, {"/a.mov"}))});
  const ShowCollectPlan collected = ShowCollectPlan::make(
      show, "/Saved", std::nullopt, "/Applications/Vorlantic", ShowCollectFileSystem(table));
  EXPECT_EQ(collected.items,
            (std::vector<Item>{Item::folder("Files"), Item::file("/a.mov", "Files/a.mov", 7)}));
  EXPECT_EQ(collected.newPaths.at("/a.mov"), "/Saved/Media files/Files/a.mov");
}

TEST(ShowCollectPlan, ReportsMissingAndWrongKindsButLeavesApplicationFilesAndScannedFiles) {
  const Disk d;
  const std::string application = d.directory("Application");
  const std::string shipped = d.file("Application/Overlays/logo.png");
  const std::string folderAsFile = d.directory("Media/NotAFile.mov");
  const std::string fileAsFolder = d.file("Media/NotAFolder");
  const std::string followed = d.directory("Media/Followed");
  const std::string overlayImageFolder = d.directory("Art/Backgrounds");
  const std::string package = d.directory("Overlays/Score");
  const std::string fifo = d.path("Media/pipe.mov");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string gone = d.path("Media/gone.mov");

  Show show = showWith({
      inputOf("Files", media(std::nullopt, {folderAsFile, gone, fifo, gone, "  \t", ""})),
      inputOf("Folder", media(fileAsFolder, {})),
      inputOf("Scanned", media(followed, {followed + "/gone.mov"})),
      inputOf("Score", overlay(package, {{"background", overlayImageFolder}, {"logo", shipped}})),
  });
  show.dataSources.push_back(
      {Uuid::random(), "Scores", DataSourceOrigin::localFile(gone), {}, {}, std::nullopt});
  const ShowCollectPlan collected = plan(show, d.directory("Saved"), std::nullopt, application);

  const auto& references = ShowFileReferences::references(show);
  ASSERT_GE(references.size(), 6u);
  std::vector<std::string> missing;
  for (const ShowFileReference& reference : collected.missing) missing.push_back(reference.path);
  // The data file is its own reference, though its path is a media file's too.
  EXPECT_EQ(missing, (std::vector<std::string>{folderAsFile, gone, fifo, fileAsFolder, gone}));
  EXPECT_EQ(destinations(collected),
            (std::vector<std::string>{"Followed/", "Score/", "Backgrounds/"}));
  const Show saved = collected.apply(show);
  EXPECT_EQ(saved.inputs[0], show.inputs[0]);
  EXPECT_EQ(saved.inputs[1], show.inputs[1]);
  const auto* savedOverlay = saved.inputs[3].source.as<LocalHTMLOverlaySettings>();
  EXPECT_EQ(savedOverlay->parameterValues.at("logo"), OverlayParameterValue::image(shipped));
  EXPECT_EQ(savedOverlay->parameterValues.at("background"),
            OverlayParameterValue::image(collected.mediaFolder + "/Backgrounds"));
  EXPECT_EQ(savedOverlay->packageDirectoryPath, collected.mediaFolder + "/Score");
}

TEST(ShowCollectPlan, BuiltInOverlaysAndRecordingFoldersKeepTheirPaths) {
  const Disk d;
  const std::string builtIn = d.directory("Application/Lower Third");
  const std::string recordings = d.directory("Recordings");
  LocalHTMLOverlaySettings strap = overlay(builtIn, {});
  strap.factoryOverlayID = "lower-third";
  Show show = showWith({inputOf("Strap", strap)});
  show.outputs.recording.folderPath = recordings;
  const ShowCollectPlan collected = plan(show, d.directory("Saved"));
  EXPECT_TRUE(collected.items.empty());
  EXPECT_TRUE(collected.missing.empty());
  EXPECT_EQ(collected.apply(show), show);
}

ShowCollectReplaySource replayOf(const ShowInput& input, std::string clips, std::string name) {
  return {input.id, std::move(clips), std::move(name)};
}

TEST(ShowCollectPlan, CopiesTheReplayClipsIntoTheirNamedFolder) {
  const Disk d;
  const std::string clips = d.directory("Show/Replays/CLIPS-ID");
  d.file("Show/Replays/CLIPS-ID/clips.json", "{}");
  d.file("Show/Replays/CLIPS-ID/old/1.mp4", "1234");
  const ShowInput replay = inputOf("Replay", ReplayInputSettings{});
  const Show show = showWith({inputOf("Camera", UVCInputSettings{}), replay});

  const ShowCollectPlan collected =
      plan(show, d.directory("Saved"), replayOf(replay, clips, "Replays"));
  EXPECT_EQ(
      destinations(collected),
      (std::vector<std::string>{"Replays/", "Replays/CLIPS-ID/", "Replays/CLIPS-ID/old/",
                                "Replays/CLIPS-ID/clips.json", "Replays/CLIPS-ID/old/1.mp4"}));
  EXPECT_EQ(collected.replayInputID, replay.id);
  EXPECT_EQ(collected.replayFolderPath, collected.mediaFolder + "/Replays");
  const Show saved = collected.apply(show);
  EXPECT_EQ(saved.inputs[1].source,
            InputSourceSettings(ReplayInputSettings{collected.mediaFolder + "/Replays"}));
  EXPECT_EQ(collected.changedInputNames(show), std::vector<std::string>{"Replay"});

  // An id that names an input of another kind changes nothing.
  ShowCollectPlan misdirected = collected;
  misdirected.replayInputID = show.inputs[0].id;
  EXPECT_EQ(misdirected.apply(show), show);

  // Clips that were never captured give no copy and no change.
  const ShowCollectPlan none =
      plan(show, d.directory("Other"), replayOf(replay, d.path("Show/Replays/NONE"), "Replays"));
  EXPECT_TRUE(none.items.empty());
  EXPECT_FALSE(none.replayInputID);
  EXPECT_FALSE(none.replayFolderPath);
  EXPECT_TRUE(none.missing.empty());
}

TEST(ShowCollectPlan, AReplayFolderNameThatIsNoPlainNameBecomesReplays) {
  const Disk d;
  const std::string clips = d.directory("Clips/ID");
  d.file("Clips/ID/a.mp4");
  const ShowInput replay = inputOf("Replay", ReplayInputSettings{});
  const Show show = showWith({replay});
  for (const std::string name : {"", ".", "..", "a/b", "/", "My Replays"}) {
    const Disk destination;
    const ShowCollectPlan collected =
        plan(show, destination.folder.path().string(), replayOf(replay, clips, name));
    const std::string expected = name == "My Replays" ? name : "Replays";
    EXPECT_EQ(destinations(collected),
              (std::vector<std::string>{expected + "/", expected + "/ID/", expected + "/ID/a.mp4"}))
        << '"' << name << '"';
    EXPECT_EQ(collected.replayFolderPath, collected.mediaFolder + "/" + expected);
  }
}

TEST(ShowCollectPlanSlots, NamesDifferingInCaseOrCompositionTakeOneSlot) {
  ShowCollectPlan::Slots slots;
  EXPECT_EQ(slots.claimAlone("Caf\u00e9"), "Caf\u00e9");
  EXPECT_EQ(slots.claimAlone("CAFE\u0301"), "CAFE\u0301 2");
  EXPECT_EQ(slots.claimShared("caf\u00e9", {"a.mov"}),
            std::make_pair(std::string("caf\u00e9 3"), true));
  EXPECT_EQ(slots.claimShared("caf\u00e9", {"b.mov"}),
            std::make_pair(std::string("caf\u00e9 3"), false));
  EXPECT_EQ(slots.claimShared("caf\u00e9", {"B.MOV"}),
            std::make_pair(std::string("caf\u00e9 4"), true));
  EXPECT_EQ(slots.claimShared("Caf\u00e9 3", {"c.mov"}),
            std::make_pair(std::string("Caf\u00e9 3"), false));
  EXPECT_EQ(slots.claimAlone("caf\u00e9 3"), "caf\u00e9 3 2");
}

TEST(ShowCollectFileSystem, ListsDepthFirstFollowingLinksButNotLoops) {
  const Disk d;
  const std::string root = d.directory("Package");
  d.file("Package/b.txt", "bb");
  d.file("Package/a/z.txt", "z");
  d.file("Outside/shared.png", "png!");
  d.link("Package/a/up", root);
  d.link("Package/linked.png", d.path("Outside/shared.png"));
  d.link("Package/dangling", d.path("nothing"));
  ASSERT_EQ(::mkfifo(d.path("Package/pipe").c_str(), 0600), 0);

  const ShowCollectListing listing = localDisk.listing(localDisk.resolvedPath(root));
  EXPECT_EQ(listing.folders, std::vector<std::string>{"a"});
  EXPECT_EQ(listing.files, (std::vector<ShowCollectListing::File>{
                               {"a/z.txt", d.path("Package/a/z.txt"), 1},
                               {"b.txt", d.path("Package/b.txt"), 2},
                               {"linked.png", d.path("Outside/shared.png"), 4}}));
  EXPECT_EQ(localDisk.entry(d.path("Package/pipe")), ShowCollectEntry::notCopyable());
  EXPECT_FALSE(localDisk.entry(d.path("nothing")).has_value());
  EXPECT_EQ(localDisk.resolvedPath(d.path("Package/a/up/b.txt")), d.path("Package/b.txt"));
  EXPECT_EQ(localDisk.resolvedPath(d.path("Package/a/up/not/yet")), d.path("Package/not/yet"));
  EXPECT_EQ(localDisk.listing(d.path("nothing")), ShowCollectListing{});
}

}  // namespace
}  // namespace file_collect_plan_test
}  // namespace vorlantic
