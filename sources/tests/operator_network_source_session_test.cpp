#include "sources/network/operator_network_source_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "model/picture/input_video_effects.h"
#include "model/sources/media_file_input_settings.h"
#include "platform/main_queue.h"
#include "platform/testing/virtual_time.h"
#include "sources/network/vorlantic_network_receiver.h"
#include "sources/relay/stream_relay_session_keeper.h"
#include "sources/tests/media_fixtures.h"
#include "sources/tests/network_peers.h"
#include "video/hub/input_recording_video_taps.h"
#include "video/hub/live_video_frame_store.h"
#include "video/picture/input_noise_reduction.h"

namespace vorlantic::network_session_test {
namespace {

using namespace std::chrono_literals;
using network_peers::PeerProcess;
using State = OperatorSourceLifecycleState;

// What a session reports and journals, awaited by the test.
struct Observed {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<State> states;
  std::vector<std::string> lines;

  OperatorSourceStatusHandler statusHandler() {
    return [this](const State& state) {
      std::lock_guard guard(lock);
      states.push_back(state);
      changed.notify_all();
    };
  }
  OperatorNetworkSourceSession::Journal journal() {
    return [this](JournalLevel, std::string text) {
      std::lock_guard guard(lock);
      lines.push_back(std::move(text));
      changed.notify_all();
    };
  }
  template <class Ready>
  bool waitFor(Ready ready, std::chrono::milliseconds limit = 20s) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, limit, [&] { return ready(); });
  }
  std::size_t count(const State& state) {
    std::lock_guard guard(lock);
    return static_cast<std::size_t>(std::count(states.begin(), states.end(), state));
  }
  bool waitForCount(const State& state, std::size_t n, std::chrono::milliseconds limit = 20s) {
    return waitFor(
        [&] {
          return std::count(states.begin(), states.end(), state) >= static_cast<std::ptrdiff_t>(n);
        },
        limit);
  }
  bool waitForLine(const std::string& start, std::chrono::milliseconds limit = 20s) {
    return waitFor(
        [&] {
          return std::any_of(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.starts_with(start); });
        },
        limit);
  }
  std::vector<std::string> linesStartingWith(const std::string& start) {
    std::lock_guard guard(lock);
    std::vector<std::string> found;
    for (const auto& line : lines)
      if (line.starts_with(start)) found.push_back(line);
    return found;
  }
};

ShowInput networkInput(const NetworkInputSettings& settings, std::int64_t delayMilliseconds = 0) {
  ShowInput input;
  input.id = Uuid::random();
  input.name = "Cam";
  input.source = settings;
  input.synchronizationDelay.milliseconds = delayMilliseconds;
  return input;
}

NetworkInputSettings rtmpListening(int port, const std::string& key) {
  NetworkInputSettings settings = NetworkInputSettings::new_(NetworkInputTransport::rtmp);
  settings.direction = NetworkInputDirection::listen;
  settings.port = port;
  settings.streamKey = key;
  return settings;
}

std::vector<std::string> liveSource(bool withVideo = true) {
  std::vector<std::string> arguments{"ffmpeg", "-hide_banner", "-loglevel", "error", "-re"};
  if (withVideo)
    arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25"});
  arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"});
  if (withVideo)
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-tune",
                                       "zerolatency", "-g", "25", "-pix_fmt", "yuv420p"});
  arguments.insert(arguments.end(), {"-c:a", "aac", "-ac", "2"});
  return arguments;
}

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

class OperatorNetworkSourceSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!network_peers::programExists("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    folder_ = mediatesting::freshFolder("network-session");
  }
  std::shared_ptr<OperatorNetworkSourceSession> make(const ShowInput& input) {
    return OperatorNetworkSourceSession::make({input,
                                               hub_,
                                               {},
                                               observed_.statusHandler(),
                                               SourceDelayProofConfiguration::default_(),
                                               {},
                                               observed_.journal(),
                                               {},
                                               {}});
  }
  std::filesystem::path log(const std::string& name) const { return folder_ / (name + ".log"); }

  std::filesystem::path folder_;
  std::shared_ptr<LiveVideoFrameStore> hub_ = LiveVideoFrameStore::make();
  Observed observed_;
};

