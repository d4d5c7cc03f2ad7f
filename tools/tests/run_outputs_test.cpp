// `vorlantic run` switching its outputs off on SIGUSR2 (Stop the Show) and taking cut
// marks on SIGUSR1, with the run's answer to every question.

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
#include "model/tests/numbered_values.h"
#include "outputs/tests/peers.h"
#include "platform/testing/test_paths.h"
#include "platform/testing/wait_until.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace run_outputs_test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::id;
using testsupport::PeerProcess;
namespace fs = std::filesystem;

bool haveFFmpeg() {
  return testsupport::programExists("ffprobe") && testsupport::programExists("ffmpeg");
}

class RunOutputs : public ::testing::Test {
 protected:
  std::vector<std::string> environment() const {
    return {"XDG_STATE_HOME=" + (root / "state").string(),
            "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_CONFIG_HOME=" + (root / "config").string(),
            "NDI_CONFIG_DIR=" + root.string(),
            "HOME=" + (root / "home").string(),
            "TZ=UTC"};
  }
  std::string save(const Show& show) {
    const fs::path path = root / "show.vorlantic";
    std::ofstream(path, std::ios::binary) << ShowFileCodec::encode(show, root);
    return path.string();
  }
  std::string journal() const { return testsupport::readText((logs / "journal.log").string()); }
  std::string said() const { return testsupport::readText(root / "run.log"); }

  // The show runs until the test ends it; what it says goes to run.log.
  std::unique_ptr<PeerProcess> start(const Show& show, const std::vector<std::string>& words) {
    std::vector<std::string> arguments{testsupport::builtProgram(), "run", save(show)};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return std::make_unique<PeerProcess>(arguments, root / "run.log", environment());
  }
  // Real time: the program is another process. Bounded, and ends as soon as it is there.
  bool waitForJournal(const std::string& text, std::chrono::seconds limit = 90s) const {
    return testsupport::waitUntil(
        [&] {
          return fs::exists(logs / "journal.log") && journal().find(text) != std::string::npos;
        },
        limit, 50ms);
  }
  bool waitForSaid(const std::string& text, std::chrono::seconds limit = 90s) const {
    return testsupport::waitUntil([&] { return said().find(text) != std::string::npos; }, limit,
                                  50ms);
  }

  static Show smallShow() {
    Show show = Show::new_(id(250));
    show.name = "Evening news";
    show.video.width = 640;
    show.video.height = 360;
    show.video.frameRate = FrameRate{25, 1};
    show.outputs.recording.codec = RecordingVideoCodec::h264;
    return show;
  }

  const testsupport::TemporaryFolder folder;
  const fs::path root = folder.path();
  const fs::path logs = root / "state" / "Vorlantic" / "Logs";
};

std::vector<fs::path> movies(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.path().extension() == ".mov") found.push_back(entry.path());
  return found;
}

// The pictures the run's one movie holds as ffprobe reads them (its finished fragments
// while it is written); 0 while there is no one movie.
long readableFrames(const fs::path& folder) {
  const std::vector<fs::path> found = movies(folder);
  if (found.size() != 1) return 0;
  const std::string text = testsupport::commandOutput(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
      "-of default=noprint_wrappers=1 '" +
      found[0].string() + "' 2>&1");
  const auto at = text.find("nb_read_frames=");
  return at == std::string::npos ? 0 : std::strtol(text.c_str() + at + 15, nullptr, 10);
}

