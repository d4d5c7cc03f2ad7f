// The stream engine against real FFmpeg receivers on loopback.

#include <gtest/gtest.h>
#include <algorithm>

#include "model/journal/show_journal.h"
#include "outputs/program/live_output_registry.h"
#include "outputs/streaming/stream_output_controller.h"
#include "outputs/tests/keyframe_spacing.h"
#include "outputs/tests/stream_live_support.h"
#include "platform/host_clock.h"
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
// `keyframeSeconds` of 25 fps frames from an encoder that `connections` destinations share,
// AAC LC 48 kHz stereo, a clean decode, and about the time its destination was live for
// (`live`), never more than was streamed (`seconds`).
void expectReceived(const std::filesystem::path& file, const std::string& codec, int width,
                    int height, double keyframeSeconds, int connections, double live,
                    double seconds) {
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
  std::vector<bool> keyframes;
  for (const auto& packet : packets) keyframes.push_back(packet.isKeyframe);
  testsupport::expectKeyframeEvery(keyframes, static_cast<int>(std::lround(keyframeSeconds * 25)),
                                   connections);
  // A destination that a busy machine connects late receives less than was streamed, but
  // about what it was live for: its first seconds may go to the receiver's start.
  const double duration = packets.back().time - packets.front().time;
  EXPECT_GT(duration, live - 2.0);
  EXPECT_LT(duration, seconds + 1.5);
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
  // On air since the worker started; the runtime is refreshed every 0.5 s.
  const double streamed = controller->runtime().elapsed + 0.25;
  const auto liveFor = [&, stopped = hostClockNanoseconds()](const std::string& name) {
    const std::optional<std::uint64_t> since = statusOf(name).liveSinceUptimeNanoseconds;
    return since ? static_cast<double>(stopped - *since) / 1e9 : 0.0;
  };
  const double mainLive = liveFor("Main"), backupLive = liveFor("Backup"),
               phoneLive = liveFor("Phone");
  EXPECT_GT(mainLive, 0);
  EXPECT_GT(backupLive, 0);
  EXPECT_GT(phoneLive, 0);

  controller->stop();
  EXPECT_EQ(controller->statusText(), "Not streaming");
  ASSERT_TRUE(tornDown());
  EXPECT_EQ(registry->count(), 0u);
  ASSERT_EQ(mainReceiver.waitFor(15s), 0) << testsupport::readText(folder.path() / "m.log");
  ASSERT_EQ(backupReceiver.waitFor(15s), 0) << testsupport::readText(folder.path() / "b.log");
  ASSERT_EQ(phoneReceiver.waitFor(15s), 0) << testsupport::readText(folder.path() / "p.log");

  expectReceived(mainFile, "h264", 640, 360, 1.0, 2, mainLive, streamed);
  expectReceived(backupFile, "h264", 640, 360, 1.0, 2, backupLive, streamed);
  expectReceived(phoneFile, "h264", 360, 640, 2.0, 1, phoneLive, streamed);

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
  // A reconnect or a restarted encoder steps by a second or more; a busy machine's missed
  // Program frames leave gaps of a few frames only.
  for (std::size_t i = settled + 1; i < steadyPackets.size(); ++i)
    EXPECT_LT(steadyPackets[i].time - steadyPackets[i - 1].time, 0.5)
        << "packet " << i << " at " << steadyPackets[i].time << " of " << steadyPackets.back().time;
}

