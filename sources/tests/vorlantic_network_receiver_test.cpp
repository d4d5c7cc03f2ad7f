#include "sources/network/vorlantic_network_receiver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "sources/network/vorlantic_media_runtime.h"
#include "sources/network/vorlantic_srt_shared_listener.h"
#include "sources/tests/media_fixtures.h"
#include "sources/tests/network_peers.h"
#include "sources/tests/network_receiver_probe.h"

namespace vorlantic::network_receiver_test {
namespace {

using namespace std::chrono_literals;
using network_peers::PeerProcess;
using network_peers::ReceiverProbe;

constexpr int kReadTimeoutCode = -1414092869;  // AVERROR_EXIT

std::vector<std::string> liveSource(const std::string& size = "320x240", int rate = 25) {
  return {"ffmpeg",
          "-hide_banner",
          "-loglevel",
          "error",
          "-re",
          "-f",
          "lavfi",
          "-i",
          "testsrc2=size=" + size + ":rate=" + std::to_string(rate),
          "-f",
          "lavfi",
          "-i",
          "sine=frequency=440:sample_rate=44100",
          "-c:v",
          "libx264",
          "-preset",
          "ultrafast",
          "-tune",
          "zerolatency",
          "-g",
          std::to_string(rate),
          "-pix_fmt",
          "yuv420p",
          "-c:a",
          "aac"};
}

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

class VorlanticNetworkReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!network_peers::programExists("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    folder_ = mediatesting::freshFolder("receiver");
  }
  std::filesystem::path log(const std::string& name) const { return folder_ / (name + ".log"); }
  std::filesystem::path folder_;
};

// A receiver listening for an RTMP push on the port under the key.
std::shared_ptr<VorlanticNetworkReceiver> rtmpListener(int port, const std::string& key) {
  return VorlanticNetworkReceiver::make("rtmp://0.0.0.0:" + std::to_string(port) + "/live/" + key,
                                        {{"listen", "1"}}, 48000);
}

TEST_F(VorlanticNetworkReceiverTest, AnRTMPPushWithTheRightKeyIsDecoded) {
  const int port = network_peers::freePort();
  auto receiver = rtmpListener(port, "rightkey");
  receiver->setLogSecrets({"rightkey"});
  ReceiverProbe probe;
  probe.attach(*receiver);
  receiver->start();
  ASSERT_TRUE(network_peers::waitForTCPListener(port));
  PeerProcess pusher(
      with(liveSource(),
           {"-f", "flv", "rtmp://127.0.0.1:" + std::to_string(port) + "/live/rightkey"}),
      log("pusher"));
  ASSERT_TRUE(probe.waitForPictures(10));
  ASSERT_TRUE(probe.waitFor([](const ReceiverProbe& p) { return p.soundFrames >= 4800; }, 10s));
  {
    std::lock_guard guard(probe.lock);
    ASSERT_TRUE(probe.info);
    EXPECT_EQ(probe.info->videoCodec, "h264");
    EXPECT_EQ(probe.info->width, 320);
    EXPECT_EQ(probe.info->height, 240);
    EXPECT_EQ(probe.info->audioCodec, "aac");
    EXPECT_EQ(probe.info->audioSampleRate, 44100);
    EXPECT_EQ(probe.pictureWidth, 320);
    EXPECT_EQ(probe.pictureHeight, 240);
    for (std::size_t i = 1; i < probe.picturePresentations.size(); ++i)
      EXPECT_GT(probe.picturePresentations[i], probe.picturePresentations[i - 1]);
  }
  EXPECT_TRUE(receiver->hasOpened());
  EXPECT_GT(receiver->receivedByteCount(), 0);
  EXPECT_EQ(receiver->nonHardwareVideoFrameCount(), 0);
  receiver->cancel();
  std::lock_guard guard(probe.lock);
  EXPECT_TRUE(probe.ended);
  EXPECT_FALSE(probe.endCode) << "a cancelled receiver ends without an error";
}

TEST_F(VorlanticNetworkReceiverTest, AnRTMPPushWithTheWrongKeyIsRefused) {
  const int port = network_peers::freePort();
  auto receiver = rtmpListener(port, "rightkey");
  ReceiverProbe probe;
  probe.attach(*receiver);
  receiver->start();
  ASSERT_TRUE(network_peers::waitForTCPListener(port));
  PeerProcess pusher(
      with(liveSource(),
           {"-f", "flv", "rtmp://127.0.0.1:" + std::to_string(port) + "/live/wrongkey"}),
      log("pusher"));
  ASSERT_TRUE(probe.waitForEnd());
  std::lock_guard guard(probe.lock);
  EXPECT_EQ(probe.endCode, -EACCES) << probe.endText;
  EXPECT_EQ(probe.pictures, 0);
  EXPECT_EQ(probe.soundBlocks, 0);
}

TEST_F(VorlanticNetworkReceiverTest, AnSRTCallerReadsAnFFmpegListener) {
  const int port = network_peers::freePort();
  PeerProcess sender(with(liveSource(), {"-f", "mpegts",
                                         "srt://127.0.0.1:" + std::to_string(port) +
                                             "?mode=listener&latency=120000"}),
                     log("sender"));
  ASSERT_TRUE(network_peers::waitForUDPListener(port));
  auto receiver = VorlanticNetworkReceiver::make(
      "srt://127.0.0.1:" + std::to_string(port) + "?mode=caller&latency=120000", {}, 48000);
  receiver->setOpensWithinReadTimeout(true);
  ReceiverProbe probe;
  probe.attach(*receiver);
  receiver->start();
  ASSERT_TRUE(probe.waitForPictures(10));
  receiver->cancel();
}

TEST_F(VorlanticNetworkReceiverTest, ASharedListenerCallerIsReadAndANewerCallerEndsIt) {
  const int port = network_peers::freePort();
  auto listener =
      std::make_shared<VorlanticSRTSharedListener>(port, "cam2", "a-long-passphrase", 120);
  auto receiver = VorlanticNetworkReceiver::make(listener, 48000);
  receiver->setReadTimeout(3.0);
  ReceiverProbe probe;
  probe.attach(*receiver);
  receiver->start();
  ASSERT_TRUE(network_peers::waitForUDPListener(port));
  const std::string address = "srt://127.0.0.1:" + std::to_string(port) +
                              "?mode=caller&streamid=cam2&passphrase=a-long-passphrase&pbkeylen=16";
  PeerProcess first(with(liveSource(), {"-f", "mpegts", address}), log("first"));
  ASSERT_TRUE(probe.waitForPictures(10));
  EXPECT_TRUE(receiver->hasOpened());
  PeerProcess second(with(liveSource(), {"-f", "mpegts", address}), log("second"));
  ASSERT_TRUE(probe.waitForEnd());
  std::lock_guard guard(probe.lock);
  EXPECT_EQ(probe.endCode, -ECONNRESET) << probe.endText;
  EXPECT_TRUE(probe.endText.starts_with("The stream failed while reading (")) << probe.endText;
  EXPECT_TRUE(listener->hasNewerCaller());
}

TEST_F(VorlanticNetworkReceiverTest, AnRTSPPullFromGStreamersServer) {
  if (!network_peers::hasGStreamerRTSPServer()) GTEST_SKIP() << "no GStreamer RTSP server";
  const int port = network_peers::freePort();
  PeerProcess server(network_peers::rtspServerArguments(port), log("server"));
  ASSERT_TRUE(network_peers::waitForTCPListener(port));
  auto receiver = VorlanticNetworkReceiver::make(
      "rtsp://127.0.0.1:" + std::to_string(port) + "/camera", {{"rtsp_transport", "tcp"}}, 48000);
  receiver->setReadTimeout(3.0);
  receiver->setOpensWithinReadTimeout(true);
  ReceiverProbe probe;
  probe.attach(*receiver);
  receiver->start();
  ASSERT_TRUE(probe.waitForPictures(10));
  ASSERT_TRUE(probe.waitFor([](const ReceiverProbe& p) { return p.soundFrames >= 4800; }, 10s));
  {
    std::lock_guard guard(probe.lock);
    ASSERT_TRUE(probe.info);
    EXPECT_EQ(probe.info->videoCodec, "h264");
    EXPECT_EQ(probe.info->audioCodec, "pcm_s16be");
    EXPECT_EQ(probe.pictureWidth, 320);
  }
  receiver->cancel();
}

TEST_F(VorlanticNetworkReceiverTest, AStoppedSenderEndsTheReadAfterTheTimeOut) {
  const int port = network_peers::freePort();
  auto receiver = rtmpListener(port, "key");
  receiver->setReadTimeout(3.0);
  ReceiverProbe probe;
  probe.attach(*receiver);
  receiver->start();
  ASSERT_TRUE(network_peers::waitForTCPListener(port));
  PeerProcess pusher(
      with(liveSource(), {"-f", "flv", "rtmp://127.0.0.1:" + std::to_string(port) + "/live/key"}),
      log("pusher"));
  ASSERT_TRUE(probe.waitForPictures(5));
  const auto stopped = std::chrono::steady_clock::now();
  pusher.signal(SIGSTOP);
  ASSERT_TRUE(probe.waitForEnd());
  std::lock_guard guard(probe.lock);
  EXPECT_EQ(probe.endCode, kReadTimeoutCode);
  EXPECT_EQ(probe.endText, "Nothing arrived for 3 s while reading.");
  // Pictures already in flight may arrive a moment after the stop.
  EXPECT_GE(probe.endedAt - stopped, 2500ms);
}

TEST_F(VorlanticNetworkReceiverTest, AServerThatHoldsTheConnectionEndsTheOpenAfterTheTimeOut) {
  network_peers::FaultyServer server(network_peers::FaultyServer::Manner::holds);
  auto receiver = VorlanticNetworkReceiver::make(
      "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/camera", {{"rtsp_transport", "tcp"}},
      48000);
  receiver->setReadTimeout(3.0);
  receiver->setOpensWithinReadTimeout(true);
  ReceiverProbe probe;
  probe.attach(*receiver);
  const auto started = std::chrono::steady_clock::now();
  receiver->start();
  ASSERT_TRUE(probe.waitForEnd());
  std::lock_guard guard(probe.lock);
  EXPECT_EQ(probe.endCode, kReadTimeoutCode);
  EXPECT_EQ(probe.endText, "Nothing arrived for 3 s while opening.");
  EXPECT_GE(probe.endedAt - started, 2900ms);
  EXPECT_FALSE(receiver->hasOpened());
  EXPECT_EQ(server.accepted(), 1);
}

TEST_F(VorlanticNetworkReceiverTest, FailuresOfOpeningAndDecoding) {
  network_peers::FaultyServer closing(network_peers::FaultyServer::Manner::closes);
  const int heldPort = network_peers::freePort();
  network_peers::HeldPort held(heldPort, false);
  const auto mpeg2 = folder_ / "mpeg2.ts";
  ASSERT_TRUE(mediatesting::makeMedia(
      mpeg2, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
              "sine=duration=1", "-c:v", "mpeg2video", "-c:a", "aac", "-f", "mpegts"}));
  struct Case {
    const char* what;
    std::string url;
    std::map<std::string, std::string> options;
    int code;
    std::string textStart;
  };
  const Case cases[] = {
      {"a server that accepts and closes",
       "rtsp://127.0.0.1:" + std::to_string(closing.port()) + "/camera",
       {{"rtsp_transport", "tcp"}},
       0,
       "The stream failed while opening ("},
      {"a port another program holds",
       "rtmp://0.0.0.0:" + std::to_string(heldPort) + "/live/key",
       {{"listen", "1"}},
       0,
       "The stream failed while opening ("},
      {"MPEG-2 video",
       mpeg2.string(),
       {},
       -2,
       "The stream's video is mpeg2video; only H.264 and HEVC are received."},
  };
  for (const Case& c : cases) {
    auto receiver = VorlanticNetworkReceiver::make(c.url, c.options, 48000);
    receiver->setOpensWithinReadTimeout(true);
    ReceiverProbe probe;
    probe.attach(*receiver);
    receiver->start();
    ASSERT_TRUE(probe.waitForEnd()) << c.what;
    std::lock_guard guard(probe.lock);
    ASSERT_TRUE(probe.endCode) << c.what;
    if (c.code != 0)
      EXPECT_EQ(*probe.endCode, c.code) << c.what;
    else
      EXPECT_LT(*probe.endCode, 0) << c.what;
    EXPECT_TRUE(probe.endText.starts_with(c.textStart)) << c.what << ": " << probe.endText;
    EXPECT_EQ(probe.soundBlocks, 0) << c.what;
    EXPECT_FALSE(probe.info) << c.what;
  }
}

