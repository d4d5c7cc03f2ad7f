// The stream engine against real FFmpeg receivers on loopback.

#include <gtest/gtest.h>

#include "model/journal/show_journal.h"
#include "outputs/program/live_output_registry.h"
#include "outputs/streaming/stream_output_controller.h"
#include "outputs/tests/stream_live_support.h"
#include "platform/main_queue.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;
using testsupport::PeerProcess;
using testsupport::TemporaryFolder;

bool haveFFmpeg() {
  return testsupport::programExists("ffmpeg") && testsupport::programExists("ffprobe");
}

VideoSettings smallCanvas() {
  VideoSettings video;
  video.width = 640;
  video.height = 360;
  video.frameRate = FrameRate{25, 1};
  return video;
}

StreamDestination rtmp(const std::string& name, int port) {
  StreamDestination made;
  made.id = Uuid::random();
  made.name = name;
  made.transport = StreamDestinationProtocol::rtmp;
  made.serverURL = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
  made.streamKey = "key";
  return made;
}

StreamDestination srt(const std::string& name, int port) {
  StreamDestination made;
  made.id = Uuid::random();
  made.name = name;
  made.transport = StreamDestinationProtocol::srt;
  made.serverURL = "srt://127.0.0.1:" + std::to_string(port);
  made.srtLatencyMilliseconds = 120;
  return made;
}

