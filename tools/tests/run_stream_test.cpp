// `vorlantic run SHOW --stream` against FFmpeg receivers on loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "model/tests/numbered_values.h"
#include "outputs/tests/keyframe_spacing.h"
#include "outputs/tests/peers.h"
#include "platform/testing/test_paths.h"
#include "platform/testing/wait_until.h"
#include "platform/tests/test_support.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic {
namespace run_stream_test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::id;
using testsupport::PeerProcess;
namespace fs = std::filesystem;

std::string probe(const fs::path& file, const std::string& what) {
  return testsupport::commandOutput("ffprobe -v error " + what +
                                    " -of default=noprint_wrappers=1 '" + file.string() + "'");
}

struct Packet {
  double time = 0;
  bool isKeyframe = false;
};

std::vector<Packet> videoPackets(const fs::path& file) {
  const std::string text = testsupport::commandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -of csv=p=0 '" +
      file.string() + "'");
  std::vector<Packet> packets;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto comma = line.find(',');
    if (comma == std::string::npos) continue;
    packets.push_back(
        {std::atof(line.substr(0, comma).c_str()), line.find('K', comma) != std::string::npos});
  }
  return packets;
}

// `connections`: the destinations that share the file's encoder, each asking for a keyframe
// as it connects. The show runs at 25 fps.
void expectReceived(const fs::path& file, int width, int height, double keyframeSeconds,
                    int connections, double seconds) {
  SCOPED_TRACE(file.filename().string());
  const std::string video =
      probe(file, "-select_streams v:0 -show_entries stream=codec_name,width,height");
  EXPECT_THAT(video, HasSubstr("codec_name=h264"));
  EXPECT_THAT(video, HasSubstr("width=" + std::to_string(width)));
  EXPECT_THAT(video, HasSubstr("height=" + std::to_string(height)));
  const std::string sound = probe(
      file, "-select_streams a:0 -show_entries stream=codec_name,profile,sample_rate,channels");
  EXPECT_THAT(sound, HasSubstr("codec_name=aac"));
  EXPECT_THAT(sound, HasSubstr("profile=LC"));
  EXPECT_THAT(sound, HasSubstr("sample_rate=48000"));
  EXPECT_THAT(sound, HasSubstr("channels=2"));
  const auto packets = videoPackets(file);
  ASSERT_GT(packets.size(), 20u);
  std::vector<bool> keyframes;
  for (const auto& packet : packets) keyframes.push_back(packet.isKeyframe);
  testsupport::expectKeyframeEvery(keyframes, static_cast<int>(std::lround(keyframeSeconds * 25)),
                                   connections);
  EXPECT_NEAR(packets.back().time - packets.front().time, seconds, 2.0);
  EXPECT_EQ(testsupport::commandOutput("ffmpeg -v error -i '" + file.string() + "' -f null - 2>&1"),
            "");
}

class RunStream : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::programExists("ffmpeg") || !testsupport::programExists("ffprobe"))
      GTEST_SKIP() << "ffmpeg and ffprobe are the receivers";
  }

  std::vector<std::string> environment() const {
    return {"XDG_STATE_HOME=" + (root / "state").string(),
            "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_CONFIG_HOME=" + (root / "config").string(), "NDI_CONFIG_DIR=" + root.string(),
            "TZ=UTC"};
  }
  std::string save(const Show& show) {
    const fs::path path = root / "show.vorlantic";
    std::ofstream(path, std::ios::binary) << ShowFileCodec::encode(show, root);
    return path.string();
  }
  std::string journal() const { return testsupport::readText((logs / "journal.log").string()); }

  static Show streamingShow() {
    Show show = Show::new_(id(250));
    show.name = "Evening news";
    show.video.width = 640;
    show.video.height = 360;
    show.video.frameRate = FrameRate{25, 1};
    auto& stream = show.outputs.stream;
    stream.video = OutputVideoEncodingSettings{std::nullopt, std::nullopt, 1000, 1.0};
    stream.audio.bitrateKilobitsPerSecond = 128;
    return show;
  }
  static StreamDestination destination(int number, const std::string& name,
                                       StreamDestinationProtocol transport, int port) {
    StreamDestination made;
    made.id = id(number);
    made.name = name;
    made.transport = transport;
    made.serverURL =
        (transport == StreamDestinationProtocol::rtmp ? "rtmp://127.0.0.1:" : "srt://127.0.0.1:") +
        std::to_string(port) + (transport == StreamDestinationProtocol::rtmp ? "/live" : "");
    made.streamKey = transport == StreamDestinationProtocol::rtmp ? "key" : "";
    made.srtLatencyMilliseconds = 120;
    return made;
  }
  static std::vector<std::string> rtmpReceiver(int port, const fs::path& file) {
    return {"timeout",    "90",    "ffmpeg",
            "-v",         "error", "-listen",
            "1",          "-i",    "rtmp://127.0.0.1:" + std::to_string(port) + "/live/key",
            "-c",         "copy",  "-y",
            file.string()};
  }
  static std::vector<std::string> srtReceiver(int port, const fs::path& file) {
    return {"timeout",
            "90",
            "ffmpeg",
            "-v",
            "error",
            "-i",
            "srt://127.0.0.1:" + std::to_string(port) + "?mode=listener",
            "-c",
            "copy",
            "-f",
            "mpegts",
            "-y",
            file.string()};
  }

  const testsupport::TemporaryFolder folder;
  const fs::path root = folder.path();
  const fs::path logs = root / "state" / "Vorlantic" / "Logs";
};

