// The acceptance show on air: media and image inputs switched by the automatic director,
// recorded and streamed at once to an FFmpeg SRT receiver and an FFmpeg RTMP receiver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outputs/tests/peers.h"
#include "platform/testing/test_paths.h"
#include "platform/testing/wait_until.h"
#include "platform/tests/test_support.h"
#include "tools/tests/lip_sync.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic {
namespace acceptance_show_test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::PeerProcess;
namespace fs = std::filesystem;

constexpr const char* streamKey = "acceptance-key";

std::string probe(const fs::path& file, const std::string& what) {
  return testsupport::commandOutput("ffprobe -v error " + what +
                                    " -of default=noprint_wrappers=1 '" + file.string() + "'");
}

double probedNumber(const std::string& text, const std::string& key) {
  const auto at = text.find(key + "=");
  return at == std::string::npos ? 0.0 : std::strtod(text.c_str() + at + key.size() + 1, nullptr);
}

// Sound lands with its picture: the median flash is within two Program frames (30/s) of
// its beep. A switch can put a single flash a little further off.
void expectInSync(const fs::path& file) {
  SCOPED_TRACE(file.filename().string());
  std::vector<double> offsets = tool_testing::soundAgainstPicture(file);
  ASSERT_FALSE(offsets.empty()) << "no flash with its beep";
  std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
  EXPECT_NEAR(offsets[offsets.size() / 2], 0.0, 2.0 / 30);
}

// The picture and sound of one file that arrived or was written, about `seconds` long:
// a busy machine loses pictures, not the run's length.
void expectTracks(const fs::path& file, const std::string& soundCodec, double seconds) {
  SCOPED_TRACE(file.filename().string());
  ASSERT_TRUE(fs::exists(file));
  const std::string video =
      probe(file, "-select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate");
  EXPECT_THAT(video, HasSubstr("codec_name=h264\nwidth=1280\nheight=720\nr_frame_rate=30/1"));
  const std::string sound =
      probe(file, "-select_streams a:0 -show_entries stream=codec_name,sample_rate,channels");
  EXPECT_THAT(sound, HasSubstr("codec_name=" + soundCodec + "\n"));
  EXPECT_THAT(sound, HasSubstr("sample_rate=48000\nchannels=2"));
  const double duration = probedNumber(probe(file, "-show_entries format=duration"), "duration");
  EXPECT_GT(duration, seconds * 0.75);
  EXPECT_LT(duration, seconds * 1.2 + 2);
  // Each track decodes without an error, to its end.
  for (const char* track : {"v:0", "a:0"})
    EXPECT_EQ(testsupport::commandOutput("ffmpeg -nostdin -v error -i '" + file.string() +
                                         "' -map 0:" + track + " -f null - 2>&1"),
              "")
        << track;
}

// How many of the movie's sampled pictures are mostly red, and mostly blue (the two
// still inputs), read from their average chroma.
std::pair<int, int> redAndBluePictures(const fs::path& movie) {
  const std::string text =
      testsupport::commandOutput("ffmpeg -nostdin -v error -i '" + movie.string() +
                                 "' -an -vf 'fps=2,signalstats,metadata=print:file=-' -f null -");
  int red = 0, blue = 0;
  double u = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("lavfi.signalstats.UAVG=", 0) == 0) u = std::atof(line.c_str() + 23);
    if (line.rfind("lavfi.signalstats.VAVG=", 0) == 0) {
      const double v = std::atof(line.c_str() + 23);
      if (v > 180 && u < 125) ++red;
      if (u > 170 && v < 125) ++blue;
    }
  }
  return {red, blue};
}

// How many fragments the movie holds so far (a fragment's "moof" box begins each).
int fragmentCount(const fs::path& movie) {
  const std::string bytes = testsupport::readText(movie);
  int count = 0;
  for (auto at = bytes.find("moof"); at != std::string::npos; at = bytes.find("moof", at + 4))
    ++count;
  return count;
}

// The time of the last packet of one track, as ffprobe reads the file.
double lastPacketTime(const fs::path& file, const std::string& track) {
  const std::string text = testsupport::commandOutput(
      "ffprobe -v error -select_streams " + track + " -show_entries packet=pts_time -of csv=p=0 '" +
      file.string() + "'");
  double last = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) last = std::max(last, std::strtod(line.c_str(), nullptr));
  return last;
}