TEST_F(VorlanticNetworkReceiverTest, SoundOnlyAndMonoStreamsPlayAtTheOutputRate) {
  const auto tone = folder_ / "tone.ts";
  ASSERT_TRUE(mediatesting::makeMedia(
      tone, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "1",
             "-c:a", "aac", "-f", "mpegts"}));
  auto receiver = VorlanticNetworkReceiver::make(tone.string(), {}, 48000);
  ReceiverProbe probe;
  probe.attach(*receiver);
  receiver->start();
  ASSERT_TRUE(probe.waitForEnd());
  std::lock_guard guard(probe.lock);
  EXPECT_FALSE(probe.endCode) << probe.endText;
  ASSERT_TRUE(probe.info);
  EXPECT_FALSE(probe.info->videoCodec);
  EXPECT_EQ(probe.info->width, 0);
  EXPECT_EQ(probe.info->audioChannels, 1);
  EXPECT_TRUE(probe.rightEqualsLeft);
  // Two seconds at 48 kHz, give or take the encoder's priming and padding.
  EXPECT_NEAR(static_cast<double>(probe.soundFrames), 96000.0, 4800.0);
  EXPECT_EQ(probe.lastSoundPresentation, -1) << "the converter's tail has no time";
  EXPECT_EQ(receiver->skippedBeforeKeyframeCount(), 0);
}

