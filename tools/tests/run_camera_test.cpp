// `vorlantic run` with a camera on Program, against our own PipeWire test camera on the
// tests' private PipeWire: the camera's lifecycle as the operator reads it, and its
// pictures in the Program recording and in its own input recording.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "model/sources/uvc_input_settings.h"
#include "model/tests/numbered_values.h"
#include "platform/testing/peer_process.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "platform/testing/wait_until.h"
#include "platform/tests/test_support.h"
#include "tools/tests/program_outcome.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::run_camera_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using tool_testing::Outcome;
using tool_testing::ProgramOptions;
using tool_testing::RunningProgram;

constexpr const char* node = "vorlantic-run-camera";

// The movies in a folder and below it (input recordings go to a folder of their run).
std::vector<fs::path> movies(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       it != fs::recursive_directory_iterator(); it.increment(error))
    if (it->path().extension() == ".mov") found.push_back(it->path());
  return found;
}

std::string probe(const fs::path& movie, const std::string& what) {
  return testsupport::commandOutput(
      "ffprobe -v error " + what + " -of default=noprint_wrappers=1 '" + movie.string() + "' 2>&1");
}

// The pictures a movie holds as ffprobe reads them; one still being written shows its
// finished fragments.
long readableFrames(const fs::path& movie) {
  const std::string frames =
      probe(movie, "-select_streams v:0 -count_frames -show_entries stream=nb_read_frames");
  const auto at = frames.find("nb_read_frames=");
  return at == std::string::npos ? 0 : std::strtol(frames.c_str() + at + 15, nullptr, 10);
}

// Waits until the folder's one movie holds `frames` pictures: judged by the pictures, not
// by the time, since a busy machine starts slower.
bool holdsFrames(const fs::path& folder, long frames) {
  return testsupport::waitUntil(
      [&] {
        const std::vector<fs::path> found = movies(folder);
        return found.size() == 1 && readableFrames(found[0]) >= frames;
      },
      90s, 200ms);
}

// The middle pixel of a movie's last picture, as FFmpeg decodes it to BGRA.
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

// Within what an encoder's chroma leaves of a flat colour.
bool nearRed(picturetesting::Bgra got) { return got.b < 40 && got.g < 40 && got.r > 255 - 40; }

std::string described(picturetesting::Bgra colour) {
  return "b=" + std::to_string(colour.b) + " g=" + std::to_string(colour.g) +
         " r=" + std::to_string(colour.r);
}

class CameraOnProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("VORLANTIC_PIPEWIRE_TEST") == nullptr)
      GTEST_SKIP() << "needs the PipeWire fixture (ctest runs it)";
    const char* camera = std::getenv("VORLANTIC_PIPEWIRE_TEST_CAMERA");
    if (camera == nullptr) GTEST_SKIP() << "needs the PipeWire test camera (ctest names it)";
    if (!testsupport::programExists("ffprobe") || !testsupport::programExists("ffmpeg"))
      GTEST_SKIP() << "ffprobe and ffmpeg read the movies";
    // Red in BT.709 video range, at 320 × 240: another size than Program's, so that the
    // input recording shows it is the camera's own.
    camera_ = std::make_unique<RunningProgram>(
        camera,
        std::vector<std::string>{"--name", node, "--description", "Program Camera", "--size",
                                 "320x240", "--luma", "63", "--chroma", "102,240"},
        ProgramOptions{.workingFolder = root, .environment = {}});
    // The camera's node appears as another process's progress: polled, bounded.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
          const Outcome listed = tool_testing::runProgram(
              testsupport::builtProgram(), {"cameras"}, {.workingFolder = root, .environment = {}});
          return listed.status == 0 && listed.out.find(node) != std::string::npos;
        },
        15s, 200ms))
        << camera_->errorText();
  }

  const testsupport::TemporaryFolder folder{"vorlantic-run-camera"};
  const fs::path root = folder.path();
  const fs::path logs = root / "state" / "Vorlantic" / "Logs";

  std::vector<std::string> environment() const {
    return {"XDG_STATE_HOME=" + (root / "state").string(),
            "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_CONFIG_HOME=" + (root / "config").string(),
            "NDI_CONFIG_DIR=" + root.string(),
            "HOME=" + (root / "home").string(),
            "TZ=UTC"};
  }

  // Program is the camera; it is armed for its own recording. Program is small enough
  // to encode in real time in any build.
  std::string savedShow() const {
    Show show = Show::new_(testsupport::id(250));
    show.name = "Camera show";
    show.video.width = 640;
    show.video.height = 360;
    show.video.frameRate = FrameRate{25, 1};
    show.outputs.recording.folderPath = (root / "Recording").string();
    show.outputs.recording.codec = RecordingVideoCodec::h264;
    show.outputs.inputRecording.folderPath = (root / "Inputs").string();
    show.outputs.inputRecording.codec = RecordingVideoCodec::h264;
    ShowInput camera;
    camera.id = testsupport::id(1);
    camera.name = "Camera";
    camera.source = UVCInputSettings{node, std::nullopt, std::nullopt};
    camera.isArmedForInputRecording = true;
    show.inputs = {camera};
    show.switcher.programInputID = camera.id;
    const fs::path path = root / "show.vorlantic";
    std::ofstream(path, std::ios::binary) << ShowFileCodec::encode(show, root);
    return path.string();
  }

  std::unique_ptr<RunningProgram> run(const std::vector<std::string>& options) const {
    std::vector<std::string> arguments{"run", savedShow()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return std::make_unique<RunningProgram>(
        testsupport::builtProgram(), arguments,
        ProgramOptions{.workingFolder = root, .environment = environment()});
  }

  static bool says(const RunningProgram& program, const std::string& text) {
    return testsupport::waitUntil(
        [&] { return program.errorText().find(text) != std::string::npos; }, 60s, 50ms);
  }

  std::string journal() const { return testsupport::readText(logs / "journal.log"); }

  std::unique_ptr<RunningProgram> camera_;
};

