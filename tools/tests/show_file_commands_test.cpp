#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "platform/testing/test_paths.h"
#include "platform/tests/test_support.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using testsupport::TemporaryFolder;

using tool_testing::Outcome;

// Runs `vorlantic show` with the arguments.
Outcome run(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{"show"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return tool_testing::runProgram(testsupport::builtProgram(), words);
}

ShowInput mediaInput(std::string name, std::vector<std::string> files,
                     std::optional<std::string> folder = std::nullopt) {
  ShowInput input;
  input.id = Uuid::random();
  input.name = std::move(name);
  MediaFileInputSettings media;
  media.folderPath = std::move(folder);
  for (auto& file : files) media.items.push_back({Uuid::random(), std::move(file)});
  input.source = media;
  return input;
}

std::vector<std::string> mediaPaths(const Show& show, std::size_t input) {
  std::vector<std::string> paths;
  for (const auto& item : show.inputs.at(input).source.as<MediaFileInputSettings>()->items)
    paths.push_back(item.filePath);
  return paths;
}

// A show's folder with its files, in a temporary folder.
struct Place {
  TemporaryFolder root;

  std::string path(const std::string& relative) const { return (root.path() / relative).string(); }
  std::string file(const std::string& relative, const std::string& text = "x") const {
    fs::create_directories(fs::path(path(relative)).parent_path());
    testsupport::writeText(path(relative), text);
    return path(relative);
  }
  std::string writeShow(const std::string& relative, const Show& show) const {
    fs::create_directories(fs::path(path(relative)).parent_path());
    const std::string bytes = ShowFileCodec::encode(show, fs::path(path(relative)).parent_path());
    testsupport::writeText(path(relative), bytes);
    return path(relative);
  }
  Show readShow(const std::string& relative) const {
    return ShowFileCodec::decodeRepairing(testsupport::readText(path(relative)),
                                          fs::path(path(relative)).parent_path())
        .show;
  }
};

TEST(ShowAuditCommand, ListsTheMissingFilesAsJSONInAuditOrder) {
  const Place place;
  Show show = Show::new_(Uuid::random());
  show.inputs = {
      mediaInput("Clips", {place.file("Show/Media/here.mov"), place.path("Show/Media/gone.mov")}),
      mediaInput("Loop", {place.path("Elsewhere/loop.mov")})};
  const std::string file = place.writeShow("Show/Gala.vorlantic", show);

  const Outcome outcome = run({"audit", file});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "[\n"
            "  {\n"
            "    \"kind\": \"mediaItem\",\n"
            "    \"label\": \"Media file\",\n"
            "    \"path\": \"" +
                place.path("Show/Media/gone.mov") +
                "\",\n"
                "    \"ownerName\": \"Clips\"\n"
                "  },\n"
                "  {\n"
                "    \"kind\": \"mediaItem\",\n"
                "    \"label\": \"Media file\",\n"
                "    \"path\": \"" +
                place.path("Elsewhere/loop.mov") +
                "\",\n"
                "    \"ownerName\": \"Loop\"\n"
                "  }\n"
                "]\n");

  place.file("Show/Media/gone.mov");
  place.file("Elsewhere/loop.mov");
  EXPECT_EQ(run({"audit", file}).out, "[]\n");
  EXPECT_EQ(run({"audit", place.path("none.vorlantic")}).status, 1);
  EXPECT_EQ(run({"audit"}).status, 64);
}

TEST(ShowRelinkCommand, MovesTheLocatedFileAndItsNeighboursAndWritesTheNewFile) {
  const Place place;
  Show show = Show::new_(Uuid::random());
  show.inputs = {mediaInput("Clips", {place.path("Show/Old/a.mov"), place.path("Show/Old/b=c.mov"),
                                      place.path("Show/Old/gone.mov")})};
  const std::string file = place.writeShow("Show/Gala.vorlantic", show);
  const std::string before = testsupport::readText(file);
  place.file("Show/New/a.mov");
  place.file("Show/New/b=c.mov");
  const std::string newFile = place.path("Show/Relinked.vorlantic");

  // The old path as the file stores it, relative to the show's folder. What is still
  // missing moves with its folder, so that it is found there later.
  const Outcome outcome = run(
      {"relink", file, "--locate", "Old/a.mov=" + place.path("Show/New/a.mov"), "--to", newFile});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(mediaPaths(place.readShow("Show/Relinked.vorlantic"), 0),
            (std::vector<std::string>{place.path("Show/New/a.mov"), place.path("Show/New/b=c.mov"),
                                      place.path("Show/New/gone.mov")}));
  EXPECT_NE(testsupport::readText(newFile).find("\"New/a.mov\""), std::string::npos);
  EXPECT_EQ(testsupport::readText(file), before);

  // A path with "=" in it, located under another name, moves only itself.
  const Outcome renamed =
      run({"relink", file, "--locate",
           place.path("Show/Old/b=c.mov") + "=" + place.path("Show/New/a.mov"), "--to", newFile});
  EXPECT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_EQ(mediaPaths(place.readShow("Show/Relinked.vorlantic"), 0),
            (std::vector<std::string>{place.path("Show/Old/a.mov"), place.path("Show/New/a.mov"),
                                      place.path("Show/Old/gone.mov")}));

  const std::string untouched = testsupport::readText(newFile);
  const Outcome unknown =
      run({"relink", file, "--locate", place.path("Show/x.mov") + "=/y.mov", "--to", newFile});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("names no missing file or folder"), std::string::npos);
  EXPECT_EQ(testsupport::readText(newFile), untouched);
  EXPECT_EQ(run({"relink", file, "--to", newFile}).status, 64);
}