TEST_F(RunStream, AShowWithoutInputsStreamsBlackAndSilenceToEveryDestination) {
  const int mainPort = testsupport::freePort();
  const int backupPort = testsupport::freePort();
  const int phonePort = testsupport::freePort();
  PeerProcess mainReceiver(rtmpReceiver(mainPort, root / "main.flv"), root / "m.log");
  PeerProcess backupReceiver(srtReceiver(backupPort, root / "backup.ts"), root / "b.log");
  PeerProcess phoneReceiver(rtmpReceiver(phonePort, root / "phone.flv"), root / "p.log");
  ASSERT_TRUE(testsupport::waitForTCPListener(mainPort));
  ASSERT_TRUE(testsupport::waitForTCPListener(phonePort));
  Show show = streamingShow();
  auto phone = destination(3, "Phone", StreamDestinationProtocol::rtmp, phonePort);
  phone.encoding = StreamDestinationEncoding{
      OutputVideoEncodingSettings{360, 640, 700, 2.0}, StreamVideoCodecSetting::h264,
      OutputAudioEncodingSettings{96}, StreamPicture::portraitFitted};
  show.outputs.stream.destinations = {
      destination(1, "Main", StreamDestinationProtocol::rtmp, mainPort),
      destination(2, "Backup", StreamDestinationProtocol::srt, backupPort), phone};

  const auto outcome = tool_testing::runProgram(
      testsupport::builtProgram(), {"run", save(show), "--for", "10", "--stream"},
      {.workingFolder = root, .environment = environment()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const auto starting = outcome.err.find("stream status: Starting…");
  const auto connecting = outcome.err.find("stream status: Connecting to 3…");
  const auto streaming = outcome.err.find("stream status: Streaming to 3");
  EXPECT_NE(starting, std::string::npos) << outcome.err;
  EXPECT_LT(starting, connecting) << outcome.err;
  EXPECT_LT(connecting, streaming) << outcome.err;
  EXPECT_NE(streaming, std::string::npos) << outcome.err;
  EXPECT_THAT(outcome.err, Not(HasSubstr("key")));

  ASSERT_EQ(mainReceiver.waitFor(20s), 0) << testsupport::readText(root / "m.log");
  ASSERT_EQ(backupReceiver.waitFor(20s), 0) << testsupport::readText(root / "b.log");
  ASSERT_EQ(phoneReceiver.waitFor(20s), 0) << testsupport::readText(root / "p.log");
  expectReceived(root / "main.flv", 640, 360, 1.0, 2, 10.0);
  expectReceived(root / "backup.ts", 640, 360, 1.0, 2, 10.0);
  expectReceived(root / "phone.flv", 360, 640, 2.0, 1, 10.0);
  const std::string text = journal();
  EXPECT_THAT(text, HasSubstr("Streaming started: Main, Backup, Phone (portrait, fitted)"));
  EXPECT_THAT(text, HasSubstr("Streaming stopped"));
}

TEST_F(RunStream, AStreamThatCannotStartEndsTheRunWithStatus2) {
  Show show = streamingShow();
  const auto nothing = tool_testing::runProgram(
      testsupport::builtProgram(), {"run", save(show), "--for", "30", "--stream"},
      {.workingFolder = root, .environment = environment()});
  EXPECT_EQ(nothing.status, 2);
  EXPECT_THAT(nothing.err,
              HasSubstr("Streaming could not start: No stream destination is enabled"));
  EXPECT_THAT(nothing.err, HasSubstr("stream health: No stream destination is enabled"));

  show.outputs.stream.videoCodec = StreamVideoCodecSetting::hevc;
  show.outputs.stream.destinations = {
      destination(1, "Main", StreamDestinationProtocol::rtmp, testsupport::freePort())};
  const auto hevc = tool_testing::runProgram(testsupport::builtProgram(),
                                             {"run", save(show), "--for", "30", "--stream"},
                                             {.workingFolder = root, .environment = environment()});
  EXPECT_EQ(hevc.status, 2);
  EXPECT_THAT(hevc.err, HasSubstr("Streaming could not start: Main cannot receive HEVC over RTMP; "
                                  "use H.264 for it, or send HEVC over SRT"));
  EXPECT_THAT(hevc.err, Not(HasSubstr("reconnecting")));
  EXPECT_FALSE(fs::exists(logs / "journal.running"));
}

TEST_F(RunStream, SIGTERMClosesTheStreamBeforeTheRunEnds) {
  const int port = testsupport::freePort();
  PeerProcess receiver(rtmpReceiver(port, root / "main.flv"), root / "m.log");
  ASSERT_TRUE(testsupport::waitForTCPListener(port));
  Show show = streamingShow();
  show.outputs.stream.destinations = {
      destination(1, "Main", StreamDestinationProtocol::rtmp, port)};
  std::vector<std::string> variables = environment();
  PeerProcess run({testsupport::builtProgram(), "run", save(show), "--stream"}, root / "run.log",
                  variables);
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        return testsupport::readText(root / "run.log").find("stream status: Streaming") !=
               std::string::npos;
      },
      60s, 50ms));
  run.signal(SIGTERM);
  ASSERT_EQ(run.waitFor(20s), 0) << testsupport::readText(root / "run.log");
  EXPECT_THAT(journal(), HasSubstr("Streaming stopped"));
  ASSERT_EQ(receiver.waitFor(20s), 0) << testsupport::readText(root / "m.log");
  EXPECT_EQ(testsupport::commandOutput("ffmpeg -v error -i '" + (root / "main.flv").string() +
                                       "' -f null - 2>&1"),
            "");
}

}  // namespace
}  // namespace run_stream_test
}  // namespace vorlantic
