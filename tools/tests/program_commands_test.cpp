// `vorlantic program frame` run as a separate program, on pictures FFmpeg made.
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

namespace vorlantic::program_commands_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using tool_testing::Outcome;
using tool_testing::runProgram;

struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

bool near(Rgba x, Rgba y) {
  return std::abs(x.r - y.r) <= 2 && std::abs(x.g - y.g) <= 2 && std::abs(x.b - y.b) <= 2;
}

class ProgramFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, colour] :
         {std::pair{"red", "red"}, {"blue", "blue"}, {"green", "lime"}})
      ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", std::string("color=c=") + colour + ":size=256x144",
                        "-frames:v", "1", (root / (std::string(name) + ".png")).string()}),
                0);
    Show show = Show::new_(Uuid::random());
    show.video.width = 256;
    show.video.height = 144;
    show.video.frameRate = {50, 1};
    for (const char* name : {"Camera A", "Camera B", "Logo"}) {
      ShowInput input;
      input.id = Uuid::random();
      input.name = name;
      ImageInputSettings image;
      image.items = {{Uuid::random(), (root / "red.png").string()}};
      input.source = image;
      show.inputs.push_back(input);
    }
    show.inputs[2].overlayPlacement = InputOverlayPlacement{OverlayPriority{1}, true, std::nullopt};
    InputTransform small;
    small.width = small.height = 0.25;
    show.inputs[2].transform = small;
    show.switcher.programInputID = show.inputs[0].id;
    show.switcher.previewInputID = show.inputs[1].id;
    b = show.inputs[1].id.string();
    showPath = root / "show.vorlantic";
    std::ofstream(showPath, std::ios::binary) << ShowFileCodec::encode(show, root);
  }

  int ffmpeg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-nostdin", "-loglevel", "error", "-y"});
    return runProgram("/usr/bin/ffmpeg", arguments).status;
  }
  Outcome frame(std::vector<std::string> extra) {
    std::vector<std::string> arguments = {"program",
                                          "frame",
                                          showPath.string(),
                                          "--picture",
                                          "Camera A=" + (root / "red.png").string(),
                                          "--picture",
                                          "Camera B=" + (root / "blue.png").string(),
                                          "--picture",
                                          "Logo=" + (root / "green.png").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back((root / "out.png").string());
    return runProgram(testsupport::builtProgram(), arguments);
  }
  // The written PNG decoded again by FFmpeg.
  Rgba pixel(int x, int y) {
    const fs::path raw = root / "out.rgba";
    EXPECT_EQ(ffmpeg({"-i", (root / "out.png").string(), "-f", "rawvideo", "-pix_fmt", "rgba",
                      raw.string()}),
              0);
    std::ifstream file(raw, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    const std::size_t at = (static_cast<std::size_t>(y) * 256 + x) * 4;
    if (bytes.size() < at + 4) return {};
    return {static_cast<std::uint8_t>(bytes[at]), static_cast<std::uint8_t>(bytes[at + 1]),
            static_cast<std::uint8_t>(bytes[at + 2]), static_cast<std::uint8_t>(bytes[at + 3])};
  }

  testsupport::TemporaryFolder folder{"vorlantic-program"};
  const fs::path root = folder.path();
  fs::path showPath;
  std::string b;
};

TEST_F(ProgramFrame, ProgramWithItsOverlay) {
  const Outcome outcome = frame({"--at", "0"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(near(pixel(2, 2), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixel(128, 72), {0, 255, 0, 255}));
}

TEST_F(ProgramFrame, TheCleanPictureHasNoOverlay) {
  ASSERT_EQ(frame({"--clean", "--at", "0"}).status, 0);
  EXPECT_TRUE(near(pixel(128, 72), {255, 0, 0, 255}));
}

TEST_F(ProgramFrame, AScriptSwitchesOnItsClock) {
  const fs::path script = root / "script.json";
  std::ofstream(script)
      << R"({"steps": [{"at": 100000000, "send": {"fade": {"duration": {"milliseconds": 1000}}}}]})";
  ASSERT_EQ(frame({"--switch", script.string(), "--at", "600", "--clean"}).status, 0);
  EXPECT_TRUE(near(pixel(2, 2), {128, 0, 127, 255}));  // half way through the fade
  ASSERT_EQ(frame({"--switch", script.string(), "--at", "1200"}).status, 0);
  EXPECT_TRUE(near(pixel(2, 2), {0, 0, 255, 255}));
}

TEST_F(ProgramFrame, BadArgumentsAndUnknownInputs) {
  EXPECT_EQ(runProgram(testsupport::builtProgram(), {"program", "frame", showPath.string()}).status,
            64);
  const Outcome outcome =
      runProgram(testsupport::builtProgram(), {"program", "frame", showPath.string(), "--picture",
                                               "Nobody=" + (root / "red.png").string(), "--at", "0",
                                               (root / "out.png").string()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("The show has no input Nobody."));
  const Outcome missing =
      runProgram(testsupport::builtProgram(), {"program", "frame", showPath.string(), "--picture",
                                               "Camera A=" + (root / "none.png").string(), "--at",
                                               "0", (root / "out.png").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("could not be read"));
}

}  // namespace
}  // namespace vorlantic::program_commands_test