std::vector<std::string> journalTexts() {
  std::vector<std::string> texts;
  for (const auto& line : ShowJournal::shared().buffer().drain().lines) texts.push_back(line.text);
  return texts;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

struct LiveStream : ::testing::Test {
  void SetUp() override {
    if (!haveFFmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are the receivers";
    journalTexts();
    subscription = controller->statusTextValue().subscribe(
        MainQueue::shared(), [this](const std::string& text) { statuses.push_back(text); });
  }
  void TearDown() override {
    if (controller->isRunning()) controller->stop();
    tornDown();
    feed.stop();
  }

  bool pumpUntil(const std::function<bool()>& predicate,
                 std::chrono::nanoseconds limit = std::chrono::seconds(30)) {
    return MainQueue::shared().runUntil(predicate, limit);
  }
  bool statusBecomes(const std::string& text) {
    return pumpUntil([&] { return controller->statusText() == text; });
  }
  bool sawStatus(const std::string& prefix) const {
    return std::any_of(statuses.begin(), statuses.end(),
                       [&](const std::string& each) { return each.rfind(prefix, 0) == 0; });
  }
  void start() {
    feed.start();
    controller->toggle(settings, canvas, 48000, videoTap, audioTap);
  }
  bool tornDown() {
    bool done = false;
    controller->whenTornDown([&] { done = true; });
    return pumpUntil([&] { return done; }, 20s);
  }
  StreamDestinationStatus statusOf(const std::string& name) {
    for (const auto& status : controller->runningWorker()->statistics().destinations)
      if (status.name == name) return status;
    return {};
  }

  TemporaryFolder folder;
  VideoSettings canvas = smallCanvas();
  std::shared_ptr<ProgramOutputTap> videoTap = std::make_shared<ProgramOutputTap>();
  std::shared_ptr<ProgramAudioTap> audioTap = std::make_shared<ProgramAudioTap>();
  testsupport::ProgramFeed feed{videoTap, audioTap, canvas};
  std::shared_ptr<LiveOutputRegistry> registry = std::make_shared<LiveOutputRegistry>();
  std::shared_ptr<StreamOutputController> controller =
      std::make_shared<StreamOutputController>(StreamKeyStore{}, registry);
  StreamOutputSettings settings = [] {
    StreamOutputSettings made;
    made.video = OutputVideoEncodingSettings{std::nullopt, std::nullopt, 1200, 1.0};
    made.audio.bitrateKilobitsPerSecond = 128;
    return made;
  }();
  std::vector<std::string> statuses;
  Subscription subscription;
};

// What a received file must be: the codec and size asked for, a keyframe every
// `keyframeSeconds`, AAC LC 48 kHz stereo, a clean decode, and about the time streamed.
void expectReceived(const std::filesystem::path& file, const std::string& codec, int width,
                    int height, double keyframeSeconds, double seconds) {
  SCOPED_TRACE(file.filename().string());
  const std::string video =
      testsupport::probe(file, "-select_streams v:0 -show_entries stream=codec_name,width,height");
  EXPECT_NE(video.find("codec_name=" + codec), std::string::npos) << video;
  EXPECT_NE(video.find("width=" + std::to_string(width)), std::string::npos) << video;
  EXPECT_NE(video.find("height=" + std::to_string(height)), std::string::npos) << video;
  const std::string sound = testsupport::probe(
      file, "-select_streams a:0 -show_entries stream=codec_name,profile,sample_rate,channels");
  EXPECT_NE(sound.find("codec_name=aac"), std::string::npos) << sound;
  EXPECT_NE(sound.find("profile=LC"), std::string::npos) << sound;
  EXPECT_NE(sound.find("sample_rate=48000"), std::string::npos) << sound;
  EXPECT_NE(sound.find("channels=2"), std::string::npos) << sound;
  const auto packets = testsupport::videoPackets(file);
  ASSERT_GT(packets.size(), 20u);
  EXPECT_TRUE(packets.front().isKeyframe) << "starts with a keyframe";
  // Each destination asks for a keyframe as it connects; the spacing is regular after.
  std::vector<double> keyframes;
  for (const auto& packet : packets)
    if (packet.isKeyframe && packet.time > packets.front().time + 1.5)
      keyframes.push_back(packet.time);
  ASSERT_GE(keyframes.size(), 2u);
  for (std::size_t i = 1; i < keyframes.size(); ++i)
    EXPECT_NEAR(keyframes[i] - keyframes[i - 1], keyframeSeconds, 0.05) << "keyframe " << i;
  const double duration = packets.back().time - packets.front().time;
  EXPECT_NEAR(duration, seconds, 1.5);
  EXPECT_EQ(testsupport::decodeErrors(file), "");
}

TEST_F(LiveStream, SharedAndOwnEncodingsReachTheirReceivers) {
  const int mainPort = testsupport::freePort();
  const int backupPort = testsupport::freePort();
  const int phonePort = testsupport::freePort();
  const auto mainFile = folder.path() / "main.flv";
  const auto backupFile = folder.path() / "backup.ts";
  const auto phoneFile = folder.path() / "phone.flv";
  PeerProcess mainReceiver(testsupport::rtmpReceiver(mainPort, mainFile), folder.path() / "m.log");
  PeerProcess backupReceiver(testsupport::srtReceiver(backupPort, backupFile),
                             folder.path() / "b.log");
  PeerProcess phoneReceiver(testsupport::rtmpReceiver(phonePort, phoneFile),
                            folder.path() / "p.log");
  ASSERT_TRUE(testsupport::waitForTCPListener(mainPort));
  ASSERT_TRUE(testsupport::waitForTCPListener(phonePort));
  ASSERT_TRUE(testsupport::waitForUDPListener(backupPort));

  auto phone = rtmp("Phone", phonePort);
  phone.encoding = StreamDestinationEncoding{
      OutputVideoEncodingSettings{360, 640, 800, 2.0}, StreamVideoCodecSetting::h264,
      OutputAudioEncodingSettings{96}, StreamPicture::portraitFitted};
  settings.destinations = {rtmp("Main", mainPort), srt("Backup", backupPort), phone};
  const auto began = std::chrono::steady_clock::now();
  start();
  EXPECT_TRUE(controller->isStarting());
  ASSERT_TRUE(statusBecomes("Streaming to 3")) << controller->statusText();
  EXPECT_EQ(registry->count(), 1u);
  EXPECT_EQ(registry->interruptionWarning("quit")->detail,
            "Streaming to 3 destinations\n\nEveryone watching will be disconnected.");
  EXPECT_EQ(controller->runningGroups().size(), 2u);
  MainQueue::shared().runFor(5s);
  EXPECT_EQ(controller->health(), StreamOutputHealth(StreamOutputHealth::Live{}));
  EXPECT_GT(controller->runtime().elapsed, 3.0);
  EXPECT_GT(controller->runtime().measuredKilobitsPerSecond, 0);
  const double streamed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  controller->stop();
  EXPECT_EQ(controller->statusText(), "Not streaming");
  ASSERT_TRUE(tornDown());
  EXPECT_EQ(registry->count(), 0u);
  ASSERT_EQ(mainReceiver.waitFor(15s), 0) << testsupport::readText(folder.path() / "m.log");
  ASSERT_EQ(backupReceiver.waitFor(15s), 0) << testsupport::readText(folder.path() / "b.log");
  ASSERT_EQ(phoneReceiver.waitFor(15s), 0) << testsupport::readText(folder.path() / "p.log");

  expectReceived(mainFile, "h264", 640, 360, 1.0, streamed);
  expectReceived(backupFile, "h264", 640, 360, 1.0, streamed);
  expectReceived(phoneFile, "h264", 360, 640, 2.0, streamed);

  const auto first = std::find(statuses.begin(), statuses.end(), "Starting…");
  ASSERT_NE(first, statuses.end());
  const auto connecting = std::find(first, statuses.end(), "Connecting to 3…");
  ASSERT_NE(connecting, statuses.end());
  EXPECT_NE(std::find(connecting, statuses.end(), "Streaming to 3"), statuses.end());
  const auto journal = journalTexts();
  EXPECT_TRUE(contains(journal, "Streaming started: Main, Backup, Phone (portrait, fitted)"));
  EXPECT_TRUE(contains(journal, "Streaming stopped"));
}

TEST_F(LiveStream, HEVCGoesOverSRTAndIsRefusedForRTMP) {
  settings.videoCodec = StreamVideoCodecSetting::hevc;
  settings.destinations = {rtmp("Main", testsupport::freePort())};
  start();
  EXPECT_EQ(controller->statusText(),
            "Main cannot receive HEVC over RTMP; use H.264 for it, or send HEVC over SRT");
  EXPECT_FALSE(controller->isStarting());
  EXPECT_EQ(videoTap->attachedQueueCount(), 0);

  const int port = testsupport::freePort();
  const auto file = folder.path() / "hevc.ts";
  PeerProcess receiver(testsupport::srtReceiver(port, file), folder.path() / "r.log");
  ASSERT_TRUE(testsupport::waitForUDPListener(port));
  settings.destinations = {srt("Backup", port)};
  controller->toggle(settings, canvas, 48000, videoTap, audioTap);
  ASSERT_TRUE(statusBecomes("Streaming")) << controller->statusText();
  MainQueue::shared().runFor(3s);
  controller->toggle(settings, canvas, 48000, videoTap, audioTap);  // a running stream stops
  ASSERT_TRUE(tornDown());
  ASSERT_EQ(receiver.waitFor(15s), 0) << testsupport::readText(folder.path() / "r.log");
  const std::string video =
      testsupport::probe(file, "-select_streams v:0 -show_entries stream=codec_name,profile");
  EXPECT_NE(video.find("codec_name=hevc"), std::string::npos) << video;
  EXPECT_NE(video.find("profile=Main"), std::string::npos) << video;
  EXPECT_EQ(testsupport::decodeErrors(file), "");
  EXPECT_FALSE(sawStatus("Reconnecting"));
  EXPECT_TRUE(contains(journalTexts(), "Streaming started: Backup (HEVC)"));
}

TEST_F(LiveStream, AReceiverThatComesBackGetsTheStreamAgainFromAKeyframe) {
  const int flakyPort = testsupport::freePort();
  const int steadyPort = testsupport::freePort();
  auto flaky = std::make_unique<PeerProcess>(
      testsupport::rtmpReceiver(flakyPort, folder.path() / "first.flv"), folder.path() / "f.log");
  PeerProcess steady(testsupport::srtReceiver(steadyPort, folder.path() / "steady.ts"),
                     folder.path() / "s.log");
  ASSERT_TRUE(testsupport::waitForTCPListener(flakyPort));
  ASSERT_TRUE(testsupport::waitForUDPListener(steadyPort));
  settings.destinations = {rtmp("Flaky", flakyPort), srt("Steady", steadyPort)};
  start();
  ASSERT_TRUE(statusBecomes("Streaming to 2")) << controller->statusText();
  MainQueue::shared().runFor(1s);

  flaky.reset();  // the receiver goes away
  ASSERT_TRUE(pumpUntil([&] {
    return controller->statusText().rfind("Flaky reconnecting", 0) == 0;
  })) << controller->statusText();
  const auto second = folder.path() / "second.flv";
  PeerProcess again(testsupport::rtmpReceiver(flakyPort, second), folder.path() / "a.log");
  ASSERT_TRUE(testsupport::waitForTCPListener(flakyPort));
  ASSERT_TRUE(statusBecomes("Streaming to 2")) << controller->statusText();
  EXPECT_EQ(statusOf("Steady").reconnectCount, 0u);
  EXPECT_GE(statusOf("Flaky").reconnectCount, 1u);
  MainQueue::shared().runFor(2s);
  controller->stop();
  ASSERT_TRUE(tornDown());
  ASSERT_EQ(again.waitFor(15s), 0) << testsupport::readText(folder.path() / "a.log");
  ASSERT_EQ(steady.waitFor(15s), 0);
  const auto packets = testsupport::videoPackets(second);
  ASSERT_FALSE(packets.empty());
  EXPECT_TRUE(packets.front().isKeyframe);
  EXPECT_EQ(testsupport::decodeErrors(second), "");
  // The steady receiver saw one unbroken stream once it had its first keyframe.
  const auto steadyPackets = testsupport::videoPackets(folder.path() / "steady.ts");
  ASSERT_GT(steadyPackets.size(), 50u);
  std::size_t settled = 1;
  while (settled < steadyPackets.size() && !steadyPackets[settled].isKeyframe) ++settled;
  for (std::size_t i = settled + 1; i < steadyPackets.size(); ++i)
    EXPECT_LT(steadyPackets[i].time - steadyPackets[i - 1].time, 0.2)
        << "packet " << i << " at " << steadyPackets[i].time << " of " << steadyPackets.back().time;
}

}  // namespace
}  // namespace vorlantic