TEST_F(OperatorNetworkSourceSessionTest, StartRefusesWhatItCannotReceive) {
  NetworkInputSettings internet = NetworkInputSettings::new_(NetworkInputTransport::srt);
  internet = internet.choosingInternet(NetworkRelayRegion::helsinki);
  NetworkInputSettings badPort = rtmpListening(80, "key");
  struct Case {
    const char* what;
    ShowInput input;
    std::string text;
  };
  ShowInput media = networkInput(rtmpListening(1935, "key"));
  media.source = MediaFileInputSettings{};
  const Case cases[] = {
      {"a media input", media, "The configured source is not a network input."},
      {"a settings problem", networkInput(badPort), *badPort.problem()},
      {"an internet input", networkInput(internet),
       internet.problem().value_or("Receiving over the internet is not available here.")},
      {"a negative delay", networkInput(rtmpListening(network_peers::freePort(), "key"), -1), ""},
      {"a delay above 4000 ms", networkInput(rtmpListening(network_peers::freePort(), "key"), 4001),
       ""},
  };
  for (const Case& c : cases) {
    Observed observed;
    auto session = OperatorNetworkSourceSession::make({c.input,
                                                       hub_,
                                                       {},
                                                       observed.statusHandler(),
                                                       SourceDelayProofConfiguration::default_(),
                                                       {},
                                                       observed.journal(),
                                                       {},
                                                       {}});
    session->start();
    std::lock_guard guard(observed.lock);
    ASSERT_EQ(observed.states.size(), 1u) << c.what;
    const auto* offline = std::get_if<State::Offline>(&observed.states[0].value());
    ASSERT_NE(offline, nullptr) << c.what;
    if (!c.text.empty()) {
      EXPECT_EQ(offline->text, c.text) << c.what;
    }
    EXPECT_FALSE(offline->text.empty()) << c.what;
  }
}

TEST_F(OperatorNetworkSourceSessionTest, ADelayIsCheckedAndStartWorksOnce) {
  const int port = network_peers::freePort();
  auto session = make(networkInput(rtmpListening(port, "key"), 4000));
  EXPECT_THROW(session->updateSynchronizationDelay({4001}), std::exception);
  EXPECT_THROW(session->updateSynchronizationDelay({-1}), std::exception);
  session->start();
  session->start();
  ASSERT_TRUE(network_peers::waitForTCPListener(port));
  EXPECT_EQ(observed_.count(State::waitingForSender()), 1u) << "the second start does nothing";
  session->stop();
  session->stop();
  EXPECT_EQ(observed_.count(State::stopped()), 2u);
  session->start();
  EXPECT_EQ(observed_.count(State::waitingForSender()), 1u) << "no start after stop";
}

TEST_F(OperatorNetworkSourceSessionTest, AnRTMPPushGoesLiveAndIsPublished) {
  const int port = network_peers::freePort();
  const ShowInput input = networkInput(rtmpListening(port, "rightkey"));
  auto session = make(input);
  session->start();
  ASSERT_TRUE(network_peers::waitForTCPListener(port));
  PeerProcess pusher(
      with(liveSource(),
           {"-f", "flv", "rtmp://127.0.0.1:" + std::to_string(port) + "/live/rightkey"}),
      log("pusher"));
  ASSERT_TRUE(observed_.waitForCount(State::running(), 1));
  EXPECT_TRUE(
      observed_.waitForLine("Cam [NETWORK]: H.264 320\u00d7240 at 25 fps, AAC 48 kHz stereo"));
  // The 500 ms playout and the opening burst pass before the first picture is released.
  ASSERT_TRUE(testsupport::waitUntil([&] { return hub_->latestFrame(input.id).has_value(); }, 10s));
  // Pictures keep coming, each later than the one before.
  const LiveVideoFrame first = *hub_->latestFrame(input.id);
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        const auto latest = hub_->latestFrame(input.id);
        return latest && latest->descriptor.timing.sequenceNumber >=
                             first.descriptor.timing.sequenceNumber + 25;
      },
      10s));
  const LiveVideoFrame later = *hub_->latestFrame(input.id);
  const auto step = later.descriptor.timing.presentationTime.nanoseconds() -
                    first.descriptor.timing.presentationTime.nanoseconds();
  const auto pictures = static_cast<std::int64_t>(later.descriptor.timing.sequenceNumber -
                                                  first.descriptor.timing.sequenceNumber);
  EXPECT_NEAR(static_cast<double>(step) / static_cast<double>(pictures), 40e6, 4e6)
      << "pictures 40 ms apart on the host clock";
  const auto counts = session->deliveryCountsForTesting();
  EXPECT_GT(counts.picturesReleased, 0);
  EXPECT_GT(counts.soundQueued, 0);
  session->stop();
  MainQueue::shared().runUntil([&] { return !hub_->latestFrame(input.id).has_value(); }, 5s);
  EXPECT_FALSE(hub_->latestFrame(input.id).has_value()) << "stop removes the picture";
  EXPECT_TRUE(observed_.linesStartingWith("Cam [NETWORK]: stream ended").empty())
      << "a stop writes no ending line";
}