// A clip looped as it is, as `-stream_loop -c copy` sends one: each loop's sound starts with
// the encoder's priming, stamped over the end of the loop before. The repeat is dropped, so
// the sound runs on in a row and keeps its place against the pictures.
TEST_F(VorlanticNetworkReceiverTest, SoundRepeatedAtALoopPointIsDropped) {
  const auto clip = folder_ / "clip.mp4";
  ASSERT_TRUE(mediatesting::makeMedia(
      clip, {"-f",   "lavfi",   "-i",      "testsrc2=size=160x120:rate=25:duration=2",
             "-f",   "lavfi",   "-i",      "sine=frequency=440:sample_rate=48000:duration=2",
             "-c:v", "libx264", "-preset", "veryfast",
             "-bf",  "3",       "-g",      "25",
             "-c:a", "aac",     "-ac",     "2"}));
  const auto looped = folder_ / "looped.flv";
  ASSERT_TRUE(mediatesting::makeMedia(
      looped, {"-stream_loop", "2", "-i", clip.string(), "-c", "copy", "-f", "flv"}));
  auto receiver = VorlanticNetworkReceiver::make(looped.string(), {}, 48000);
  ReceiverProbe probe;
  probe.attach(*receiver);
  receiver->start();
  ASSERT_TRUE(probe.waitForEnd());
  std::lock_guard guard(probe.lock);
  EXPECT_FALSE(probe.endCode) << probe.endText;
  ASSERT_GT(probe.soundSpans.size(), 200u);
  // FLV stamps in whole milliseconds: a block may start up to a millisecond off its run.
  int steps = 0;
  for (std::size_t i = 1; i + 1 < probe.soundSpans.size(); ++i) {
    const auto [start, frames] = probe.soundSpans[i - 1];
    const std::int64_t end = start + frames * 1'000'000'000 / 48000;
    const std::int64_t next = probe.soundSpans[i].first;
    EXPECT_GE(next, end - 1'000'000) << "block " << i << " repeats sound already handed on";
    if (next > end + 1'000'000) ++steps;
  }
  EXPECT_LE(steps, 2) << "at most a gap at each loop point";
  // Three loops of 2 s, give or take the encoder's padding at each loop's end.
  EXPECT_NEAR(static_cast<double>(probe.soundFrames), 3 * 96000.0, 3 * 2048.0);
}

