#include "outputs/streaming/stream_output_controller.h"

#include <gtest/gtest.h>

#include "audio/engine/program_audio_tap.h"
#include "model/journal/show_journal.h"
#include "outputs/program/live_output_registry.h"
#include "platform/main_queue.h"
#include "platform/secret_store_item.h"
#include "platform/tests/test_support.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {
namespace {

using Health = StreamOutputHealth;
using State = StreamDestinationState;

StreamDestination destination(const std::string& name, StreamDestinationProtocol transport,
                              const std::string& address, const std::string& key = "") {
  StreamDestination made;
  made.id = Uuid::random();
  made.name = name;
  made.transport = transport;
  made.serverURL = address;
  made.streamKey = key;
  return made;
}

StreamDestinationEncoding ownEncoding(
    StreamPicture picture, StreamVideoCodecSetting codec = StreamVideoCodecSetting::h264) {
  return StreamDestinationEncoding{OutputVideoEncodingSettings{720, 1280, 3000, 1.0}, codec,
                                   OutputAudioEncodingSettings{128}, picture};
}

VideoSettings canvas() {
  VideoSettings video;
  video.width = 1920;
  video.height = 1080;
  video.frameRate = FrameRate{50, 1};
  return video;
}

struct StreamOutputControllerTest : ::testing::Test {
  InMemorySecretStore secrets;
  std::shared_ptr<LiveOutputRegistry> registry = std::make_shared<LiveOutputRegistry>();
  std::shared_ptr<StreamOutputController> controller =
      std::make_shared<StreamOutputController>(StreamKeyStore{}, registry, &secrets);