TEST_F(OperatorNetworkSourceSessionTest, APushWithTheWrongKeyIsJournalledAndWaitedOut) {
  const int port = network_peers::freePort();
  auto session = make(networkInput(rtmpListening(port, "rightkey")));
  session->start();
  ASSERT_TRUE(network_peers::waitForTCPListener(port));
  PeerProcess pusher(
      with(liveSource(),
           {"-f", "flv", "rtmp://127.0.0.1:" + std::to_string(port) + "/live/wrongkey"}),
      log("pusher"));
  ASSERT_TRUE(observed_.waitForLine("Cam [NETWORK]: a push with the wrong stream key was refused"));
  EXPECT_TRUE(observed_.waitForCount(State::waitingForSender(), 2));
  EXPECT_EQ(observed_.count(State::running()), 0u);
  session->stop();
}

TEST_F(OperatorNetworkSourceSessionTest, ASharedSRTInputPlaysItsCallerAndListensAgainWhenItLeaves) {
  const int port = network_peers::freePort();
  NetworkInputSettings settings = NetworkInputSettings::new_(NetworkInputTransport::srt);
  settings.direction = NetworkInputDirection::listen;
  settings.port = port;
  settings.srtStreamID = "cam7";
  settings.srtPassphrase = "passphrase-of-cam7";
  settings.latencyMilliseconds = 120;
  auto session = make(networkInput(settings));
  session->start();
  ASSERT_TRUE(network_peers::waitForUDPListener(port));
  {
    PeerProcess caller(with(liveSource(), {"-f", "mpegts",
                                           "srt://127.0.0.1:" + std::to_string(port) +
                                               "?mode=caller&streamid=cam7&passphrase="
                                               "passphrase-of-cam7&pbkeylen=16"}),
                       log("caller"));
    ASSERT_TRUE(observed_.waitForCount(State::running(), 1));
    EXPECT_TRUE(observed_.waitForLine("Cam: played 120 ms after SRT's window"));
  }  // the caller is killed
  ASSERT_TRUE(observed_.waitForLine("Cam [NETWORK]: stream ended after "));
  // Waiting at once (0 s) for the next caller: the first report at start, one at the end,
  // one as the next receiver starts.
  EXPECT_TRUE(observed_.waitForCount(State::waitingForSender(), 3));
  session->stop();
}

TEST_F(OperatorNetworkSourceSessionTest, AStoppedPusherEndsAfterThreeSecondsAndItsPictureGoes) {
  const int port = network_peers::freePort();
  const ShowInput input = networkInput(rtmpListening(port, "key"));
  auto session = make(input);
  session->start();
  ASSERT_TRUE(network_peers::waitForTCPListener(port));
  PeerProcess pusher(
      with(liveSource(), {"-f", "flv", "rtmp://127.0.0.1:" + std::to_string(port) + "/live/key"}),
      log("pusher"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return hub_->latestFrame(input.id).has_value(); }, 15s));
  pusher.signal(SIGSTOP);
  ASSERT_TRUE(observed_.waitForLine("Cam [NETWORK]: stream ended after "));
  const auto lines = observed_.linesStartingWith("Cam [NETWORK]: stream ended after ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" live: nothing arrived for 3 s")) << lines[0];
  EXPECT_TRUE(
      MainQueue::shared().runUntil([&] { return !hub_->latestFrame(input.id).has_value(); }, 5s));
  session->stop();
}