TEST_F(VorlanticNetworkReceiverTest, CancelDuringAListeningOpenEndsWithoutError) {
  const int port = network_peers::freePort();
  auto receiver = rtmpListener(port, "key");
  ReceiverProbe probe;
  probe.attach(*receiver);
  receiver->start();
  ASSERT_TRUE(network_peers::waitForTCPListener(port));
  receiver->cancel();
  std::lock_guard guard(probe.lock);
  EXPECT_TRUE(probe.ended) << "cancel returns after the end handler";
  EXPECT_FALSE(probe.endCode);
  receiver->start();  // a second start does nothing
}

TEST_F(VorlanticNetworkReceiverTest, NothingStartsAfterTheExitCall) {
  const int port = network_peers::freePort();
  auto running = rtmpListener(port, "key");
  ReceiverProbe runningProbe;
  runningProbe.attach(*running);
  running->start();
  ASSERT_TRUE(network_peers::waitForTCPListener(port));
  EXPECT_TRUE(VorlanticNetworkReceiver::cancelAllForExitWaitingAtMost(3));
  {
    std::lock_guard guard(runningProbe.lock);
    EXPECT_TRUE(runningProbe.ended);
  }
  auto late = rtmpListener(network_peers::freePort(), "key");
  ReceiverProbe lateProbe;
  lateProbe.attach(*late);
  late->start();
  late->cancel();  // returns at once: it never ran
  EXPECT_FALSE(lateProbe.ended);
  VorlanticNetworkReceiver::reopenAfterExitForTesting();
}

TEST(VorlanticMediaRuntime, KnowsTheLinkedFFmpeg) {
  EXPECT_TRUE(VorlanticMediaRuntime::containerLibraryVersion().starts_with("59."));
  EXPECT_TRUE(VorlanticMediaRuntime::supportsMuxerNamed("mpegts"));
  EXPECT_TRUE(VorlanticMediaRuntime::supportsProtocolNamed("srt"));
  EXPECT_TRUE(VorlanticMediaRuntime::supportsInputProtocolNamed("rtmp"));
  EXPECT_TRUE(VorlanticMediaRuntime::supportsDemuxerNamed("mpegts"));
  EXPECT_TRUE(VorlanticMediaRuntime::supportsDecoderNamed("h264"));
  EXPECT_FALSE(VorlanticMediaRuntime::supportsDecoderNamed("no-such-decoder"));
  EXPECT_TRUE(VorlanticMediaRuntime::supportsHardwareDecoding());
}

}  // namespace
}  // namespace vorlantic::network_receiver_test