  std::string failureOf(const StreamDestination& checked,
                        StreamVideoCodecSetting shared = StreamVideoCodecSetting::h264) {
    const auto result = controller->check(checked, shared);
    if (const auto* text = std::get_if<std::string>(&result)) return *text;
    return "passes with key " + std::get<StreamDestinationCredentials>(result).streamKey;
  }
};

TEST_F(StreamOutputControllerTest, DestinationChecks) {
  using P = StreamDestinationProtocol;
  auto keyed = destination("Keyed", P::rtmp, "rtmp://a/live");
  secrets.write("fi.quolbaxen.Vorlantic.streamKey", keyed.id.string(),
                std::vector<std::uint8_t>{'k', 'r'});
  auto hevcOwn = destination("Phone", P::rtmp, "rtmp://a/live", "key");
  hevcOwn.encoding = ownEncoding(StreamPicture::portraitFitted, StreamVideoCodecSetting::hevc);
  auto h264OwnUnderHEVC = destination("Own", P::rtmp, "rtmp://a/live", "key");
  h264OwnUnderHEVC.encoding = ownEncoding(StreamPicture::landscape);
  struct Case {
    StreamDestination destination;
    StreamVideoCodecSetting shared;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {destination("Main", P::rtmp, "  RTMP://Server/live \n", "abc"),
       StreamVideoCodecSetting::h264, "passes with key abc"},
      {destination("Main", P::rtmp, "rtmps://server/live", "abc"), StreamVideoCodecSetting::h264,
       "passes with key abc"},
      {destination("Main", P::srt, "rtmp://server/live"), StreamVideoCodecSetting::h264,
       "Main needs an srt:// address"},
      {destination("Main", P::rtmp, "srt://server:9000"), StreamVideoCodecSetting::h264,
       "Main needs an rtmp:// or rtmps:// address"},
      {destination("Main", P::rtmp, "http://server"), StreamVideoCodecSetting::h264,
       "Main needs an rtmp:// or rtmps:// address"},
      {destination("Main", P::rtmp, "rtmp://server/live"), StreamVideoCodecSetting::h264,
       "Main has no stream key"},
      {keyed, StreamVideoCodecSetting::h264, "passes with key kr"},
      {destination("Backup", P::srt, "srt://server:9000"), StreamVideoCodecSetting::hevc,
       "passes with key "},
      {destination("Main", P::rtmp, "rtmp://server/live", "abc"), StreamVideoCodecSetting::hevc,
       "Main cannot receive HEVC over RTMP; use H.264 for it, or send HEVC over SRT"},
      {hevcOwn, StreamVideoCodecSetting::h264,
       "Phone cannot receive HEVC over RTMP; use H.264 for it, or send HEVC over SRT"},
      {h264OwnUnderHEVC, StreamVideoCodecSetting::hevc, "passes with key key"},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(failureOf(testCase.destination, testCase.shared), testCase.expected)
        << testCase.destination.serverURL;

  // A failing keyring counts as no key.
  secrets.failWith(-5);
  EXPECT_EQ(failureOf(keyed), "Keyed has no stream key");
}

TEST(StreamOutputControllerSteps, GroupSpecsShareOnlyTheSharedEncoding) {
  using P = StreamDestinationProtocol;
  StreamOutputSettings settings;
  settings.video = OutputVideoEncodingSettings{1280, 720, 4500, 2.0};
  settings.videoCodec = StreamVideoCodecSetting::hevc;
  settings.audio.bitrateKilobitsPerSecond = 192;
  const auto a = destination("A", P::srt, "srt://a:1");
  const auto b = destination("B", P::srt, "srt://b:1");
  auto c = destination("C", P::rtmp, "rtmp://c/live", "k");
  c.encoding = ownEncoding(StreamPicture::portraitFitted);
  auto d = c;
  d.id = Uuid::random();
  d.name = "D";
  const std::vector<StreamDestinationCredentials> credentials = {
      {a, ""}, {c, "k"}, {b, ""}, {d, "k"}};
  const auto specs = StreamOutputController::groupSpecs(settings, credentials, canvas(), 44100);
  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(specs[0].key, StreamEncoderGroupKey::shared());
  EXPECT_EQ(specs[0].video,
            (ProgramVideoEncoderSettings{1280, 720, FrameRate{50, 1}, 4500, 2.0, false,
                                         fourCharacterCode("hvc1"), StreamPicture::landscape, 4}));
  EXPECT_EQ(specs[0].audio, (ProgramAudioEncoderSettings{44100, 192}));
  EXPECT_EQ(specs[0].destinations, (std::vector<StreamDestinationCredentials>{{a, ""}, {b, ""}}));
  EXPECT_EQ(specs[1].key, StreamEncoderGroupKey::destination(c.id));
  EXPECT_EQ(specs[1].video, (ProgramVideoEncoderSettings{720, 1280, FrameRate{50, 1}, 3000, 1.0,
                                                         false, fourCharacterCode("avc1"),
                                                         StreamPicture::portraitFitted, 4}));
  EXPECT_EQ(specs[1].audio, (ProgramAudioEncoderSettings{44100, 128}));
  EXPECT_EQ(specs[2].key, StreamEncoderGroupKey::destination(d.id)) << "equal encodings stay apart";

  // Sizes fall back to the canvas.
  settings.video.width.reset();
  settings.video.height.reset();
  const auto canvasSized = StreamOutputController::groupSpecs(settings, {{a, ""}}, canvas(), 48000);
  EXPECT_EQ(canvasSized[0].video.width, 1920);
  EXPECT_EQ(canvasSized[0].video.height, 1080);
}

TEST(StreamOutputControllerSteps, Texts) {
  using P = StreamDestinationProtocol;
  const auto main = destination("Main", P::rtmp, "rtmp://a/live", "k");
  auto backup = destination("Backup", P::srt, "srt://b:1");
  backup.encoding = ownEncoding(StreamPicture::portraitFitted, StreamVideoCodecSetting::hevc);
  auto rotated = destination("Rotated", P::srt, "srt://b:1");
  rotated.encoding = ownEncoding(StreamPicture::portraitRotated);
  EXPECT_EQ(StreamOutputController::startedLine({main, backup}, StreamVideoCodecSetting::h264),
            "Streaming started: Main, Backup (HEVC, portrait, fitted)");
  EXPECT_EQ(StreamOutputController::startedLine({main, rotated}, StreamVideoCodecSetting::hevc),
            "Streaming started: Main (HEVC), Rotated (portrait, rotated)");
  EXPECT_EQ(StreamOutputController::liveOutputDescription({main}), "Streaming to Main");
  EXPECT_EQ(StreamOutputController::liveOutputDescription({main, backup, rotated}),
            "Streaming to 3 destinations");
  EXPECT_EQ(StreamOutputController::audioFramesPerBlock(44100), 441);
  EXPECT_EQ(StreamOutputController::audioFramesPerBlock(48000), 480);
  EXPECT_EQ(StreamOutputController::audioFramesPerBlock(99), 1);
}

StreamDestinationStatus status(const std::string& name, State state) {
  StreamDestinationStatus made;
  made.name = name;
  made.state = std::move(state);
  return made;
}

TEST(StreamOutputControllerSteps, Summary) {
  const State publishing = State::Publishing{};
  const State connecting = State::Connecting{};
  const State reconnecting = State::Reconnecting{2, "Connection refused"};
  struct Case {
    std::vector<StreamDestinationStatus> statuses;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "Not streaming"},
      {{status("A", reconnecting)}, "Reconnecting (attempt 2): Connection refused"},
      {{status("A", publishing), status("B", reconnecting)},
       "B reconnecting (attempt 2): Connection refused"},
      {{status("A", connecting), status("B", connecting)}, "Connecting…"},
      {{status("A", publishing)}, "Streaming"},
      {{status("A", publishing), status("B", publishing), status("C", publishing)},
       "Streaming to 3"},
      {{status("A", publishing), status("B", State::Stopped{}), status("C", connecting)},
       "Streaming to 1 of 3"},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(StreamOutputController::summary(testCase.statuses), testCase.expected);
}

TEST(StreamOutputControllerSteps, HealthRulesInOrder) {
  constexpr std::uint64_t started = 100'000'000'000ull;
  constexpr std::uint64_t second = 1'000'000'000ull;
  const auto running = [&](auto change) {
    StreamOutputStatistics statistics;
    statistics.startedUptime = started;
    statistics.lastVideoPacketUptime = started + 9 * second;
    statistics.lastAudioPacketUptime = started + 9 * second;
    statistics.destinations = {status("Main", State::Publishing{})};
    statistics.videoBitrateKilobits = statistics.configuredVideoBitrateKilobits = 6000;
    change(statistics);
    return statistics;
  };
  const auto nothing = [](StreamOutputStatistics&) {};
  struct Case {
    StreamOutputStatistics statistics;
    std::uint64_t now;
    Health expected;
  };
  const std::vector<Case> cases = {
      {running(nothing), started + 10 * second, Health::Live{}},
      {running([](auto& s) {
         s.consecutiveVideoFailureCount = 12;
         s.consecutiveAudioFailureCount = 12;
       }),
       started + 10 * second, Health::Warning{"Video has stopped encoding: unknown reason"}},
      // The first five seconds: no stall rule, even before any packet.
      {running([](auto& s) { s.lastVideoPacketUptime = s.lastAudioPacketUptime = 0; }),
       started + 5 * second - 1, Health::Live{}},
      {running([](auto& s) { s.lastVideoPacketUptime = s.lastAudioPacketUptime = 0; }),
       started + 5 * second, Health::Warning{"No video has been encoded for several seconds"}},
      // Exactly three seconds is not yet "at least 3 s old" by the nanosecond rule.
      {running([&](auto& s) { s.lastVideoPacketUptime = started + 7 * second + 1; }),
       started + 10 * second, Health::Live{}},
      {running([&](auto& s) { s.lastVideoPacketUptime = started + 7 * second; }),
       started + 10 * second, Health::Warning{"No video has been encoded for several seconds"}},
      {running([](auto& s) {
         s.consecutiveAudioFailureCount = 12;
         s.audioFailureReason = "no converter";
       }),
       started + second, Health::Warning{"Audio has stopped encoding: no converter"}},
      {running([&](auto& s) { s.lastAudioPacketUptime = started; }), started + 10 * second,
       Health::Warning{"No audio has been encoded for several seconds"}},
      {running([](auto& s) {
         s.destinations.push_back(status("Backup", State::Reconnecting{1, "refused"}));
       }),
       started + 10 * second, Health::Warning{"Backup reconnecting (attempt 1): refused"}},
      {running([](auto& s) {
         s.destinations = {status("Main", State::Reconnecting{3, "gone"})};
       }),
       started + 10 * second, Health::Warning{"Reconnecting (attempt 3): gone"}},
      {running([](auto& s) { s.destinations.push_back(status("Backup", State::Connecting{})); }),
       started + 10 * second, Health::Warning{"Connecting…"}},
      {running([](auto& s) { s.videoBitrateKilobits = 3600; }), started + 10 * second,
       Health::Warning{"The connection cannot carry 6000 kbit/s; sending 3600"}},
      {running([](auto& s) {
         s.destinations[0].encoderBitrateKilobits = 1500;
         s.destinations[0].configuredEncoderBitrateKilobits = 3000;
       }),
       started + 10 * second,
       Health::Warning{"Main's connection cannot carry 3000 kbit/s; sending 1500"}},
      {running([](auto& s) {
         s.destinations.push_back(status("Phone", State::Stopped{}));
         s.destinations.back().encoderFailureReason = "Its encoder could not be started";
       }),
       started + 10 * second, Health::Warning{"Phone: Its encoder could not be started"}},
  };
  for (std::size_t index = 0; index < cases.size(); ++index)
    EXPECT_EQ(StreamOutputController::health(true, "Streaming", cases[index].statistics,
                                             cases[index].now),
              cases[index].expected)
        << "case " << index;
  EXPECT_EQ(StreamOutputController::health(false, "Not streaming", {}, 0), Health(Health::Idle{}));
  EXPECT_EQ(StreamOutputController::health(false, "Main has no stream key", {}, 0),
            Health(Health::Failed{"Main has no stream key"}));
}

TEST(StreamOutputControllerSteps, MeasuredBitrateIsSampledAndSmoothed) {
  constexpr std::uint64_t second = 1'000'000'000ull;
  StreamByteRateMeter meter;
  EXPECT_EQ(meter.update(0, 0, 10 * second), 0) << "the first refresh only samples";
  EXPECT_EQ(meter.update(0, 500'000, 10 * second + 300'000'000), 0) << "under 0.4 s";
  const int first = meter.update(0, 1'000'000, 11 * second);
  EXPECT_EQ(first, 8000);
  const int second_ = meter.update(first, 1'750'000, 12 * second);
  EXPECT_EQ(second_, 7400) << "0.7 × 8000 + 0.3 × 6000";
  EXPECT_EQ(meter.update(second_, 100, 13 * second), 7400) << "a count that went down";
  EXPECT_EQ(meter.lastSample, (StreamByteRateMeter::Sample{1'750'000, 12 * second}));
}

TEST(StreamOutputControllerSteps, SilenceIsReportedAtMostEveryHalfMinute) {
  constexpr std::uint64_t second = 1'000'000'000ull;
  StreamSilenceReporter reporter;
  using Report = StreamSilenceReporter::Report;
  EXPECT_EQ(reporter.observe(0, 0, 1 * second), std::nullopt);
  EXPECT_EQ(reporter.observe(480, 2, 2 * second), (Report{480, 2})) << "the first growth at once";
  EXPECT_EQ(reporter.observe(960, 3, 12 * second), std::nullopt);
  EXPECT_EQ(reporter.observe(1440, 5, 31 * second), std::nullopt);
  EXPECT_EQ(reporter.observe(1920, 6, 32 * second), (Report{1440, 4})) << "the whole growth";
  EXPECT_EQ(reporter.observe(1920, 9, 70 * second), std::nullopt) << "no new silence";
  EXPECT_EQ(reporter.reportedDroppedAudioBlockCount, 9u);
  EXPECT_EQ(reporter.observe(10, 0, 71 * second), std::nullopt) << "a new stream";
  EXPECT_EQ(reporter.reportedInsertedSilenceFrameCount, 10);
}

TEST_F(StreamOutputControllerTest,
       StartsOnlyWithEnabledCheckedDestinationsAndAttachesNothingOtherwise) {
  auto videoTap = std::make_shared<ProgramOutputTap>();
  auto audioTap = std::make_shared<ProgramAudioTap>();
  StreamOutputSettings settings;
  controller->toggle(settings, canvas(), 48000, videoTap, audioTap);
  EXPECT_EQ(controller->statusText(), "No stream destination is enabled");
  EXPECT_EQ(controller->health(), Health(Health::Failed{"No stream destination is enabled"}));

  auto disabled = destination("Off", StreamDestinationProtocol::rtmp, "rtmp://a/live", "k");
  disabled.isEnabled = false;
  settings.destinations = {disabled};
  controller->toggle(settings, canvas(), 48000, videoTap, audioTap);
  EXPECT_EQ(controller->statusText(), "No stream destination is enabled");

  settings.destinations = {destination("Main", StreamDestinationProtocol::rtmp, "rtmp://a/live"),
                           destination("Second", StreamDestinationProtocol::srt, "rtmp://b")};
  controller->toggle(settings, canvas(), 48000, videoTap, audioTap);
  EXPECT_EQ(controller->statusText(), "Main has no stream key") << "the first failure";
  EXPECT_FALSE(controller->isStarting());
  EXPECT_EQ(videoTap->attachedQueueCount(), 0);
  EXPECT_EQ(registry->count(), 0u);

  // Without a stream, the live changes do nothing.
  controller->applyWhileRunning(settings);
  controller->updateDestinations(settings);
  EXPECT_EQ(controller->statusText(), "Main has no stream key");
}

TEST_F(StreamOutputControllerTest, AStopWhileStartingUndoesTheStartWhenTheWorkerArrives) {
  auto videoTap = std::make_shared<ProgramOutputTap>();
  auto audioTap = std::make_shared<ProgramAudioTap>();
  VideoSettings small = canvas();
  small.width = 320;
  small.height = 180;
  StreamOutputSettings settings;
  settings.destinations = {
      destination("Backup", StreamDestinationProtocol::srt, "srt://127.0.0.1:9")};
  ShowJournal::shared().buffer().drain();
  controller->toggle(settings, small, 44100, videoTap, audioTap);
  EXPECT_TRUE(controller->isStarting());
  EXPECT_EQ(controller->statusText(), "Starting…");
  EXPECT_EQ(controller->health(), Health(Health::Idle{}));
  EXPECT_EQ(videoTap->attachedQueueCount(), 1);
  controller->toggle(settings, small, 44100, videoTap, audioTap);  // under way: nothing
  controller->stop();
  ASSERT_TRUE(MainQueue::shared().runUntil([&] { return !controller->isStarting(); },
                                           std::chrono::seconds(20)));
  EXPECT_FALSE(controller->isRunning());
  EXPECT_EQ(controller->statusText(), "Not streaming");
  EXPECT_EQ(videoTap->attachedQueueCount(), 0);
  EXPECT_EQ(registry->count(), 0u);
  for (const auto& line : ShowJournal::shared().buffer().drain().lines)
    EXPECT_EQ(line.text.rfind("Streaming", 0), std::string::npos) << line.text;

  // The next start runs, with 10 ms blocks of 441 frames for 44.1 kHz.
  controller->toggle(settings, small, 44100, videoTap, audioTap);
  ASSERT_TRUE(MainQueue::shared().runUntil([&] { return controller->isRunning(); },
                                           std::chrono::seconds(20)));
  EXPECT_EQ(controller->statusText(), "Connecting…");
  EXPECT_EQ(registry->count(), 1u);
  EXPECT_EQ(registry->interruptionWarning("quit")->detail,
            "Streaming to Backup\n\nEveryone watching will be disconnected.");
  bool finished = false;
  registry->finalizeAll([&] { finished = true; });
  ASSERT_TRUE(MainQueue::shared().runUntil([&] { return finished; }, std::chrono::seconds(20)));
  EXPECT_EQ(registry->count(), 0u) << "the stream unregistered as it stopped";
  EXPECT_FALSE(controller->isRunning());
  std::vector<std::string> streaming;
  for (const auto& line : ShowJournal::shared().buffer().drain().lines)
    if (line.text.rfind("Streaming", 0) == 0) streaming.push_back(line.text);
  EXPECT_EQ(streaming,
            (std::vector<std::string>{"Streaming started: Backup", "Streaming stopped"}));
}

}  // namespace
}  // namespace vorlantic