TEST_F(OperatorNetworkSourceSessionTest, ACallingInputReconnectsAfter1_2_4_8_8Seconds) {
  VirtualTimeEnvironment time;
  network_peers::FaultyServer server(network_peers::FaultyServer::Manner::closes);
  NetworkInputSettings settings = NetworkInputSettings::new_(NetworkInputTransport::rtsp);
  settings.direction = NetworkInputDirection::connect;
  settings.url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/camera";
  ASSERT_FALSE(settings.problem()) << *settings.problem();
  auto session = make(networkInput(settings));
  session->start();
  ASSERT_TRUE(observed_.waitForCount(State::reconnecting(), 1));
  EXPECT_EQ(server.accepted(), 1);
  int expected = 1;
  for (const int pause : {1, 2, 4, 8, 8}) {
    time.fastForwardBy(std::chrono::seconds(pause) - 1ms);
    EXPECT_EQ(server.accepted(), expected) << "not before " << pause << " s";
    time.fastForwardBy(1ms);
    ++expected;
    ASSERT_TRUE(observed_.waitForCount(State::reconnecting(), static_cast<std::size_t>(expected)))
        << "after " << pause << " s";
    EXPECT_EQ(server.accepted(), expected);
  }
  EXPECT_EQ(observed_.count(State::starting()), static_cast<std::size_t>(expected));
  session->stop();
}

TEST_F(OperatorNetworkSourceSessionTest, APortTakenByAnotherProgramIsSaidOnceAndRetried) {
  VirtualTimeEnvironment time;
  const int port = network_peers::freePort();
  network_peers::HeldPort held(port, false);
  ASSERT_TRUE(held.bound());
  auto session = make(networkInput(rtmpListening(port, "key")));
  session->start();
  auto offline = [&] {
    std::lock_guard guard(observed_.lock);
    return std::count_if(observed_.states.begin(), observed_.states.end(), [](const State& s) {
      return std::holds_alternative<State::Offline>(s.value());
    });
  };
  ASSERT_TRUE(observed_.waitFor([&] {
    return std::any_of(observed_.states.begin(), observed_.states.end(), [](const State& s) {
      return std::holds_alternative<State::Offline>(s.value());
    });
  }));
  for (const int pause : {1, 2, 4}) {
    const auto before = offline();
    time.fastForwardBy(std::chrono::seconds(pause));
    ASSERT_TRUE(testsupport::waitUntil([&] { return offline() > before; }, 10s)) << pause;
  }
  const auto lines =
      observed_.linesStartingWith("Cam [NETWORK]: port " + std::to_string(port) + ": ");
  EXPECT_EQ(lines.size(), 1u);
  session->stop();
}

TEST_F(OperatorNetworkSourceSessionTest, ASoundOnlyStreamGoesLiveWithItsSound) {
  const int port = network_peers::freePort();
  auto session = make(networkInput(rtmpListening(port, "key")));
  session->start();
  ASSERT_TRUE(network_peers::waitForTCPListener(port));
  PeerProcess pusher(with(liveSource(false),
                          {"-f", "flv", "rtmp://127.0.0.1:" + std::to_string(port) + "/live/key"}),
                     log("pusher"));
  ASSERT_TRUE(observed_.waitForCount(State::running(), 1));
  EXPECT_TRUE(observed_.waitForLine("Cam [NETWORK]: AAC 48 kHz stereo"));
  // The burst of a sound-only stream ends 3 s after its first block.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return session->deliveryCountsForTesting().soundReleased > 0; }, 15s));
  session->stop();
}

