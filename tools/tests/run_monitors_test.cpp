// `vorlantic run SHOW --monitors DIR`: the monitors' PNGs follow the show while it runs,
// read back by FFmpeg, and the pacing lines reach standard error with the setting on.
#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/automation/source_automation.h"
#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "platform/testing/wait_until.h"
#include "tools/tests/program_outcome.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::run_monitors_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using tool_testing::Outcome;
using tool_testing::RunningProgram;

struct Rgb {
  int r = -1, g = -1, b = -1;
};

bool near(Rgb x, Rgb y) {
  return std::abs(x.r - y.r) <= 4 && std::abs(x.g - y.g) <= 4 && std::abs(x.b - y.b) <= 4;
}

class RunMonitors : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder{"vorlantic-monitors"};
  const fs::path root = folder.path();
  const fs::path monitors = root / "monitors";

  std::vector<std::string> environment() const {
    return {"XDG_STATE_HOME=" + (root / "state").string(),
            "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_CONFIG_HOME=" + (root / "config").string(), "NDI_CONFIG_DIR=" + root.string()};
  }

  // A pixel of a monitor's PNG, decoded by FFmpeg; all -1 while there is none.
  Rgb pixel(const std::string& name, int width, int x, int y) const {
    const fs::path png = monitors / name;
    if (!fs::exists(png)) return {};
    const testsupport::TemporaryFolder scratch("vorlantic-monitor-read");
    const fs::path raw = scratch.path() / "picture.rgb";
    if (picturetesting::runFFmpeg(
            {"-i", png.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()}) != 0)
      return {};
    std::ifstream file(raw, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    if (bytes.size() < at + 3) return {};
    return {static_cast<std::uint8_t>(bytes[at]), static_cast<std::uint8_t>(bytes[at + 1]),
            static_cast<std::uint8_t>(bytes[at + 2])};
  }
};

Uuid numbered(int n) { return *Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012}", n)); }

TEST_F(RunMonitors, ThePicturesFollowACutAndPacingIsReported) {
  // A one-second red clip on Program that cuts to a blue still when it ends; a green
  // still on Preview.
  ASSERT_EQ(
      picturetesting::runFFmpeg({"-f", "lavfi", "-i", "color=c=red:s=320x180:r=25:d=3", "-c:v",
                                 "libx264", "-pix_fmt", "yuv420p", (root / "red.mp4").string()}),
      0);
  for (const char* colour : {"lime", "blue"})
    ASSERT_EQ(picturetesting::runFFmpeg(
                  {"-f", "lavfi", "-i", std::string("color=c=") + colour + ":s=320x180",
                   "-frames:v", "1", (root / (std::string(colour) + ".png")).string()}),
              0);
  Show show = Show::new_(numbered(250));
  show.video.width = 320;
  show.video.height = 180;
  show.video.frameRate = {25, 1};
  ShowInput clip;
  clip.id = numbered(1);
  clip.name = "Clip";
  MediaFileInputSettings media;
  media.items = {{numbered(11), (root / "red.mp4").string()}};
  media.playsContinuously = true;
  clip.source = media;
  SourceAutomation cut;
  cut.id = numbered(100);
  cut.name = "Cut when done";
  cut.trigger = AutomationTrigger::mediaPlaybackFinished;
  AutomationAction action;
  action.id = numbered(101);
  action.targetInputID = numbered(3);
  action.kind = AutomationActionKind::Cut{};
  cut.actions = {action};
  clip.automations = {cut};
  show.inputs = {clip};
  int n = 2;
  for (const char* colour : {"lime", "blue"}) {
    ShowInput still;
    still.id = numbered(n);
    still.name = std::string("Still ") + colour;
    ImageInputSettings images;
    images.items = {{numbered(n * 10), (root / (std::string(colour) + ".png")).string()}};
    still.source = images;
    show.inputs.push_back(still);
    ++n;
  }
  show.switcher.programInputID = numbered(1);
  show.switcher.previewInputID = numbered(2);
  const fs::path showPath = root / "show.vorlantic";
  std::ofstream(showPath, std::ios::binary) << ShowFileCodec::encode(show, root);
  fs::create_directories(root / "config" / "Vorlantic");
  std::ofstream(root / "config" / "Vorlantic" / "settings.json")
      << R"({"monitorPacingReportingEnabled": true})";

  RunningProgram running(testsupport::builtProgram(),
                         {"run", showPath.string(), "--monitors", monitors.string(), "--for", "14"},
                         {.workingFolder = root, .environment = environment()});
  const Rgb red{255, 0, 0};
  const Rgb blue{0, 0, 255};
  // Waits on the real program, bounded by what a loaded machine needs to start a show.
  EXPECT_TRUE(testsupport::waitUntil([&] { return near(pixel("program.png", 960, 480, 270), red); },
                                     std::chrono::seconds(60), std::chrono::milliseconds(200)))
      << running.errorText();
  EXPECT_TRUE(
      testsupport::waitUntil([&] { return near(pixel("program.png", 960, 480, 270), blue); },
                             std::chrono::seconds(60), std::chrono::milliseconds(200)))
      << running.errorText();
  const Outcome outcome = running.finish(std::chrono::seconds(90));
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // The last pictures: Program blue, its multiview window too, with the Program tally
  // on the blue still's window (the third of the input row).
  EXPECT_TRUE(near(pixel("program.png", 960, 480, 270), blue));
  EXPECT_TRUE(near(pixel("multiview.png", 1920, 1440, 200), blue));
  EXPECT_TRUE(near(pixel("multiview.png", 1920, 964, 675), {230, 46, 51}));
  EXPECT_GE(pixel("preview.png", 960, 480, 270).r, 0);
  EXPECT_FALSE(fs::exists(monitors / ".program.png.partial"));
  EXPECT_THAT(outcome.err, HasSubstr("Monitor pacing [program] display rate unknown, 25 fps"));
  EXPECT_THAT(outcome.err, HasSubstr("Monitor pacing [preview] display rate unknown, 25 fps"));
}

TEST_F(RunMonitors, AFolderIsNeeded) {
  const Outcome outcome =
      tool_testing::runProgram(testsupport::builtProgram(), {"run", "show.vorlantic", "--monitors"},
                               {.workingFolder = root, .environment = environment()});
  EXPECT_EQ(outcome.status, 64);
}

}  // namespace
}  // namespace vorlantic::run_monitors_test