TEST_F(LiveStream, ChangesWhileLiveKeepWhatTheyCanAndRebuildWhatTheyMust) {
  const int mainPort = testsupport::freePort();
  const int extraPort = testsupport::freePort();
  PeerProcess mainReceiver(testsupport::loopingReceiver("-listen 1 -i rtmp://127.0.0.1:" +
                                                            std::to_string(mainPort) + "/live/key",
                                                        folder.path(), "main", "flv"),
                           folder.path() / "m.log");
  PeerProcess extraReceiver(
      testsupport::loopingReceiver(
          "-i 'srt://127.0.0.1:" + std::to_string(extraPort) + "?mode=listener'", folder.path(),
          "extra", "mpegts"),
      folder.path() / "e.log");
  ASSERT_TRUE(testsupport::waitForTCPListener(mainPort));
  ASSERT_TRUE(testsupport::waitForUDPListener(extraPort));
  auto extra = srt("Extra", extraPort);
  extra.isEnabled = false;
  settings.video.bitrateKilobitsPerSecond = 3000;
  settings.destinations = {rtmp("Main", mainPort), extra};
  feed.setNoisy(true);
  start();
  ASSERT_TRUE(statusBecomes("Streaming")) << controller->statusText();
  MainQueue::shared().runFor(3s);
  const auto sharedGroup = controller->runningWorker()->groups().at(0);

  // A lower bitrate: the same group, no reconnect, fewer bytes (judged on the received
  // pictures below, by their sizes, which a busy machine's timing does not change).
  settings.video.bitrateKilobitsPerSecond = 400;
  controller->applyWhileRunning(settings);
  controller->updateDestinations(settings);
  MainQueue::shared().runFor(3s);
  EXPECT_EQ(controller->runningWorker()->groups().at(0), sharedGroup);
  EXPECT_EQ(statusOf("Main").reconnectCount, 0u);
  EXPECT_EQ(statusOf("Main").configuredEncoderBitrateKilobits, 400);

  // Enabling a destination that shares the encoding: it joins the running group.
  settings.destinations[1].isEnabled = true;
  controller->applyWhileRunning(settings);
  controller->updateDestinations(settings);
  EXPECT_EQ(registry->interruptionWarning("quit")->detail.rfind("Streaming to 2 destinations", 0),
            0u);
  ASSERT_TRUE(statusBecomes("Streaming to 2")) << controller->statusText();
  EXPECT_EQ(controller->runningWorker()->groups().size(), 1u);
  EXPECT_EQ(controller->runningWorker()->groups().at(0), sharedGroup);
  MainQueue::shared().runFor(2s);

  // A new keyframe interval is a new shape: a new group, through which both reconnect.
  settings.video.keyframeIntervalSeconds = 2.0;
  controller->applyWhileRunning(settings);
  controller->updateDestinations(settings);
  ASSERT_TRUE(pumpUntil([&] {
    const auto groups = controller->runningWorker()->groups();
    return groups.size() == 1 && groups[0] != sharedGroup;
  }));
  EXPECT_TRUE(sharedGroup->isStopped());
  ASSERT_TRUE(pumpUntil([&] {
    return testsupport::receivedFiles(folder.path(), "main").size() == 2 &&
           testsupport::receivedFiles(folder.path(), "extra").size() == 2 &&
           controller->statusText() == "Streaming to 2";
  })) << controller->statusText();
  MainQueue::shared().runFor(1s);

  // An own encoding for Extra, then the shared one again.
  settings.destinations[1].encoding = StreamDestinationEncoding{
      OutputVideoEncodingSettings{360, 640, 600, 1.0}, StreamVideoCodecSetting::h264,
      OutputAudioEncodingSettings{96}, StreamPicture::portraitCropped};
  controller->applyWhileRunning(settings);
  controller->updateDestinations(settings);
  ASSERT_TRUE(pumpUntil([&] { return controller->runningWorker()->groups().size() == 2; }));
  EXPECT_EQ(controller->runningGroups().count(
                StreamEncoderGroupKey::destination(settings.destinations[1].id)),
            1u);
  const auto keptShared = controller->runningWorker()->groups().at(0);
  ASSERT_TRUE(statusBecomes("Streaming to 2")) << controller->statusText();
  MainQueue::shared().runFor(1s);
  settings.destinations[1].encoding.reset();
  controller->applyWhileRunning(settings);
  controller->updateDestinations(settings);
  ASSERT_TRUE(pumpUntil([&] { return controller->runningWorker()->groups().size() == 1; }));
  EXPECT_EQ(controller->runningWorker()->groups().at(0), keptShared);
  EXPECT_EQ(controller->runningGroups().size(), 1u);

  // Two regroupings in a row: only the later one is applied.
  settings.video.keyframeIntervalSeconds = 1.0;
  controller->updateDestinations(settings);
  settings.video.keyframeIntervalSeconds = 3.0;
  controller->updateDestinations(settings);
  ASSERT_TRUE(pumpUntil([&] {
    const auto groups = controller->runningWorker()->groups();
    return groups.size() == 1 && groups[0] != keptShared;
  }));
  MainQueue::shared().runFor(1s);
  EXPECT_EQ(controller->runningWorker()->groups().size(), 1u);
  EXPECT_EQ(controller->runningGroups().at(StreamEncoderGroupKey::shared()).keyframeIntervalSeconds,
            3.0);

  // Disabling everything stops the stream.
  for (auto& destination : settings.destinations) destination.isEnabled = false;
  controller->updateDestinations(settings);
  EXPECT_FALSE(controller->isRunning());
  EXPECT_EQ(controller->statusText(), "No destination is enabled");
  ASSERT_TRUE(tornDown());
  EXPECT_EQ(registry->count(), 0u);

  // The destination enabled while live started with its header and a keyframe, and the
  // stream Main had meanwhile went on without a step.
  const auto extraFiles = testsupport::receivedFiles(folder.path(), "extra");
  ASSERT_GE(extraFiles.size(), 1u);
  const auto joined = testsupport::videoPackets(extraFiles[0]);
  ASSERT_FALSE(joined.empty());
  EXPECT_TRUE(joined.front().isKeyframe);
  EXPECT_EQ(testsupport::decodeErrors(extraFiles[0]), "");
  const auto mainFiles = testsupport::receivedFiles(folder.path(), "main");
  const auto mainPackets = testsupport::videoPackets(mainFiles.at(0));
  std::size_t settled = 1;
  while (settled < mainPackets.size() && !mainPackets[settled].isKeyframe) ++settled;
  for (std::size_t i = settled + 1; i < mainPackets.size(); ++i)
    EXPECT_LT(mainPackets[i].time - mainPackets[i - 1].time, 0.5) << "packet " << i;
  // Main's first connection ran 3 s and more at 3000 kbit/s, then 5 s and more at 400:
  // its first 25 pictures are of the fast part and its last 25 of the slow one, however
  // many pictures a busy machine shed.
  ASSERT_GT(mainPackets.size(), settled + 50);
  const auto medianSize = [&](std::size_t from, std::size_t to) {
    std::vector<std::int64_t> sizes;
    for (std::size_t i = from; i < to; ++i) sizes.push_back(mainPackets[i].size);
    std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
    return static_cast<double>(sizes[sizes.size() / 2]);
  };
  const double fast = medianSize(settled, settled + 25);
  const double slow = medianSize(mainPackets.size() - 25, mainPackets.size());
  EXPECT_LT(slow, fast * 0.5) << fast << " then " << slow << " bytes a picture";
}