// The journal line of a description without a picture size waits for the first picture,
// at most 2 s; a complete one is written at once. One line per connection either way.
TEST_F(OperatorNetworkSourceSessionTest, ADescriptionWithoutAPictureSizeWaitsTwoSecondsForIt) {
  VirtualTimeEnvironment time;
  const NetworkInputSettings settings = rtmpListening(network_peers::freePort(), "key");
  VorlanticNetworkReceiverStreamInfo incomplete;
  incomplete.videoCodec = "h264";
  incomplete.framesPerSecond = 25;
  incomplete.audioCodec = "aac";
  incomplete.audioSampleRate = 48000;
  incomplete.audioChannels = 2;
  VorlanticNetworkReceiverStreamInfo complete = incomplete;
  complete.width = 1280;
  complete.height = 720;
  struct Case {
    const char* what;
    VorlanticNetworkReceiverStreamInfo info;
    std::optional<std::chrono::milliseconds> pictureAfter;
    std::chrono::milliseconds lineAfter;
    std::string line;
  };
  const Case cases[] = {
      {"no picture comes", incomplete, std::nullopt, 2000ms,
       "Cam [NETWORK]: H.264 (no picture yet) at 25 fps, AAC 48 kHz stereo"},
      {"a picture comes within 2 s", incomplete, 1500ms, 1500ms,
       "Cam [NETWORK]: H.264 320\u00d7180 at 25 fps, AAC 48 kHz stereo"},
      {"the description is complete", complete, 500ms, 0ms,
       "Cam [NETWORK]: H.264 1280\u00d7720 at 25 fps, AAC 48 kHz stereo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Observed observed;
    auto session = OperatorNetworkSourceSession::make({networkInput(settings),
                                                       hub_,
                                                       {},
                                                       observed.statusHandler(),
                                                       SourceDelayProofConfiguration::default_(),
                                                       {},
                                                       observed.journal(),
                                                       {},
                                                       {}});
    ASSERT_TRUE(session->prepareForMeasurement());
    session->receivedForMeasurement(c.info, settings);
    const auto lines = [&] { return observed.linesStartingWith("Cam [NETWORK]: "); };
    std::chrono::milliseconds elapsed{0};
    const auto until = [&](std::chrono::milliseconds at) {
      if (at > elapsed) time.fastForwardBy(at - elapsed);
      time.runUntilIdle();
      elapsed = std::max(elapsed, at);
    };
    if (c.lineAfter > 0ms) {
      until(c.lineAfter - 1ms);
      EXPECT_TRUE(lines().empty()) << "not before " << c.lineAfter.count() << " ms";
    }
    if (c.pictureAfter) {
      until(*c.pictureAfter);
      VorlanticNetworkReceiverVideoFrame frame{*PixelBuffer::make(320, 180), 0,
                                               static_cast<std::int64_t>(time.now())};
      session->receivedForMeasurement(frame, settings);
    }
    until(c.lineAfter);
    ASSERT_TRUE(observed.waitForLine("Cam [NETWORK]: ", 5s));
    until(5000ms);
    EXPECT_EQ(lines(), std::vector<std::string>{c.line});
    session->stop();
  }
}

// Pictures with noise reduction on: Program gets them filtered, input recording as they
// arrived.
TEST_F(OperatorNetworkSourceSessionTest, NoiseReductionFiltersProgramsPictureNotTheRecordedOne) {
  if (!hub_->noiseReduction().isFilterAvailable()) GTEST_SKIP() << "no noise filter here";
  const int port = network_peers::freePort();
  ShowInput input = networkInput(rtmpListening(port, "key"));
  InputVideoEffects effects = InputVideoEffects::default_();
  effects.noiseReduction.isOn = true;
  effects.noiseReduction.amount = 1.0;
  input.videoEffects = effects;
  input.isArmedForInputRecording = true;
  hub_->noiseReduction().configure({input});
  const auto recorded = std::make_shared<InputRecordingVideoQueue>(64);
  hub_->inputRecordingTaps().attach(input.id, recorded);
  auto session = make(input);
  session->start();
  ASSERT_TRUE(network_peers::waitForTCPListener(port));
  std::vector<std::string> noisy = liveSource();
  const auto at = std::find(noisy.begin(), noisy.end(), "-c:v");
  noisy.insert(at, {"-vf", "noise=alls=60:allf=t"});
  PeerProcess pusher(
      with(noisy, {"-f", "flv", "rtmp://127.0.0.1:" + std::to_string(port) + "/live/key"}),
      log("pusher"));
  // A second of pictures, so that the filter has pictures before to go by.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        const auto latest = hub_->latestFrame(input.id);
        return latest && latest->descriptor.timing.sequenceNumber >= 50;
      },
      20s));
  const LiveVideoFrame shown = *hub_->latestFrame(input.id);
  const PixelBuffer* filtered = shown.surface.buffer();
  ASSERT_NE(filtered, nullptr);
  const std::int64_t when = shown.descriptor.timing.presentationTime.nanoseconds();
  std::optional<PixelBuffer> clean;
  while (const auto item = recorded->takeOldest())
    if (item->presentationNanoseconds == when) clean = std::get<PixelBuffer>(item->frame.value);
  ASSERT_TRUE(clean) << "the recording got the picture Program shows";
  ASSERT_EQ(clean->width(), filtered->width());
  ASSERT_EQ(clean->height(), filtered->height());
  EXPECT_NE(clean->data(), filtered->data()) << "two pictures, not one";
  std::int64_t differing = 0;
  for (int y = 0; y < clean->height(); ++y)
    differing +=
        std::mismatch(clean->row(y), clean->row(y) + clean->width() * 4, filtered->row(y)).first !=
        clean->row(y) + clean->width() * 4;
  EXPECT_GT(differing, clean->height() / 2) << "rows the filter changed";
  session->stop();
  hub_->inputRecordingTaps().detach(input.id, recorded);
}

