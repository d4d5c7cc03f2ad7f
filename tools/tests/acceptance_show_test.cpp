// The acceptance show on air: media and image inputs switched by the automatic director,
// recorded and streamed at once to an FFmpeg SRT receiver and an FFmpeg RTMP receiver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
#include <vector>

#include "outputs/tests/peers.h"
#include "platform/testing/test_paths.h"
#include "platform/tests/test_support.h"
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

// The flash clip's beep onsets (first 1 ms above -20 dBFS after half a second below)
// minus its flash times (first picture brighter than mid grey), per flash with a beep
// within half a second, as ffmpeg decodes the file.
std::vector<double> soundAgainstPicture(const fs::path& file) {
  const std::string quoted = "'" + file.string() + "'";
  std::vector<double> flashes;
  {
    std::istringstream lines(testsupport::commandOutput(
        "ffmpeg -nostdin -v error -i " + quoted +
        " -an -vf 'signalstats,metadata=print:file=-' -f null - 2>/dev/null"));
    double t = 0;
    for (std::string line; std::getline(lines, line);) {
      if (const auto at = line.find("pts_time:"); at != std::string::npos)
        t = std::strtod(line.c_str() + at + 9, nullptr);
      if (line.rfind("lavfi.signalstats.YAVG=", 0) == 0 &&
          std::strtod(line.c_str() + 23, nullptr) > 128 &&
          (flashes.empty() || t - flashes.back() > 0.5))
        flashes.push_back(t);
    }
  }
  const double start = probedNumber(
      probe(file, "-select_streams a:0 -show_entries stream=start_time"), "start_time");
  const std::string pcm = testsupport::commandOutput("ffmpeg -nostdin -v error -i " + quoted +
                                                     " -vn -ac 1 -ar 48000 -f s16le - 2>/dev/null");
  std::vector<std::int16_t> samples(pcm.size() / 2);
  std::copy_n(pcm.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
  const double threshold = 32768.0 * std::pow(10.0, -20.0 / 20);
  std::vector<double> beeps;
  std::optional<double> lastLoud;
  for (std::size_t w = 0; w + 48 <= samples.size(); w += 48) {
    int peak = 0;
    for (std::size_t i = w; i < w + 48; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
    if (peak < threshold) continue;
    const double t = start + static_cast<double>(w) / 48000;
    if (!lastLoud || t - *lastLoud > 0.5) beeps.push_back(t);
    lastLoud = t;
  }
  std::vector<double> offsets;
  for (double flash : flashes) {
    double best = 1e9;
    for (double beep : beeps)
      if (std::abs(beep - flash) < std::abs(best)) best = beep - flash;
    if (std::abs(best) < 0.5) offsets.push_back(best);
  }
  return offsets;
}

// Sound lands with its picture: the median flash is within two Program frames (30/s) of
// its beep. A switch can put a single flash a little further off.
void expectInSync(const fs::path& file) {
  SCOPED_TRACE(file.filename().string());
  std::vector<double> offsets = soundAgainstPicture(file);
  ASSERT_FALSE(offsets.empty()) << "no flash with its beep";
  std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
  EXPECT_NEAR(offsets[offsets.size() / 2], 0.0, 2.0 / 30);
}

// The picture and sound of one file that arrived or was written.
void expectTracks(const fs::path& file, const std::string& soundCodec) {
  SCOPED_TRACE(file.filename().string());
  ASSERT_TRUE(fs::exists(file));
  const std::string video =
      probe(file, "-select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate");
  EXPECT_THAT(video, HasSubstr("codec_name=h264\nwidth=1280\nheight=720\nr_frame_rate=30/1"));
  const std::string sound =
      probe(file, "-select_streams a:0 -show_entries stream=codec_name,sample_rate,channels");
  EXPECT_THAT(sound, HasSubstr("codec_name=" + soundCodec + "\n"));
  EXPECT_THAT(sound, HasSubstr("sample_rate=48000\nchannels=2"));
  // About the 20 s of the run: a busy machine loses pictures, not the run's length.
  const double seconds = probedNumber(probe(file, "-show_entries format=duration"), "duration");
  EXPECT_GT(seconds, 15.0);
  EXPECT_LT(seconds, 24.0);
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

  const testsupport::TemporaryFolder folder;
  const fs::path root = folder.path();
  const fs::path logs = root / "state" / "Vorlantic" / "Logs";
};

TEST_F(AcceptanceShow, GoesOnAirRecordedAndStreamedToBothReceiversAsTheDirectorSwitches) {
  const int srtPort = testsupport::freePort();
  const int rtmpPort = testsupport::freePort();
  const std::string show = prepareShow(srtPort, rtmpPort);
  PeerProcess srtReceiver({"timeout", "90", "ffmpeg", "-nostdin", "-v", "error", "-i",
                           "srt://127.0.0.1:" + std::to_string(srtPort) + "?mode=listener", "-c",
                           "copy", "-f", "mpegts", "-y", (root / "srt.ts").string()},
                          root / "srt.log");
  PeerProcess rtmpReceiver(
      {"timeout", "90", "ffmpeg", "-nostdin", "-v", "error", "-listen", "1", "-i",
       "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live/" + streamKey, "-c", "copy", "-y",
       (root / "rtmp.flv").string()},
      root / "rtmp.log");
  ASSERT_TRUE(testsupport::waitForTCPListener(rtmpPort));

  const auto outcome = tool_testing::runProgram(
      testsupport::builtProgram(), {"run", show, "--for", "20", "--record", "--stream"},
      {.workingFolder = root, .environment = environment()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("stream status: Streaming to 2"));
  EXPECT_THAT(outcome.err, HasSubstr("recording status: Recording to "));
  EXPECT_THAT(outcome.err, HasSubstr("The automatic director is running."));
  EXPECT_THAT(outcome.err, Not(HasSubstr(streamKey)));
  EXPECT_THAT(outcome.out, Not(HasSubstr(streamKey)));

  // The receivers end as the streams do.
  ASSERT_TRUE(srtReceiver.waitFor(30s).has_value()) << testsupport::readText(root / "srt.log");
  ASSERT_TRUE(rtmpReceiver.waitFor(30s).has_value()) << testsupport::readText(root / "rtmp.log");
  expectTracks(root / "srt.ts", "aac");
  expectTracks(root / "rtmp.flv", "aac");

  std::vector<fs::path> movies;
  for (const auto& entry : fs::directory_iterator(root / "Recording"))
    if (entry.path().extension() == ".mov") movies.push_back(entry.path());
  ASSERT_EQ(movies.size(), 1u);
  expectTracks(movies[0], "pcm_s24le");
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

}  // namespace
}  // namespace acceptance_show_test
}  // namespace vorlantic