TEST_F(CameraOnProgram, ItGoesLiveAndTheProgramRecordingShowsItsColour) {
  const auto program = run({"--record"});
  ASSERT_TRUE(says(*program, "Camera: Live")) << program->errorText();
  // Two seconds of Program after the camera is live.
  ASSERT_TRUE(holdsFrames(root / "Recording", 50)) << program->errorText();
  program->signal(SIGTERM);
  const Outcome outcome = program->finish(60s);
  ASSERT_EQ(outcome.status, 0) << outcome.err;

  // Each state once, in order, as the operator reads them on standard error.
  const auto starting = outcome.err.find("Camera: Starting\n");
  const auto live = outcome.err.find("Camera: Live\n");
  ASSERT_NE(starting, std::string::npos) << outcome.err;
  ASSERT_NE(live, std::string::npos) << outcome.err;
  EXPECT_LT(starting, live) << outcome.err;
  EXPECT_EQ(outcome.err.find("Camera: Live\n", live + 1), std::string::npos) << outcome.err;
  EXPECT_THAT(outcome.err, Not(HasSubstr("Camera: Reconnecting"))) << outcome.err;
  EXPECT_THAT(journal(), HasSubstr("Camera [CAMERA]: Starting → Live"));

  const std::vector<fs::path> recorded = movies(root / "Recording");
  ASSERT_EQ(recorded.size(), 1u);
  const picturetesting::Bgra middle = middleOfLastPicture(recorded[0], root, 640, 360);
  EXPECT_TRUE(nearRed(middle)) << described(middle);
}

TEST_F(CameraOnProgram, ArmedItsInputRecordingWritesTheCamerasPictures) {
  const auto program = run({"--record-inputs"});
  ASSERT_TRUE(says(*program, "Camera: Live")) << program->errorText();
  ASSERT_TRUE(holdsFrames(root / "Inputs", 30)) << program->errorText();
  program->signal(SIGTERM);
  const Outcome outcome = program->finish(60s);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_FALSE(fs::exists(root / "Recording")) << "only the input was to be recorded";

  const std::vector<fs::path> recorded = movies(root / "Inputs");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_THAT(recorded[0].filename().string(), HasSubstr("Camera"));
  // At the camera's own size, not Program's.
  EXPECT_THAT(probe(recorded[0], "-select_streams v:0 -show_entries stream=width,height"),
              HasSubstr("width=320\nheight=240"));
  const picturetesting::Bgra middle = middleOfLastPicture(recorded[0], root, 320, 240);
  EXPECT_TRUE(nearRed(middle)) << described(middle);
}

}  // namespace
}  // namespace vorlantic::run_camera_test
