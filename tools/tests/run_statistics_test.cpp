// `vorlantic run` with a statistics card on Program: the card in the Program recording as
// FFmpeg decodes it, against the same card drawn by `vorlantic statistics render`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "model/sources/statistics_input_settings.h"
#include "model/tests/numbered_values.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "platform/testing/wait_until.h"
#include "platform/tests/test_support.h"
#include "tools/tests/program_outcome.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::run_statistics_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tool_testing::Outcome;
using tool_testing::ProgramOptions;
using tool_testing::RunningProgram;

std::vector<fs::path> movies(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       it != fs::recursive_directory_iterator(); it.increment(error))
    if (it->path().extension() == ".mov") found.push_back(it->path());
  return found;
}

long readableFrames(const fs::path& movie) {
  const std::string frames = testsupport::commandOutput(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
      "-of default=noprint_wrappers=1 '" +
      movie.string() + "' 2>&1");
  const auto at = frames.find("nb_read_frames=");
  return at == std::string::npos ? 0 : std::strtol(frames.c_str() + at + 15, nullptr, 10);
}

// A picture as FFmpeg decodes it to BGRA: the last of a movie, or a PNG.
std::string bgra(const std::vector<std::string>& input, const fs::path& raw) {
  std::vector<std::string> arguments = input;
  for (const char* word : {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra"})
    arguments.emplace_back(word);
  arguments.push_back(raw.string());
  if (picturetesting::runFFmpeg(arguments) != 0) return {};
  return testsupport::readText(raw);
}

TEST(RunStatistics, TheCardIsOnProgramInTheRecording) {
  if (!testsupport::programExists("ffprobe") || !testsupport::programExists("ffmpeg"))
    GTEST_SKIP() << "ffprobe and ffmpeg read the movie";
  const testsupport::TemporaryFolder folder{"vorlantic-run-statistics"};
  const fs::path root = folder.path();
  constexpr int width = 640, height = 360;
  Show show = Show::new_(testsupport::id(251));
  show.name = "Statistics show";
  show.video.width = width;
  show.video.height = height;
  show.video.frameRate = FrameRate{25, 1};
  show.outputs.recording.folderPath = (root / "Recording").string();
  show.outputs.recording.codec = RecordingVideoCodec::h264;
  ShowInput card;
  card.id = testsupport::id(1);
  card.name = "Health";
  card.source = StatisticsInputSettings({StatisticsSection::streams});
  show.inputs = {card};
  show.switcher.programInputID = card.id;
  const fs::path path = root / "show.vorlantic";
  std::ofstream(path, std::ios::binary) << ShowFileCodec::encode(show, root);

  const std::vector<std::string> environment = {"XDG_STATE_HOME=" + (root / "state").string(),
                                                "XDG_DATA_HOME=" + (root / "data").string(),
                                                "XDG_CONFIG_HOME=" + (root / "config").string(),
                                                "NDI_CONFIG_DIR=" + root.string(),
                                                "HOME=" + (root / "home").string(),
                                                "TZ=UTC"};
  RunningProgram program(testsupport::builtProgram(), {"run", path.string(), "--record"},
                         ProgramOptions{.workingFolder = root, .environment = environment});
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        const auto found = movies(root / "Recording");
        return found.size() == 1 && readableFrames(found[0]) >= 25;
      },
      90s, 200ms))
      << program.errorText();
  program.signal(SIGTERM);
  const Outcome outcome = program.finish(60s);
  ASSERT_EQ(outcome.status, 0) << outcome.err;

  // The same card as published, drawn alone.
  const fs::path png = root / "card.png";
  ASSERT_EQ(
      tool_testing::runProgram(
          testsupport::builtProgram(),
          {"statistics", "render", "--size", "640x360", "--sections", "streams", png.string()}, {})
          .status,
      0);
  const std::string expected = bgra({"-i", png.string()}, root / "card.bgra");
  const auto recorded = movies(root / "Recording");
  ASSERT_EQ(recorded.size(), 1u);
  const std::string got =
      bgra({"-sseof", "-0.5", "-i", recorded[0].string()}, root / "recorded.bgra");
  const std::size_t size = static_cast<std::size_t>(width) * height * 4;
  ASSERT_EQ(expected.size(), size);
  ASSERT_EQ(got.size(), size);
  // Flat places: the margin and the panel's empty lower part. An encoder's rounding and
  // range conversion keep them within a few steps; a missing card would be black.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{6, 6}, {320, 300}, {600, 250}}) {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
    for (int channel = 0; channel < 3; ++channel)
      EXPECT_NEAR(static_cast<unsigned char>(got[at + channel]),
                  static_cast<unsigned char>(expected[at + channel]), 6)
          << x << "," << y << " channel " << channel;
  }
  const std::size_t margin = (6u * width + 6) * 4, panel = (300u * width + 320) * 4;
  EXPECT_LT(static_cast<unsigned char>(got[margin + 2]), static_cast<unsigned char>(got[panel + 2]))
      << "the panel is lighter than the card around it";
}

}  // namespace
}  // namespace vorlantic::run_statistics_test