class AcceptanceShow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::programExists("ffmpeg") || !testsupport::programExists("ffprobe"))
      GTEST_SKIP() << "ffmpeg makes the media and receives the streams";
  }

  std::vector<std::string> environment() const {
    return {"XDG_STATE_HOME=" + (root / "state").string(),
            "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_CONFIG_HOME=" + (root / "config").string(),
            "NDI_CONFIG_DIR=" + root.string(),
            "HOME=" + (root / "home").string(),
            "TZ=UTC"};
  }

  // The 720p30 show beside its media, its destinations on the receivers' ports.
  std::string prepareShow(int srtPort, int rtmpPort) {
    const fs::path fixtures = testsupport::testFixtures("tools");
    const std::string script = (fixtures / "make-acceptance-media.sh").string();
    EXPECT_EQ(std::system(("timeout 120 sh '" + script + "' '" + (root / "media").string() +
                           "' 1280 720 30 10")
                              .c_str()),
              0);
    nlohmann::json file = nlohmann::json::parse(
        testsupport::readText((fixtures / "acceptance-720p30.vorlantic").string()));
    for (auto& destination : file["show"]["outputs"]["stream"]["destinations"])
      destination["serverURL"] = destination["transport"] == "srt"
                                     ? "srt://127.0.0.1:" + std::to_string(srtPort)
                                     : "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live";
    const fs::path path = root / "acceptance.vorlantic";
    std::ofstream(path, std::ios::binary) << file.dump(2);
    return path.string();
  }

  std::string journal() const { return testsupport::readText((logs / "journal.log").string()); }

  // The two receivers of the show's streams, each copying what arrives into its file.
  void startReceivers(int srtPort, int rtmpPort) {
    srtReceiver = std::make_unique<PeerProcess>(
        std::vector<std::string>{"timeout", "90", "ffmpeg", "-nostdin", "-v", "error", "-i",
                                 "srt://127.0.0.1:" + std::to_string(srtPort) + "?mode=listener",
                                 "-c", "copy", "-f", "mpegts", "-y", srtFile.string()},
        root / "srt.log");
    rtmpReceiver = std::make_unique<PeerProcess>(
        std::vector<std::string>{
            "timeout", "90", "ffmpeg", "-nostdin", "-v", "error", "-listen", "1", "-i",
            "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live/" + streamKey, "-c", "copy",
            "-y", rtmpFile.string()},
        root / "rtmp.log");
    EXPECT_TRUE(testsupport::waitForTCPListener(rtmpPort));
  }

  // The show with its media and both receivers, ready to run.
  std::string prepareShowOnAir() {
    const int srtPort = testsupport::freePort();
    const int rtmpPort = testsupport::freePort();
    std::string show = prepareShow(srtPort, rtmpPort);
    startReceivers(srtPort, rtmpPort);
    return show;
  }

  // The receivers end as the streams do.
  void expectReceiversEnded() {
    EXPECT_TRUE(srtReceiver->waitFor(30s).has_value()) << testsupport::readText(root / "srt.log");
    EXPECT_TRUE(rtmpReceiver->waitFor(30s).has_value()) << testsupport::readText(root / "rtmp.log");
  }

  std::vector<fs::path> movies() const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root / "Recording", error))
      if (entry.path().extension() == ".mov") found.push_back(entry.path());
    return found;
  }

  std::vector<std::string> runArguments(const std::string& show, int seconds) const {
    return {"run", show, "--for", std::to_string(seconds), "--record", "--stream"};
  }

  // Waits (generously, for a busy machine) until the program streams to both receivers
  // and its movie holds `seconds` whole seconds of fragments. The movie's first second is
  // written in four quarters, each later fragment is a second.
  bool onAirWithSeconds(const tool_testing::RunningProgram& run, int seconds) const {
    const int fragments = seconds + 3;
    return testsupport::waitUntil(
        [&] {
          const auto found = movies();
          return run.errorText().find("stream status: Streaming to 2") != std::string::npos &&
                 found.size() == 1 && fragmentCount(found[0]) >= fragments;
        },
        90s, 200ms);
  }

  const testsupport::TemporaryFolder folder;
  const fs::path root = folder.path();
  const fs::path logs = root / "state" / "Vorlantic" / "Logs";
  const fs::path srtFile = root / "srt.ts";
  const fs::path rtmpFile = root / "rtmp.flv";
  std::unique_ptr<PeerProcess> srtReceiver;
  std::unique_ptr<PeerProcess> rtmpReceiver;
};

