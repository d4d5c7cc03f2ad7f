// `vorlantic picture apply …` run as a separate program, as an operator checks a look.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic::picture_commands_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using tool_testing::Outcome;
using tool_testing::runProgram;

class PictureCommand : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder{"vorlantic-picture"};
  const fs::path root = folder.path();

  void SetUp() override {
    // A red picture and a look that turns red into blue.
    ASSERT_EQ(runProgram("/usr/bin/ffmpeg",
                         {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "color=c=red:size=8x4", "-frames:v", "1", (root / "in.png").string()})
                  .status,
              0);
    std::ofstream(root / "blue.cube") << "LUT_3D_SIZE 2\n0 0 0\n0 0 1\n0 0 0\n0 0 1\n"
                                         "0 0 1\n0 0 1\n0 0 1\n0 0 1\n";
  }

  fs::path showWith(const std::string& lookFile) {
    Show show = Show::new_(Uuid::random());
    ShowInput input = ShowInput::newImage("Camera", {root / "in.png"}, root);
    InputColorAdjustment adjustment = InputColorAdjustment::neutral();
    adjustment.look = InputColorLook{(root / lookFile).string(), 1};
    input.colorAdjustment = adjustment;
    show.inputs.push_back(input);
    const fs::path path = root / "show.vorlantic";
    std::ofstream(path, std::ios::binary) << ShowFileCodec::encode(show, root);
    return path;
  }

  std::string pixels(const fs::path& png) {
    const fs::path raw = root / "out.rgba";
    EXPECT_EQ(
        runProgram("/usr/bin/ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-i", png.string(),
                                       "-f", "rawvideo", "-pix_fmt", "rgba", raw.string()})
            .status,
        0);
    std::ifstream file(raw, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
};

TEST_F(PictureCommand, AppliesTheInputsLook) {
  const fs::path show = showWith("blue.cube");
  const Outcome outcome = runProgram(testsupport::builtProgram(),
                                     {"picture", "apply", show.string(), "Camera",
                                      (root / "in.png").string(), (root / "out.png").string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string out = pixels(root / "out.png");
  ASSERT_EQ(out.size(), 8u * 4 * 4);
  // FFmpeg's red is 253 or so after its own conversions.
  EXPECT_LE(static_cast<unsigned char>(out[0]), 3);
  EXPECT_GE(static_cast<unsigned char>(out[2]), 250);
  EXPECT_EQ(static_cast<unsigned char>(out[3]), 255);
}

TEST_F(PictureCommand, AnUnreadableLookIsReportedAndLeftOut) {
  const fs::path show = showWith("missing.cube");
  const Outcome outcome = runProgram(testsupport::builtProgram(),
                                     {"picture", "apply", show.string(), "Camera",
                                      (root / "in.png").string(), (root / "out.png").string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("LUT \u201cmissing.cube\u201d could not be read: "));
  const std::string out = pixels(root / "out.png");
  ASSERT_EQ(out.size(), 8u * 4 * 4);
  EXPECT_GE(static_cast<unsigned char>(out[0]), 250);  // still red
  EXPECT_LE(static_cast<unsigned char>(out[2]), 3);
}

TEST_F(PictureCommand, StatusesOfBadInput) {
  const fs::path show = showWith("blue.cube");
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      {{"picture", "apply", show.string(), "Camera"}, 64},
      {{"picture"}, 64},
      {{"picture", "apply", (root / "none").string(), "Camera", (root / "in.png").string(),
        (root / "o.png").string()},
       1},
      {{"picture", "apply", show.string(), "Nobody", (root / "in.png").string(),
        (root / "o.png").string()},
       1},
      {{"picture", "apply", show.string(), "Program", (root / "blue.cube").string(),
        (root / "o.png").string()},
       1},
      {{"picture", "apply", show.string(), "Program", (root / "in.png").string(),
        (root / "o.png").string()},
       0},
  };
  for (const Case& c : cases) {
    const Outcome outcome = runProgram(testsupport::builtProgram(), c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.arguments.back() << ": " << outcome.err;
  }
}

}  // namespace
}  // namespace vorlantic::picture_commands_test
