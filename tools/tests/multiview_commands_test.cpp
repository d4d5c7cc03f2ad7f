// `vorlantic multiview frame` run as a separate program over pictures FFmpeg made, its
// PNG read back by FFmpeg.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

namespace vorlantic::multiview_commands_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using tool_testing::Outcome;
using tool_testing::runProgram;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kProgramTally{230, 46, 51};
constexpr Rgb kPreviewTally{33, 196, 94};
constexpr Rgb kPlaceholder{20, 20, 23};

bool near(Rgb x, Rgb y) {
  return std::abs(x.r - y.r) <= 3 && std::abs(x.g - y.g) <= 3 && std::abs(x.b - y.b) <= 3;
}

class MultiviewFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, colour] :
         {std::pair{"red", "red"}, {"blue", "blue"}, {"green", "lime"}})
      ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", std::string("color=c=") + colour + ":size=320x180",
                        "-frames:v", "1", (root / (std::string(name) + ".png")).string()}),
                0);
    Show show = Show::new_(Uuid::random());
    show.video.width = 320;
    show.video.height = 180;
    show.video.frameRate = {25, 1};
    for (const char* name : {"Camera A", "Camera B", "Camera C"}) {
      ShowInput input;
      input.id = Uuid::random();
      input.name = name;
      ImageInputSettings image;
      image.items = {{Uuid::random(), (root / "red.png").string()}};
      input.source = image;
      show.inputs.push_back(input);
    }
    show.switcher.programInputID = show.inputs[0].id;
    show.switcher.previewInputID = show.inputs[1].id;
    showPath = root / "show.vorlantic";
    std::ofstream(showPath, std::ios::binary) << ShowFileCodec::encode(show, root);
  }

  int ffmpeg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-nostdin", "-loglevel", "error", "-y"});
    return runProgram("/usr/bin/ffmpeg", arguments).status;
  }
  Outcome frame(std::vector<std::string> extra) {
    std::vector<std::string> arguments = {"multiview",
                                          "frame",
                                          showPath.string(),
                                          "--picture",
                                          "Camera A=" + (root / "red.png").string(),
                                          "--picture",
                                          "Camera B=" + (root / "blue.png").string(),
                                          "--picture",
                                          "Camera C=" + (root / "green.png").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back((root / "out.png").string());
    return runProgram(testsupport::builtProgram(), arguments);
  }
  // The written PNG decoded again by FFmpeg.
  void read(int width) {
    const fs::path raw = root / "out.rgb";
    ASSERT_EQ(ffmpeg({"-i", (root / "out.png").string(), "-f", "rawvideo", "-pix_fmt", "rgb24",
                      raw.string()}),
              0);
    std::ifstream file(raw, std::ios::binary);
    bytes = {std::istreambuf_iterator<char>(file), {}};
    stride = static_cast<std::size_t>(width) * 3;
  }
  Rgb pixel(int x, int y) const {
    const std::size_t at = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3;
    if (bytes.size() < at + 3) return {-1, -1, -1};
    return {static_cast<std::uint8_t>(bytes[at]), static_cast<std::uint8_t>(bytes[at + 1]),
            static_cast<std::uint8_t>(bytes[at + 2])};
  }

  testsupport::TemporaryFolder folder{"vorlantic-multiview"};
  const fs::path root = folder.path();
  fs::path showPath;
  std::string bytes;
  std::size_t stride = 0;
};

TEST_F(MultiviewFrame, TheStandardLayoutWithTalliesAndPlaceholders) {
  const Outcome outcome = frame({"--at", "0"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  read(1920);
  struct Spot {
    const char* what;
    int x, y;
    Rgb colour;
  };
  for (const Spot& s : {
           Spot{"preview window", 480, 200, kBlue},
           Spot{"preview border", 5, 270, kPreviewTally},
           Spot{"program window", 1440, 200, kRed},
           Spot{"program border", 1915, 270, kProgramTally},
           Spot{"camera A on program", 240, 600, kRed},
           Spot{"its border", 4, 675, kProgramTally},
           Spot{"camera B on preview", 720, 600, kBlue},
           Spot{"its border", 484, 675, kPreviewTally},
           Spot{"camera C", 1200, 600, kGreen},
           Spot{"no border", 966, 675, kGreen},
           Spot{"an empty window", 1680, 675, kPlaceholder},
           Spot{"the gap", 960, 540, kBlack},
       }) {
    SCOPED_TRACE(s.what);
    EXPECT_TRUE(near(pixel(s.x, s.y), s.colour))
        << pixel(s.x, s.y).r << "," << pixel(s.x, s.y).g << "," << pixel(s.x, s.y).b;
  }
  // The Preview caption's plate darkens the picture at the window's foot.
  const Rgb plate = pixel(480, 540 - 8 - 20);
  EXPECT_LT(plate.b, 120);
}

TEST_F(MultiviewFrame, EachModeOnASquare) {
  struct Case {
    const char* mode;
    Rgb above;  // above a fitted canvas, in the Preview window's column
  };
  for (const Case& c : {Case{"fit", kBlack}, Case{"pixelAccurate", kBlack}, Case{"fill", kBlue}}) {
    SCOPED_TRACE(c.mode);
    const Outcome outcome = frame({"--at", "0", "--size", "1000x1000", "--mode", c.mode});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    read(1000);
    EXPECT_TRUE(near(pixel(250, 100), c.above));
    EXPECT_TRUE(near(pixel(250, 400), kBlue));
  }
}

TEST_F(MultiviewFrame, TalliesFollowACutInTheScript) {
  const fs::path script = root / "script.json";
  std::ofstream(script) << R"({"steps": [{"at": 100000000, "send": {"cut": {}}}]})";
  ASSERT_EQ(frame({"--switch", script.string(), "--at", "200"}).status, 0);
  read(1920);
  EXPECT_TRUE(near(pixel(1440, 200), kBlue));         // Program is Camera B now
  EXPECT_TRUE(near(pixel(484, 675), kProgramTally));  // Camera B's window
  EXPECT_TRUE(near(pixel(4, 675), kPreviewTally));    // Camera A went to Preview
}

TEST_F(MultiviewFrame, BadWords) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--at", "0", "--size", "0x10"},
        {"--at", "0", "--size", "100000x10"},
        {"--at", "0", "--mode", "stretch"},
        {"--size", "100x100"}}) {
    const Outcome outcome = frame(words);
    EXPECT_EQ(outcome.status, 64) << words[1];
  }
  const Outcome unknown =
      runProgram(testsupport::builtProgram(), {"multiview", "frame", showPath.string(), "--picture",
                                               "Nobody=" + (root / "red.png").string(), "--at", "0",
                                               (root / "out.png").string()});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_THAT(unknown.err, HasSubstr("The show has no input Nobody."));
}

}  // namespace
}  // namespace vorlantic::multiview_commands_test