// A phone's stream that stops arriving for a second while live is reported to the far end
// with the kilobits per second that did arrive.
TEST_F(OperatorNetworkSourceSessionTest, AStreamArrivingShortIsToldToTheFarEnd) {
  const int port = network_peers::freePort();
  std::mutex lock;
  std::condition_variable told;
  std::vector<std::int64_t> reports;
  auto session = OperatorNetworkSourceSession::make({networkInput(rtmpListening(port, "key")),
                                                     hub_,
                                                     {},
                                                     observed_.statusHandler(),
                                                     SourceDelayProofConfiguration::default_(),
                                                     [&](std::int64_t kbps) {
                                                       std::lock_guard guard(lock);
                                                       reports.push_back(kbps);
                                                       told.notify_all();
                                                     },
                                                     observed_.journal(),
                                                     {},
                                                     {}});
  session->start();
  ASSERT_TRUE(network_peers::waitForTCPListener(port));
  PeerProcess pusher(
      with(liveSource(), {"-f", "flv", "rtmp://127.0.0.1:" + std::to_string(port) + "/live/key"}),
      log("pusher"));
  ASSERT_TRUE(observed_.waitForCount(State::running(), 1));
  // Past the first four judgements, which only take totals.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return session->deliveryCountsForTesting().picturesReceived >= 25 * 6; }, 30s));
  std::size_t before;
  {
    std::lock_guard guard(lock);
    before = reports.size();
  }
  pusher.signal(SIGSTOP);
  {
    // The next judgement sees the missing pictures, before the read time-out ends it.
    std::unique_lock guard(lock);
    EXPECT_TRUE(told.wait_for(guard, 10s, [&] { return reports.size() > before; }));
    if (reports.size() > before) {
      EXPECT_GE(reports.back(), 0);
      // Far below what 320x240 at 25 fps and a tone take.
      EXPECT_LT(reports.back(), 200) << "kbps";
    }
  }
  pusher.signal(SIGCONT);
  session->stop();
}

