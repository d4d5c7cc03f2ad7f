// `vorlantic run` with a window input on Program, against our own X client on an Xvfb: the
// operator reads it go live, and Program's recording shows the window's colour.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "model/sources/window_capture_settings.h"
#include "model/tests/numbered_values.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "sources/tests/x_display.h"
#include "tools/tests/program_outcome.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::run_window_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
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
      movie.string() + "'");
  const auto at = frames.find("nb_read_frames=");
  return at == std::string::npos ? 0 : std::strtol(frames.c_str() + at + 15, nullptr, 10);
}

picturetesting::Bgra middleOfLastPicture(const fs::path& movie, const fs::path& scratch, int width,
                                         int height) {
  const fs::path raw = scratch / (movie.stem().string() + ".bgra");
  if (picturetesting::runFFmpeg({"-sseof", "-0.5", "-i", movie.string(), "-frames:v", "1", "-f",
                                 "rawvideo", "-pix_fmt", "bgra", raw.string()}) != 0)
    return {};
  const std::string bytes = testsupport::readText(raw);
  if (bytes.size() != static_cast<std::size_t>(width) * height * 4) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) +
                  (static_cast<std::size_t>(height / 2) * width + width / 2) * 4;
  return picturetesting::Bgra{p[0], p[1], p[2], p[3]};
}

TEST(WindowOnProgram, ItGoesLiveAndTheProgramRecordingShowsItsColour) {
  if (!xtesting::Display::available()) GTEST_SKIP() << "Xvfb, openbox and xprop are needed";
  const xtesting::Display display(false);
  ASSERT_TRUE(display.isUp());
  xtesting::TestWindows client(
      display, {"--window", "impress", "libreoffice-impress", "Slides", "640", "480", "ff0000"});
  ASSERT_TRUE(client.isReady());

  const testsupport::TemporaryFolder folder{"vorlantic-run-window"};
  const fs::path root = folder.path();
  Show show = Show::new_(testsupport::id(250));
  show.name = "Window show";
  show.video.width = 640;
  show.video.height = 360;
  show.video.frameRate = FrameRate{25, 1};
  show.outputs.recording.folderPath = (root / "Recording").string();
  show.outputs.recording.codec = RecordingVideoCodec::h264;
  ShowInput window;
  window.id = testsupport::id(1);
  window.name = "Slides";
  window.source =
      WindowCaptureSettings{"impress.libreoffice-impress", "Impress", "Slides", false, false};
  show.inputs = {window};
  show.switcher.programInputID = window.id;
  const fs::path path = root / "show.vorlantic";
  std::ofstream(path, std::ios::binary) << ShowFileCodec::encode(show, root);

  RunningProgram program(
      testsupport::builtProgram(), {"run", path.string(), "--record"},
      ProgramOptions{
          .workingFolder = root,
          .environment = {display.variable(), "XDG_STATE_HOME=" + (root / "state").string(),
                          "XDG_DATA_HOME=" + (root / "data").string(),
                          "XDG_CONFIG_HOME=" + (root / "config").string(),
                          "HOME=" + (root / "home").string()}});
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return program.errorText().find("Slides: Live") != std::string::npos; }, 60s, 50ms))
      << program.errorText();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        const auto found = movies(root / "Recording");
        return found.size() == 1 && readableFrames(found[0]) >= 50;
      },
      90s, 200ms))
      << program.errorText();
  program.signal(SIGTERM);
  const Outcome outcome = program.finish(60s);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("Slides: Live\n"));
  const auto recorded = movies(root / "Recording");
  ASSERT_EQ(recorded.size(), 1u);
  const picturetesting::Bgra middle = middleOfLastPicture(recorded[0], root, 640, 360);
  EXPECT_TRUE(middle.b < 40 && middle.g < 40 && middle.r > 215)
      << int(middle.b) << " " << int(middle.g) << " " << int(middle.r);
}

TEST(WindowOnProgram, AMissingSavedTitleShowsTheMainWindowAndSaysSo) {
  if (!xtesting::Display::available()) GTEST_SKIP() << "Xvfb, openbox and xprop are needed";
  const xtesting::Display display(false);
  ASSERT_TRUE(display.isUp());
  xtesting::TestWindows client(
      display, {"--window", "impress", "libreoffice-impress", "Slides", "640", "480", "ff0000"});
  ASSERT_TRUE(client.isReady());

  const testsupport::TemporaryFolder folder{"vorlantic-run-window-title"};
  const fs::path root = folder.path();
  Show show = Show::new_(testsupport::id(251));
  show.name = "Window show";
  ShowInput window;
  window.id = testsupport::id(1);
  window.name = "Deck";
  window.source = WindowCaptureSettings{"impress.libreoffice-impress", "Impress",
                                        "Quarterly figures", false, false};
  show.inputs = {window};
  show.switcher.programInputID = window.id;
  const fs::path path = root / "show.vorlantic";
  std::ofstream(path, std::ios::binary) << ShowFileCodec::encode(show, root);
  const fs::path journal = root / "state" / "Vorlantic" / "Logs" / "journal.log";

  RunningProgram program(
      testsupport::builtProgram(), {"run", path.string()},
      ProgramOptions{
          .workingFolder = root,
          .environment = {display.variable(), "XDG_STATE_HOME=" + (root / "state").string(),
                          "XDG_DATA_HOME=" + (root / "data").string(),
                          "XDG_CONFIG_HOME=" + (root / "config").string(),
                          "HOME=" + (root / "home").string()}});
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return program.errorText().find("Deck: Live") != std::string::npos; }, 60s, 50ms))
      << program.errorText();
  program.signal(SIGTERM);
  const Outcome outcome = program.finish(60s);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(testsupport::readText(journal),
              HasSubstr("Deck [WINDOW]: the saved window of Impress was not found; showing its "
                        "main window"));
}

}  // namespace
}  // namespace vorlantic::run_window_test
