// `vorlantic media inspect` run as a separate program, over media made by ffmpeg.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "sources/tests/media_fixtures.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic::media_commands_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using tool_testing::Outcome;
using tool_testing::runProgram;

class MediaInspect : public ::testing::Test {
 protected:
  static std::unique_ptr<testsupport::TemporaryFolder> folder;
  static fs::path root;

  // The media are made once for the suite; each is at most a second long.
  static void SetUpTestSuite() {
    folder = std::make_unique<testsupport::TemporaryFolder>("vorlantic-media-inspect");
    root = folder->path();
    ASSERT_TRUE(mediatesting::makeMovie(root / "movie.mp4", 0.4, "320x240"));
    ASSERT_TRUE(mediatesting::makeTone(root / "tone.wav", 48000, 0.3));
    ASSERT_TRUE(mediatesting::makeMedia(
        root / "photo.png", {"-f", "lavfi", "-i", "testsrc2=size=512x256", "-frames:v", "1"}));
    std::mt19937 random(5);
    std::string noise(4096, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    std::ofstream(root / "noise.mov", std::ios::binary) << noise;
  }
  static void TearDownTestSuite() { folder.reset(); }

  static Outcome run(const std::vector<std::string>& arguments) {
    return runProgram(testsupport::builtProgram(), arguments);
  }
};

std::unique_ptr<testsupport::TemporaryFolder> MediaInspect::folder;
fs::path MediaInspect::root;

// "WIDTH,HEIGHT" of a picture file as ffprobe decodes it; empty when it does not.
std::string probedSize(const fs::path& file) {
  std::string ffprobe;
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (fs::exists(fs::path(folder) / "ffprobe")) {
      ffprobe = (fs::path(folder) / "ffprobe").string();
      break;
    }
  if (ffprobe.empty()) return {};
  const Outcome probe =
      runProgram(ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=codec_name,width,height", "-of", "csv=p=0", file.string()});
  return probe.status == 0 ? probe.out : std::string();
}

TEST_F(MediaInspect, AFolderPrintsItsPlayableFilesInPlayOrder) {
  const fs::path folder = root / "folder";
  fs::create_directories(folder / "sub");
  fs::create_directories(folder / "named.mov");
  for (const char* name :
       {"Clip 10.mov", "clip 9.mp4", "b.MP3", "a.wav", ".hidden.mov", "notes.txt"})
    std::ofstream(folder / name) << "x";
  ASSERT_EQ(::mkfifo((folder / "pipe.mp4").c_str(), 0600), 0);
  const Outcome result = run({"media", "inspect", folder.string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, (folder / "a.wav").string() + "\n" + (folder / "b.MP3").string() + "\n" +
                            (folder / "clip 9.mp4").string() + "\n" +
                            (folder / "Clip 10.mov").string() + "\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(MediaInspect, AFilePrintsItsTracksDurationAndPreview) {
  struct Case {
    std::vector<std::string> arguments;
    Json expected;        // duration compared within 50 ms
    std::string pngSize;  // what ffprobe reads from the written preview; empty: none written
  };
  const std::string movie = (root / "movie.mp4").string();
  const std::string tone = (root / "tone.wav").string();
  const std::string noise = (root / "noise.mov").string();
  const std::string photo = (root / "photo.png").string();
  const std::vector<Case> cases = {
      {{movie}, {{"hasVideo", true}, {"hasAudio", true}, {"duration", 0.4}}, ""},
      {{tone}, {{"hasVideo", false}, {"hasAudio", true}, {"duration", 0.3}}, ""},
      // A 320 × 240 frame fitted within 256 × 144.
      {{movie, "--preview", "P"},
       {{"hasVideo", true}, {"hasAudio", true}, {"duration", 0.4}, {"preview", "picture"}},
       "png,192,144\n"},
      {{"--preview", "P", tone},
       {{"hasVideo", false}, {"hasAudio", true}, {"duration", 0.3}, {"preview", "soundOnly"}},
       ""},
      // As an image: within 256 pixels on the longest side.
      {{photo, "--image", "--preview", "P"},
       {{"hasVideo", true}, {"hasAudio", false}, {"duration", 0.0}, {"preview", "picture"}},
       "png,256,128\n"},
      {{"--image", photo}, {{"hasVideo", true}, {"hasAudio", false}, {"duration", 0.0}}, ""},
      {{movie, "--image", "--preview", "P"},
       {{"hasVideo", false}, {"hasAudio", false}, {"duration", 0.0}, {"preview", "unavailable"}},
       ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    const fs::path png = root / ("preview" + std::to_string(index++) + ".png");
    std::vector<std::string> arguments = {"media", "inspect"};
    for (const std::string& word : c.arguments)
      arguments.push_back(word == "P" ? png.string() : word);
    SCOPED_TRACE(testing::PrintToString(arguments));
    const Outcome result = run(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(result.out.back(), '\n');
    Json printed = Json::parse(result.out);
    ASSERT_TRUE(printed.contains("duration"));
    EXPECT_NEAR(printed["duration"].get<double>(), c.expected["duration"].get<double>(), 0.05);
    printed["duration"] = c.expected["duration"];
    EXPECT_EQ(printed.dump(), c.expected.dump());  // keys in this order too
    EXPECT_EQ(fs::exists(png), !c.pngSize.empty());
    if (!c.pngSize.empty()) {
      EXPECT_EQ(probedSize(png), c.pngSize);
    }
  }
}

TEST_F(MediaInspect, WrongArgumentsPrintTheUsage) {
  const std::string movie = (root / "movie.mp4").string();
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"media"},
           {"media", "list"},
           {"media", "inspect"},
           {"media", "inspect", "--image"},
           {"media", "inspect", movie, movie},
           {"media", "inspect", movie, "--preview"},
           {"media", "inspect", movie, "--loud"},
       }) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const Outcome result = run(arguments);
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err,
                HasSubstr("vorlantic media inspect PATH [--preview OUT.png] [--image]"));
  }
}

TEST_F(MediaInspect, AFileWithNeitherPicturesNorSoundFails) {
  std::ofstream(root / "notes.txt") << "Not a movie.\n";
  for (const fs::path& file : {root / "noise.mov", root / "notes.txt"})
    for (const std::vector<std::string>& more :
         std::vector<std::vector<std::string>>{{}, {"--preview", (root / "none.png").string()}}) {
      std::vector<std::string> arguments = {"media", "inspect", file.string()};
      arguments.insert(arguments.end(), more.begin(), more.end());
      SCOPED_TRACE(testing::PrintToString(arguments));
      const Outcome result = run(arguments);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "vorlantic media inspect: \"" + file.string() +
                                "\" has neither pictures nor sound.\n");
      EXPECT_FALSE(fs::exists(root / "none.png"));
    }
}

TEST_F(MediaInspect, AnUnreadablePathIsAClearError) {
  ASSERT_EQ(::mkfifo((root / "pipe.mov").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string says;
  };
  for (const Case& c : std::vector<Case>{
           {root / "missing.mov", "does not exist"},
           {root / "movie.mp4" / "inside.mov", "does not exist"},
           {root / "pipe.mov", "is neither a file nor a folder"},
       }) {
    SCOPED_TRACE(c.path.string());
    const Outcome result = run({"media", "inspect", c.path.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr("\"" + c.path.string() + "\" " + c.says));
  }
  const fs::path png = root / "no-such-folder" / "out.png";
  const Outcome unwritable =
      run({"media", "inspect", (root / "movie.mp4").string(), "--preview", png.string()});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_THAT(unwritable.err, HasSubstr("cannot write \"" + png.string() + "\""));
}

}  // namespace
}  // namespace vorlantic::media_commands_test