TEST_F(AcceptanceShow, GoesOnAirRecordedAndStreamedToBothReceiversAsTheDirectorSwitches) {
  const std::string show = prepareShowOnAir();
  const auto outcome =
      tool_testing::runProgram(testsupport::builtProgram(), runArguments(show, 20),
                               {.workingFolder = root, .environment = environment()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("stream status: Streaming to 2"));
  EXPECT_THAT(outcome.err, HasSubstr("recording status: Recording to "));
  EXPECT_THAT(outcome.err, HasSubstr("The automatic director is running."));
  EXPECT_THAT(outcome.err, Not(HasSubstr(streamKey)));
  EXPECT_THAT(outcome.out, Not(HasSubstr(streamKey)));

  expectReceiversEnded();
  expectTracks(srtFile, "aac", 20);
  expectTracks(rtmpFile, "aac", 20);

  const auto movies = this->movies();
  ASSERT_EQ(movies.size(), 1u);
  expectTracks(movies[0], "pcm_s24le", 20);
  EXPECT_THAT(probe(movies[0], "-select_streams a:0 -show_entries stream=bits_per_raw_sample"),
              HasSubstr("bits_per_raw_sample=24"));
  expectInSync(movies[0]);

  // The director took several inputs to Program, and the movie shows both stills.
  const std::string text = journal();
  std::size_t switches = 0;
  for (auto at = text.find("Program: "); at != std::string::npos;
       at = text.find("Program: ", at + 1))
    ++switches;
  EXPECT_GE(switches, 3u) << text;
  const auto [red, blue] = redAndBluePictures(movies[0]);
  EXPECT_GT(red, 0);
  EXPECT_GT(blue, 0);

  EXPECT_THAT(text, HasSubstr("Show opened: Acceptance 720p30"));
  EXPECT_THAT(text, HasSubstr("Auto Director on"));
  EXPECT_THAT(text, HasSubstr("Streaming started: "));
  EXPECT_THAT(text, HasSubstr("Program recording started: " + movies[0].filename().string()));
  EXPECT_THAT(text, HasSubstr("Streaming stopped"));
  EXPECT_THAT(text, HasSubstr("Program recording stopped: " + movies[0].filename().string()));
  EXPECT_THAT(text, Not(HasSubstr(streamKey)));
}

// SIGTERM in the middle of the run ends it as the clock would: both outputs finish
// before the program exits, so the receivers' files and the movie are whole.
TEST_F(AcceptanceShow, ATerminationSignalInTheMiddleFinishesBothOutputsBeforeTheProgramExits) {
  const std::string show = prepareShowOnAir();
  tool_testing::RunningProgram run(testsupport::builtProgram(), runArguments(show, 120),
                                   {.workingFolder = root, .environment = environment()});
  ASSERT_TRUE(onAirWithSeconds(run, 5)) << run.errorText();
  const auto signalled = std::chrono::steady_clock::now();
  run.signal(SIGTERM);
  const auto outcome = run.finish(60s);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // Within the host's limit for finishing the outputs, with room for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 30s);

  expectReceiversEnded();
  const auto movies = this->movies();
  ASSERT_EQ(movies.size(), 1u);
  // Five seconds of fragments were written before the signal.
  const double recorded = lastPacketTime(movies[0], "v:0");
  EXPECT_GT(recorded, 4.5);
  expectTracks(movies[0], "pcm_s24le", recorded);
  expectTracks(srtFile, "aac", recorded);
  expectTracks(rtmpFile, "aac", recorded);

  const std::string text = journal();
  EXPECT_THAT(text, HasSubstr("Streaming stopped"));
  EXPECT_THAT(text, HasSubstr("Program recording stopped: " + movies[0].filename().string()));
  EXPECT_THAT(text, Not(HasSubstr("did not exit cleanly")));
}

// SIGKILL gives nothing a chance to finish: the movie still opens and both its tracks
// decode to its last fragment, and the next start reports the unclean end.
TEST_F(AcceptanceShow, AKillInTheMiddleLeavesAPlayableMovieAndTheNextStartReportsIt) {
  const std::string show = prepareShowOnAir();
  tool_testing::RunningProgram run(testsupport::builtProgram(), runArguments(show, 120),
                                   {.workingFolder = root, .environment = environment()});
  ASSERT_TRUE(onAirWithSeconds(run, 5)) << run.errorText();
  const pid_t killed = run.pid();
  run.signal(SIGKILL);
  EXPECT_EQ(run.finish(30s).status, -1);

  const auto movies = this->movies();
  ASSERT_EQ(movies.size(), 1u);
  const std::string format = probe(movies[0], "-show_entries format=format_name");
  EXPECT_THAT(format, HasSubstr("mov")) << "ffprobe opens it";
  for (const char* track : {"v:0", "a:0"})
    EXPECT_EQ(testsupport::commandOutput("ffmpeg -nostdin -v error -i '" + movies[0].string() +
                                         "' -map 0:" + track + " -f null - 2>&1"),
              "")
        << track;
  // Both tracks reach the last fragment: at least the five seconds seen before the kill, and
  // the one ends within a fragment of the other.
  const double picture = lastPacketTime(movies[0], "v:0");
  const double sound = lastPacketTime(movies[0], "a:0");
  EXPECT_GT(picture, 3.9);
  EXPECT_GT(sound, 3.9);
  EXPECT_NEAR(picture, sound, 1.1);

  // The next start, briefly and without outputs, finds the run marker left behind.
  const auto again =
      tool_testing::runProgram(testsupport::builtProgram(), {"run", show, "--for", "1"},
                               {.workingFolder = root, .environment = environment()});
  EXPECT_EQ(again.status, 0) << again.err;
  const std::string text = journal();
  const auto reported = text.find("Previous session (pid " + std::to_string(killed) + ", started ");
  ASSERT_NE(reported, std::string::npos) << text;
  EXPECT_THAT(text.substr(reported), HasSubstr("did not exit cleanly; its journal was journal"));
  // Reported as the new run opens its show.
  EXPECT_NE(text.find("Show opened: Acceptance 720p30", reported), std::string::npos);
}

}  // namespace
}  // namespace acceptance_show_test
}  // namespace vorlantic