TEST_F(RunOutputs, StopTheShowAsksTwiceAndTheRunsAnswerDecides) {
  if (!haveFFmpeg()) GTEST_SKIP() << "ffmpeg reads the movie";
  const std::string first =
      "Asked: Stop the show? This stops the recording. External displays stay on.";
  const std::string second =
      "Asked: Stop everything now? Every recording is finished and closed, and every stream "
      "disconnects. This cannot be undone.";
  struct Row {
    const char* answer;
    bool stops;
  };
  for (const Row row : {Row{"confirm", true}, Row{"cancel", false}}) {
    SCOPED_TRACE(row.answer);
    fs::remove_all(root / "state");
    fs::remove_all(root / "Recording");
    const auto run = start(smallShow(), {"--record", "--answer", row.answer});
    ASSERT_TRUE(waitForJournal("Program recording started")) << said();
    // Stopped before its first picture, a recording keeps no movie: judged by what it holds.
    ASSERT_TRUE(testsupport::waitUntil([&] { return readableFrames(root / "Recording") >= 25; },
                                       90s, 200ms))
        << said();
    run->signal(SIGUSR2);
    if (row.stops) {
      ASSERT_TRUE(waitForJournal("Program recording stopped")) << said();
      ASSERT_TRUE(
          waitForJournal("Stop the show confirmed: stopped the recording; External stays on"))
          << journal();
      EXPECT_THAT(said(), HasSubstr(first));
      EXPECT_THAT(said(), HasSubstr("Answered (--answer confirm): Stop the Show"));
      EXPECT_THAT(said(), HasSubstr(second));
    } else {
      ASSERT_TRUE(waitForJournal("Stop the show cancelled: the show keeps running")) << said();
      EXPECT_THAT(said(), HasSubstr(first));
      EXPECT_THAT(said(), HasSubstr("Answered (--answer cancel): Keep the Show Running"));
      EXPECT_THAT(said(), Not(HasSubstr(second)));
      EXPECT_THAT(journal(), Not(HasSubstr("Program recording stopped")));
    }
    EXPECT_THAT(journal(), HasSubstr("Stop the show asked for, with the recording on air"));
    run->signal(SIGTERM);
    ASSERT_EQ(run->waitFor(30s), 0) << said();
    const std::vector<fs::path> recorded = movies(root / "Recording");
    ASSERT_EQ(recorded.size(), 1u) << said();
    EXPECT_EQ(testsupport::commandOutput("ffmpeg -v error -i '" + recorded[0].string() +
                                         "' -f null - 2>&1"),
              "");
  }
}

TEST_F(RunOutputs, StopTheShowWithNothingOnAirSaysSo) {
  const auto run = start(smallShow(), {"--answer", "confirm"});
  ASSERT_TRUE(waitForJournal("Show opened")) << said();
  run->signal(SIGUSR2);
  ASSERT_TRUE(waitForJournal("Stop the show asked for: nothing was on air")) << said();
  EXPECT_TRUE(
      waitForSaid("Told: Nothing is on air. Nothing is streaming, recording or sending "
                  "NDI, and Plenavo is not running."))
      << said();
  EXPECT_THAT(said(), Not(HasSubstr("Asked:")));
  run->signal(SIGTERM);
  EXPECT_EQ(run->waitFor(30s), 0) << said();
}

TEST_F(RunOutputs, AShowSavedWithNDIOnRestoresItAndStopTheShowForgetsIt) {
  Show show = smallShow();
  show.outputs.isNDIOn = true;
  const auto run = start(show, {});
  ASSERT_TRUE(waitForJournal("NDI output on again, as the Show was saved")) << said();
  run->signal(SIGUSR2);
  ASSERT_TRUE(waitForJournal("Stop the show: NDI will not come back at the next opening"))
      << journal();
  run->signal(SIGTERM);
  EXPECT_EQ(run->waitFor(30s), 0) << said();
}

TEST_F(RunOutputs, StopTheShowEndsTheStreamAtItsReceiver) {
  if (!haveFFmpeg()) GTEST_SKIP() << "ffmpeg is the receiver";
  const int port = testsupport::freePort();
  PeerProcess receiver({"timeout", "90", "ffmpeg", "-v", "error", "-listen", "1", "-i",
                        "rtmp://127.0.0.1:" + std::to_string(port) + "/live/key", "-c", "copy",
                        "-y", (root / "main.flv").string()},
                       root / "receiver.log");
  ASSERT_TRUE(testsupport::waitForTCPListener(port));
  Show show = smallShow();
  StreamDestination main;
  main.id = id(1);
  main.name = "Main";
  main.transport = StreamDestinationProtocol::rtmp;
  main.serverURL = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
  main.streamKey = "key";
  show.outputs.stream.video = OutputVideoEncodingSettings{std::nullopt, std::nullopt, 1000, 1.0};
  show.outputs.stream.destinations = {main};
  const auto run = start(show, {"--stream", "--answer", "confirm"});
  ASSERT_TRUE(waitForSaid("stream status: Streaming")) << said();
  run->signal(SIGUSR2);
  // The receiver sees the stream end while the show goes on.
  ASSERT_EQ(receiver.waitFor(30s), 0) << testsupport::readText(root / "receiver.log");
  ASSERT_TRUE(waitForJournal("Stop the show confirmed: stopped streaming; External stays on"))
      << journal();
  EXPECT_THAT(journal(), HasSubstr("Streaming stopped"));
  EXPECT_EQ(run->waitFor(0ms), std::nullopt) << "the show still runs";
  run->signal(SIGTERM);
  EXPECT_EQ(run->waitFor(30s), 0) << said();
  EXPECT_EQ(testsupport::commandOutput("ffmpeg -v error -i '" + (root / "main.flv").string() +
                                       "' -f null - 2>&1"),
            "");
}

}  // namespace
}  // namespace run_outputs_test
}  // namespace vorlantic