// MPEG-2 video ends each connection before anything is delivered: the input never goes
// live, shows no picture and keeps trying.
TEST_F(OperatorNetworkSourceSessionTest, AnMPEG2StreamNeverGoesLiveAndIsRetried) {
  const int port = network_peers::freePort();
  PeerProcess sender({"ffmpeg",
                      "-hide_banner",
                      "-loglevel",
                      "error",
                      "-re",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc2=size=320x240:rate=25",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=440:sample_rate=48000",
                      "-c:v",
                      "mpeg2video",
                      "-c:a",
                      "aac",
                      "-f",
                      "mpegts",
                      "srt://127.0.0.1:" + std::to_string(port) + "?mode=listener&latency=120000"},
                     log("sender"));
  ASSERT_TRUE(network_peers::waitForUDPListener(port));
  NetworkInputSettings settings = NetworkInputSettings::new_(NetworkInputTransport::srt);
  settings.direction = NetworkInputDirection::connect;
  settings.url = "srt://127.0.0.1:" + std::to_string(port);
  ASSERT_FALSE(settings.problem()) << *settings.problem();
  const ShowInput input = networkInput(settings);
  auto session = make(input);
  session->start();
  ASSERT_TRUE(observed_.waitForCount(State::reconnecting(), 2));
  EXPECT_EQ(observed_.count(State::running()), 0u);
  EXPECT_TRUE(observed_.linesStartingWith("Cam [NETWORK]: ").empty())
      << "neither a description nor an ending line";
  EXPECT_FALSE(hub_->latestFrame(input.id).has_value());
  EXPECT_EQ(session->deliveryCountsForTesting(), OperatorNetworkSourceSession::DeliveryCounts());
  session->stop();
}

// The relay as a keeper of the session's own meets it: answers in turn, the last one
// repeated, and every call kept.
class RelayScript final : public StreamRelaySessionCalls {
 public:
  explicit RelayScript(std::vector<StreamRelaySessionAnswer> answers)
      : answers_(std::move(answers)) {}
  StreamRelaySessionAnswer startSession(const NetworkRelayAddress&,
                                        const std::string&) const override {
    return next("start");
  }
  StreamRelaySessionAnswer renewSession(const NetworkRelayAddress&, const std::string&,
                                        const std::optional<StreamRelayTally>&) const override {
    return next("renew");
  }
  void endSession(const NetworkRelayAddress&, const std::string&) const override { note("end"); }
  void sendTally(const NetworkRelayAddress&, const std::string&,
                 const StreamRelayTally& tally) const override {
    note(tally.program ? "tally program" : "tally off");
  }
  bool saw(const std::string& call, std::chrono::milliseconds limit = 20s) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] {
      return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
    });
  }

 private:
  StreamRelaySessionAnswer next(const std::string& call) const {
    note(call);
    std::lock_guard guard(lock_);
    const StreamRelaySessionAnswer answer = answers_[std::min(turn_, answers_.size() - 1)];
    ++turn_;
    return answer;
  }
  void note(const std::string& call) const {
    std::lock_guard guard(lock_);
    calls_.push_back(call);
    changed_.notify_all();
  }
  const std::vector<StreamRelaySessionAnswer> answers_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  mutable std::vector<std::string> calls_;
  mutable std::size_t turn_ = 0;
};

StreamRelaySessionAnswer relayRunning(StreamRelaySessionAnswer::State state, bool phone) {
  return {StreamRelaySessionAnswer::Running{state, std::chrono::system_clock::now(), phone, 60}};
}

// An internet input whose relay "region server" is an ffmpeg SRT listener on this computer.
NetworkInputSettings overTheInternet(int srtPort) {
  NetworkInputSettings settings = NetworkInputSettings::new_(NetworkInputTransport::srt);
  settings = settings.choosingInternet(NetworkRelayRegion::helsinki);
  NetworkRelayAddress address;
  address.id = std::string(32, 'a');
  address.controlSecret = std::string(64, 'b');
  address.host = "127.0.0.1";
  address.srtPort = srtPort;
  address.rtmpPort = 1935;
  address.publishPassword = address.publishPassphrase = std::string(32, 'c');
  address.readPassword = std::string(32, 'd');
  address.readPassphrase = std::string(32, 'e');
  settings.relay->address = address;
  return settings;
}

