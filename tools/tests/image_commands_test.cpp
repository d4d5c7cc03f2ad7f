// `vorlantic image inspect` run as a separate program, over pictures made by ffmpeg.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "sources/tests/media_fixtures.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic::image_commands_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using tool_testing::Outcome;
using tool_testing::runProgram;

class ImageInspect : public ::testing::Test {
 protected:
  static std::unique_ptr<testsupport::TemporaryFolder> folder;
  static fs::path root;

  static void SetUpTestSuite() {
    folder = std::make_unique<testsupport::TemporaryFolder>("vorlantic-image-inspect");
    root = folder->path();
    ASSERT_TRUE(mediatesting::makeMedia(
        root / "photo.jpg", {"-f", "lavfi", "-i", "testsrc2=size=1600x1200", "-frames:v", "1"}));
    ASSERT_TRUE(mediatesting::makeMedia(
        root / "anim.gif", {"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=25:duration=0.12", "-f",
                            "gif", "-loop", "3"}));
    std::ofstream(root / "notes.txt") << "not a picture";
    std::ofstream(root / "fake.png") << "not a picture either";
  }
  static void TearDownTestSuite() { folder.reset(); }

  static Outcome run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"image", "inspect"});
    return runProgram(testsupport::builtProgram(), arguments);
  }
};

std::unique_ptr<testsupport::TemporaryFolder> ImageInspect::folder;
fs::path ImageInspect::root;

TEST_F(ImageInspect, AFolderPrintsItsPicturesInPlayOrder) {
  const Outcome outcome = run({root.string()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, (root / "anim.gif").string() + "\n" + (root / "fake.png").string() + "\n" +
                             (root / "photo.jpg").string() + "\n");
}

TEST_F(ImageInspect, AStillReportsItsSizeAndItsReducedDecode) {
  struct Case {
    std::vector<std::string> options;
    Json longest;
    int width, height;
  };
  for (const Case& c : std::vector<Case>{{{}, nullptr, 1600, 1200},
                                         {{"--canvas", "320x180"}, 480, 480, 360},
                                         {{"--canvas", "320x180", "--mode", "fill"}, 640, 640, 480},
                                         {{"--canvas", "1920x1080"}, nullptr, 1600, 1200}}) {
    std::vector<std::string> words{(root / "photo.jpg").string()};
    words.insert(words.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(::testing::PrintToString(words));
    const Outcome outcome = run(words);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const Json report = Json::parse(outcome.out);
    EXPECT_EQ(report, (Json{{"width", 1600},
                            {"height", 1200},
                            {"decodedLongestSide", c.longest},
                            {"decodedWidth", c.width},
                            {"decodedHeight", c.height},
                            {"animation", nullptr}}));
  }
}

TEST_F(ImageInspect, AnAnimationReportsItsTimingAndWritesItsFirstFrame) {
  const fs::path out = root / "first.png";
  const Outcome outcome = run({(root / "anim.gif").string(), "--out", out.string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const Json report = Json::parse(outcome.out);
  EXPECT_EQ(report["animation"], (Json{{"frameCount", 3},
                                       {"delays", {0.04, 0.04, 0.04}},
                                       {"loopCount", 3},
                                       {"frameWidth", 64},
                                       {"frameHeight", 36},
                                       {"keepsAllFrames", true}}));
  ASSERT_TRUE(fs::exists(out));
  const Outcome again = run({out.string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Json::parse(again.out)["decodedWidth"], 64);
}

TEST_F(ImageInspect, BadWordsAndUnusableFilesSayWhy) {
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string says;
  };
  for (const Case& c : std::vector<Case>{
           {{}, 64, "a path is needed"},
           {{(root / "photo.jpg").string(), "--canvas", "wide"}, 64, "--canvas takes"},
           {{(root / "photo.jpg").string(), "--canvas", "0x10"}, 64, "--canvas takes"},
           {{(root / "photo.jpg").string(), "--mode", "zoom"}, 64, "--mode takes"},
           {{(root / "photo.jpg").string(), "--loud"}, 64, "unexpected"},
           {{(root / "missing.png").string()}, 1, "does not exist"},
           {{(root / "notes.txt").string()}, 1, "no picture it can decode"},
           {{(root / "fake.png").string()}, 1, "no picture it can decode"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Outcome outcome = run(c.words);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_THAT(outcome.err, HasSubstr(c.says));
    EXPECT_TRUE(outcome.out.empty());
  }
}

}  // namespace
}  // namespace vorlantic::image_commands_test