TEST(ShowSaveWithFilesCommand, CopiesTheFilesAndWritesTheShowBesideThem) {
  const Place place;
  Show show = Show::new_(Uuid::random());
  const std::string fifo = place.path("Show/Media/pipe.mov");
  show.inputs = {mediaInput("Clips", {place.file("Show/Media/a.mov", "aaaa"),
                                      place.file("Elsewhere/Media/b.mov", "bb"),
                                      place.path("Show/Media/gone.mov"), fifo}),
                 mediaInput("Loops", {place.file("Show/Loops/l.mov")}, place.path("Show/Loops"))};
  const std::string file = place.writeShow("Show/Gala.vorlantic", show);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string before = testsupport::readText(file);
  fs::create_directories(place.path("Saved"));

  const Outcome outcome =
      run({"save-with-files", file, "--to", place.path("Saved"), "--name", "Trip"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string copies = place.path("Saved/Media files");
  EXPECT_EQ(testsupport::readText(copies + "/Media/a.mov"), "aaaa");
  EXPECT_EQ(testsupport::readText(copies + "/Media/b.mov"), "bb");
  EXPECT_FALSE(fs::exists(copies + "/Media/pipe.mov"));
  EXPECT_EQ(mediaPaths(place.readShow("Saved/Trip.vorlantic"), 0),
            (std::vector<std::string>{copies + "/Media/a.mov", copies + "/Media/b.mov",
                                      place.path("Show/Media/gone.mov"), fifo}));
  EXPECT_NE(
      testsupport::readText(place.path("Saved/Trip.vorlantic")).find("\"Media files/Media/a.mov\""),
      std::string::npos);
  EXPECT_EQ(testsupport::readText(file), before);
  EXPECT_NE(outcome.err.find("Missing: " + place.path("Show/Media/gone.mov") + " (Clips)\n"),
            std::string::npos);
  EXPECT_NE(outcome.err.find("Missing: " + fifo + " (Clips)\n"), std::string::npos);
  EXPECT_EQ(testsupport::readText(copies + "/Loops/l.mov"), "x");
  EXPECT_EQ(place.readShow("Saved/Trip.vorlantic")
                .inputs[1]
                .source.as<MediaFileInputSettings>()
                ->folderPath,
            copies + "/Loops");
  EXPECT_NE(outcome.err.find("0 of 7 bytes, 0 of 3 files: Loops/l.mov\n"), std::string::npos);
  EXPECT_NE(outcome.err.find("1 of 7 bytes, 1 of 3 files: Media/a.mov\n"), std::string::npos);
  EXPECT_TRUE(outcome.err.ends_with("7 of 7 bytes, 3 of 3 files\n")) << outcome.err;

  // A second copy into the same folder is refused and writes nothing.
  const Outcome again =
      run({"save-with-files", file, "--to", place.path("Saved"), "--name", "Other"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("This folder already has a Media files folder.\nChoose another folder"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(place.path("Saved/Other.vorlantic")));

  // Into a folder that the show follows, which would be copied into itself.
  const Outcome inside = run({"save-with-files", file, "--to", place.path("Show/Loops")});
  EXPECT_EQ(inside.status, 1);
  EXPECT_NE(inside.err.find("This folder is inside a folder the Show uses, which would be copied "
                            "into itself.\nChoose a folder outside \u201CLoops\u201D.\n"),
            std::string::npos);
  EXPECT_EQ(run({"save-with-files", file, "--to", place.path("Saved"), "--name", "../x"}).status,
            64);
}

}  // namespace
}  // namespace vorlantic