TEST_F(OperatorNetworkSourceSessionTest, AnInternetInputReadsTheRelayOnceItsKeeperSaysAPhoneSends) {
  using Answer = StreamRelaySessionAnswer;
  const int port = network_peers::freePort();
  PeerProcess relay(with(liveSource(), {"-f", "mpegts",
                                        "srt://127.0.0.1:" + std::to_string(port) +
                                            "?mode=listener&latency=120000&passphrase=" +
                                            std::string(32, 'e') + "&pbkeylen=16"}),
                    log("relay"));
  ASSERT_TRUE(network_peers::waitForUDPListener(port));
  const auto script = std::make_shared<RelayScript>(std::vector<Answer>{
      relayRunning(Answer::State::starting, false), relayRunning(Answer::State::ready, false),
      relayRunning(Answer::State::ready, true)});
  // Renewals a tenth of a second apart, so that the test runs through them quickly.
  const StreamRelayKeeperFactory keepers = [script](const NetworkRelayAddress& address,
                                                    NetworkRelayRegion region, auto events) {
    return std::make_shared<StreamRelaySessionKeeper>(
        address, region, script, [] { return std::optional<std::string>("key"); },
        std::move(events),
        [](std::chrono::nanoseconds, std::stop_token stop) {
          std::mutex lock;
          std::condition_variable_any woken;
          std::unique_lock guard(lock);
          woken.wait_for(guard, stop, 100ms, [] { return false; });
          return !stop.stop_requested();
        });
  };
  const ShowInput input = networkInput(overTheInternet(port));
  auto session = OperatorNetworkSourceSession::make({input,
                                                     hub_,
                                                     {},
                                                     observed_.statusHandler(),
                                                     SourceDelayProofConfiguration::default_(),
                                                     {},
                                                     observed_.journal(),
                                                     {},
                                                     keepers});
  session->start();
  ASSERT_TRUE(observed_.waitForCount(
      State::preparing("Starting a server in Helsinki. This takes about a minute."), 1));
  ASSERT_TRUE(observed_.waitForCount(State::waitingForSender(), 1));
  ASSERT_TRUE(observed_.waitForCount(State::running(), 1));
  EXPECT_TRUE(testsupport::waitUntil([&] { return hub_->latestFrame(input.id).has_value(); }, 15s));
  session->setTally(true, false);
  EXPECT_TRUE(script->saw("tally program"));
  session->stop();
  EXPECT_TRUE(script->saw("end")) << "a stop ends the relay session";
  EXPECT_TRUE(StreamRelaySessionKeeper::waitForEndingsAtMost(5s));
}

TEST_F(OperatorNetworkSourceSessionTest, ARelaySessionThatIsOverFinishesTheInput) {
  using Answer = StreamRelaySessionAnswer;
  const auto script = std::make_shared<RelayScript>(
      std::vector<Answer>{{Answer::NoSession{Answer::EndReason::ended}}});
  const StreamRelayKeeperFactory keepers = [script](const NetworkRelayAddress& address,
                                                    NetworkRelayRegion region, auto events) {
    return std::make_shared<StreamRelaySessionKeeper>(
        address, region, script, [] { return std::optional<std::string>("key"); },
        std::move(events));
  };
  auto session =
      OperatorNetworkSourceSession::make({networkInput(overTheInternet(network_peers::freePort())),
                                          hub_,
                                          {},
                                          observed_.statusHandler(),
                                          SourceDelayProofConfiguration::default_(),
                                          {},
                                          observed_.journal(),
                                          {},
                                          keepers});
  session->start();
  const std::string text = "Its 24 hours on the relay are over. Start it again to receive.";
  ASSERT_TRUE(observed_.waitForCount(State::awaitingOperator(text), 1));
  EXPECT_TRUE(observed_.waitForLine("Cam [NETWORK]: " + text));
  session->setTally(true, true);  // finished: passed on no more
  session->stop();
  EXPECT_TRUE(StreamRelaySessionKeeper::waitForEndingsAtMost(5s));
  EXPECT_FALSE(script->saw("end", 0ms)) << "no session is left to end";
}

}  // namespace
}  // namespace vorlantic::network_session_test