// Two destinations of one encoding, the second there from the start or joining while
// the first is live: neither stream may have a hole in its picture, and each has a
// single keyframe at a time (a second request right behind the first would only
// repeat it).
TEST_F(LiveStream, ASecondDestinationLeavesNoHoleInEitherPicture) {
  for (const bool joinsWhileLive : {false, true}) {
    SCOPED_TRACE(joinsWhileLive ? "joins while live" : "there from the start");
    const int mainPort = testsupport::freePort();
    const int extraPort = testsupport::freePort();
    const auto mainFile = folder.path() / (std::to_string(joinsWhileLive) + "main.flv");
    const auto extraFile = folder.path() / (std::to_string(joinsWhileLive) + "extra.ts");
    PeerProcess mainReceiver(testsupport::rtmpReceiver(mainPort, mainFile),
                             folder.path() / "m.log");
    PeerProcess extraReceiver(testsupport::srtReceiver(extraPort, extraFile),
                              folder.path() / "e.log");
    ASSERT_TRUE(testsupport::waitForTCPListener(mainPort));
    ASSERT_TRUE(testsupport::waitForUDPListener(extraPort));
    // Keyframes far apart, so that a regular one cannot end a hole early.
    settings.video.keyframeIntervalSeconds = 4.0;
    settings.destinations = {rtmp("Main", mainPort), srt("Extra", extraPort)};
    settings.destinations[1].isEnabled = !joinsWhileLive;
    start();
    if (joinsWhileLive) {
      ASSERT_TRUE(statusBecomes("Streaming")) << controller->statusText();
      MainQueue::shared().runFor(2s);
      settings.destinations[1].isEnabled = true;
      controller->updateDestinations(settings);
    }
    ASSERT_TRUE(statusBecomes("Streaming to 2")) << controller->statusText();
    MainQueue::shared().runFor(3s);
    controller->stop();
    ASSERT_TRUE(tornDown());
    feed.stop();
    ASSERT_EQ(mainReceiver.waitFor(15s), 0) << testsupport::readText(folder.path() / "m.log");
    ASSERT_EQ(extraReceiver.waitFor(15s), 0) << testsupport::readText(folder.path() / "e.log");

    for (const auto& file : {mainFile, extraFile}) {
      SCOPED_TRACE(file.filename().string());
      const auto packets = testsupport::videoPackets(file);
      ASSERT_GT(packets.size(), 50u);
      EXPECT_TRUE(packets.front().isKeyframe);
      // The frames a busy machine's encoder sheds are no hole; the look-ahead's wait for
      // a second keyframe (0.6 s and more) is.
      for (std::size_t i = 1; i < packets.size(); ++i)
        EXPECT_LE(packets[i].time - packets[i - 1].time, 0.45) << "packet " << i;
      std::optional<double> lastKeyframe;
      for (const auto& packet : packets) {
        if (!packet.isKeyframe) continue;
        if (lastKeyframe) {
          EXPECT_GT(packet.time - *lastKeyframe, 0.5) << packet.time;
        }
        lastKeyframe = packet.time;
      }
      EXPECT_EQ(testsupport::decodeErrors(file), "");
    }
  }
}

}  // namespace
}  // namespace vorlantic
