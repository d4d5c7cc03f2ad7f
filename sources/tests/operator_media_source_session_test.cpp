#include "sources/media/operator_media_source_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/devices/fake_audio_system.h"
#include "audio/engine/live/input_recording_audio_taps.h"
#include "audio/engine/live/live_audio_media_scheduling.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "audio/program_audio_queue.h"
#include "model/input/input_synchronization_delay.h"
#include "model/show/show.h"
#include "platform/host_clock.h"
#include "platform/main_queue.h"
#include "platform/user_defaults.h"
#include "sources/composite/operator_composite_source_session.h"
#include "sources/framework/source_delay_errors.h"
#include "sources/media/media_transport_store.h"
#include "sources/tests/media_fixtures.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/composite_render_configuration_store.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::operator_media_source_session_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A plain colour with a tone, or the tone alone.
bool makeColour(const fs::path& file, const std::string& colour, double seconds) {
  const std::string d = std::to_string(seconds);
  return mediatesting::makeMedia(
      file, {"-f", "lavfi", "-i", "color=c=" + colour + ":s=64x36:r=25:d=" + d, "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:v", "libx264", "-pix_fmt",
             "yuv420p", "-g", "5", "-c:a", "aac", "-shortest"});
}

// Red turning lime at 0.5 s inside one group of pictures, so that the only keyframe before
// the lime half is red.
bool makeRedThenLime(const fs::path& file) {
  return mediatesting::makeMedia(
      file,
      {"-f", "lavfi", "-i",
       "color=c=red:s=64x36:r=25:d=1,drawbox=c=lime:t=fill:enable='gte(t,0.5)'", "-c:v", "libx264",
       "-pix_fmt", "yuv420p", "-x264-params", "keyint=25:min-keyint=25:scenecut=0"});
}

// Black and silent, then white and a tone from 0.52 s (a picture boundary) on.
bool makeFlashAndBeep(const fs::path& file) {
  return mediatesting::makeMedia(
      file, {"-f", "lavfi", "-i",
             "color=c=black:s=64x36:r=25:d=1,drawbox=c=white:t=fill:enable='gte(t,0.5)'", "-f",
             "lavfi", "-i", "aevalsrc=exprs='if(gte(t,0.52),0.5*sin(2*PI*1000*t),0)':s=48000:d=1",
             "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "5", "-c:a", "pcm_s16le"});
}

// White with a beep from the first picture for 0.2 s, then black and silent to 1 s: the
// item's first picture and its first sound.
bool makeFlashFirst(const fs::path& file) {
  return mediatesting::makeMedia(
      file, {"-f", "lavfi", "-i",
             "color=c=black:s=64x36:r=25:d=1,drawbox=c=white:t=fill:enable='lt(t,0.2)'", "-f",
             "lavfi", "-i", "aevalsrc=exprs='if(lt(t,0.2),0.5*sin(2*PI*1000*t),0)':s=48000:d=1",
             "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "5", "-c:a", "pcm_s16le"});
}

// A tone whose sound skips 40 ms of file time at 0.4 s: no frames are missing, only the
// stamps jump.
bool makeSkippingTone(const fs::path& file) {
  return mediatesting::makeMedia(
      file, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-af",
             "asetpts='PTS+gte(T,0.4)*0.04/TB'", "-c:a", "pcm_f32le"});
}

// A steady level, so that the sum of two fading items tells their gains apart.
bool makeLevel(const fs::path& file, double level) {
  return mediatesting::makeMedia(
      file, {"-f", "lavfi", "-i", "aevalsrc=exprs=" + std::to_string(level) + ":s=48000:d=1",
             "-c:a", "pcm_f32le"});
}

struct Media {
  fs::path folder = mediatesting::freshFolder("media-session");
  Media() {
    makeRedThenLime(folder / "turning.mp4");
    makeFlashAndBeep(folder / "flash.mov");
    makeFlashFirst(folder / "flash-first.mov");
    makeLevel(folder / "high.wav", 0.5);
    makeLevel(folder / "low.wav", 0.25);
    makeColour(folder / "red.mp4", "red", 1.0);
    makeColour(folder / "lime.mp4", "lime", 1.0);
    makeColour(folder / "blue.mp4", "blue", 2.0);
    mediatesting::makeTone(folder / "tone.wav", 48000, 0.6);
    makeSkippingTone(folder / "skipping.mkv");
  }
  ~Media() { fs::remove_all(folder); }
  std::string operator()(const std::string& name) const { return (folder / name).string(); }
};

const Media& media() {
  static const Media made;
  return made;
}

MediaFileInputSettings settingsOf(const std::vector<std::string>& names) {
  MediaFileInputSettings settings;
  for (const std::string& name : names) settings.items.push_back({Uuid::random(), media()(name)});
  return settings;
}

std::string colourOf(const LiveVideoFrame& frame) {
  int r, g, b;
  if (const StillImage* still = frame.surface.still()) {
    const std::uint8_t* p =
        still->pixels.data() + still->bytesPerRow * (still->height / 2) + 4 * (still->width / 2);
    r = p[0], g = p[1], b = p[2];
  } else {
    const PixelBuffer& buffer = *frame.surface.buffer();
    const auto p = picturetesting::pixel(buffer, buffer.width() / 2, buffer.height() / 2);
    r = p.r, g = p.g, b = p.b;
  }
  const auto near = [](int v, int want) { return std::abs(v - want) <= 40; };
  if (near(r, 255) && near(g, 0) && near(b, 0)) return "red";
  if (near(r, 0) && near(g, 255) && near(b, 0)) return "lime";
  if (near(r, 0) && near(g, 0) && near(b, 255)) return "blue";
  if (near(r, 0) && near(g, 0) && near(b, 0)) return "black";
  if (near(r, 255) && near(g, 255) && near(b, 255)) return "white";
  return "other";
}

// The live audio output over the fake device layer, with what the worker's ingress
// received for one input read from its sync-check tap.
struct Speakers {
  fs::path folder = mediatesting::freshFolder("media-session-speakers");
  UserDefaults defaults{folder / "settings.json"};
  audio::FakeAudioSystem system;
  std::shared_ptr<LiveAudioOutputController> controller;
  std::shared_ptr<ProgramAudioQueue> received = std::make_shared<ProgramAudioQueue>(480, 1000);
  Uuid inputID;

  Speakers(const Show& show, const Uuid& input) : inputID(input) {
    audio::FakeAudioSystem::Device device;
    device.uid = "speakers";
    device.name = "Speakers";
    system.setDefaultOutput(system.addDevice(device));
    LiveAudioOutputController::Environment environment;
    environment.audioSystem = &system;
    environment.defaults = &defaults;
    environment.workerLaneCount = 1;
    controller = LiveAudioOutputController::create(environment);
    controller->start(show, AudioOutputSettings::default_(), SwitcherRuntimeState{}, nullptr);
    MainQueue::shared().runUntil([&] { return controller->isRunning().get(); }, 5s);
    controller->syncCheckAudioTaps()->attach(inputID, received);
  }
  ~Speakers() {
    controller->syncCheckAudioTaps()->detach(inputID, received);
    // The worker's streams live on the fake system: let the worker go before it.
    const std::weak_ptr<LiveAudioWorker> worker = controller->worker();
    bool stopped = false;
    controller->stop([&](std::optional<LiveAudioVST3StateCapture>) { stopped = true; });
    MainQueue::shared().runUntil([&] { return stopped && worker.expired(); }, 5s);
    controller.reset();
    fs::remove_all(folder);
  }

  // Seconds on the host clock at which each received frame is placed, with its left sample
  // and its frame on the host clock at the show rate.
  struct Frame {
    double placedAt;
    float sample;
    std::int64_t position;
  };
  std::vector<Frame> drain() {
    std::vector<Frame> frames;
    std::vector<float> left(480), right(480);
    const double rate = static_cast<double>(controller->runningSampleRate());
    while (const auto header = received->dequeue(left, right))
      for (int i = 0; i < header->frameCount; ++i)
        frames.push_back(
            {static_cast<double>(header->startFrame + i) / rate, left[i], header->startFrame + i});
    return frames;
  }
};

// Where the frames placed one after another do not follow on: the index of each frame
// placed elsewhere than just after the one before it.
std::vector<std::size_t> discontinuities(const std::vector<Speakers::Frame>& frames) {
  std::vector<std::size_t> found;
  for (std::size_t i = 1; i < frames.size(); ++i)
    if (frames[i].position != frames[i - 1].position + 1) found.push_back(i);
  return found;
}

// Stands in for the live audio output's scheduling facts: its lead (or one set here) and a
// restart generation that only the test bumps.
class Scheduling : public LiveAudioMediaScheduling {
 public:
  std::weak_ptr<const LiveAudioMediaScheduling> output;
  std::atomic<std::int64_t> lead{-1};  // below 0: the output's
  std::atomic<std::uint64_t> restartGeneration{0};

  LiveAudioMediaSchedulingValues mediaSchedulingValues(const Uuid& inputID) const override {
    LiveAudioMediaSchedulingValues values;
    if (const auto live = output.lock()) values = live->mediaSchedulingValues(inputID);
    if (const std::int64_t set = lead.load(); set >= 0) values.mediaSchedulingLeadNanoseconds = set;
    values.placementRestartGeneration = restartGeneration.load();
    return values;
  }
};

// What a test puts between the session and the live audio output.
struct Seams {
  std::shared_ptr<Scheduling> scheduling;
  std::function<void(const TimestampedMediaSampleDescriptor&)> soundReleaseProbe;
  std::function<void(std::uint64_t)> pictureLatenessProbe;
  SourceDelayProofConfiguration delay = SourceDelayProofConfiguration::default_();
};

struct Session {
  std::shared_ptr<LiveVideoFrameStore> hub = LiveVideoFrameStore::make();
  std::shared_ptr<MediaTransportStore> transport = std::make_shared<MediaTransportStore>();
  Uuid inputID = Uuid::random();
  MediaFileInputSettings settings;
  Show show = Show::new_(Uuid::random());
  std::shared_ptr<CompositeRenderConfigurationStore> configuration;
  std::mutex lock;
  std::vector<std::string> statuses;
  std::vector<AutomationTrigger> triggers;  // main queue
  // The file the transport told of as each trigger arrived.
  std::vector<std::string> filenamesAtTriggers;  // main queue
  std::vector<std::vector<MediaPlaylistItem>> rescans;
  std::unique_ptr<Speakers> speakers;
  Seams seams;
  std::shared_ptr<OperatorMediaSourceSession> session;

  explicit Session(MediaFileInputSettings mediaSettings, std::int64_t delayMilliseconds = 0,
                   bool withSpeakers = false, Seams testSeams = {})
      : settings(std::move(mediaSettings)), seams(std::move(testSeams)) {
    ShowInput input;
    input.id = inputID;
    input.name = "Clips";
    input.source = settings;
    input.synchronizationDelay.milliseconds = delayMilliseconds;
    show.video.width = 64;
    show.video.height = 36;
    show.video.frameRate = {25, 1};
    show.inputs.push_back(input);
    configuration = std::make_shared<CompositeRenderConfigurationStore>(show);
    std::weak_ptr<LiveAudioOutputController> audioOutput;
    if (withSpeakers) {
      speakers = std::make_unique<Speakers>(show, inputID);
      audioOutput = speakers->controller;
      if (seams.scheduling) seams.scheduling->output = speakers->controller;
    }
    session = OperatorMediaSourceSession::make({
        input,
        hub,
        audioOutput,
        transport,
        configuration,
        seams.delay,
        [this](const OperatorSourceLifecycleState& state) {
          std::lock_guard guard(lock);
          if (const auto* offline =
                  std::get_if<OperatorSourceLifecycleState::Offline>(&state.value()))
            statuses.push_back("offline: " + offline->text);
          else
            statuses.push_back(state == OperatorSourceLifecycleState::running() ? "running"
                                                                                : "stopped");
        },
        [this](const std::vector<MediaPlaylistItem>& items) { rescans.push_back(items); },
        [this](AutomationTrigger trigger) {
          triggers.push_back(trigger);
          filenamesAtTriggers.push_back(snapshot().filename);
        },
        {},
        seams.pictureLatenessProbe,
        seams.scheduling,
        seams.soundReleaseProbe,
    });
  }
  ~Session() {
    session->stop();
    waitFor([&] { return lastStatus() == "stopped"; }, 2s);
    // What the session already told the main queue reaches this one, not the next test's.
    MainQueue::shared().runUntilIdle();
  }

  std::string lastStatus() {
    std::lock_guard guard(lock);
    return statuses.empty() ? "" : statuses.back();
  }
  // Every wait ends as soon as its condition holds; the limits are generous so that a busy
  // machine's slow start does not read as a fault.
  bool waitFor(const std::function<bool()>& predicate, std::chrono::nanoseconds timeout) {
    return MainQueue::shared().runUntil(predicate, timeout * 3);
  }
  void start() {
    session->start();
    ASSERT_TRUE(waitFor([&] { return !lastStatus().empty(); }, 5s));
  }
  std::optional<LiveVideoFrame> frame() { return hub->latestFrame(inputID); }
  std::string shown() {
    const auto latest = frame();
    return latest ? colourOf(*latest) : "nothing";
  }
  std::uint64_t sequence() {
    const auto latest = frame();
    return latest ? latest->descriptor.timing.sequenceNumber : 0;
  }
  MediaTransportSnapshot snapshot() {
    return transport->input(inputID)->snapshot().value_or(MediaTransportSnapshot{});
  }
  bool shows(const std::string& colour, std::chrono::nanoseconds timeout = 3s) {
    return waitFor([&] { return shown() == colour; }, timeout);
  }
  bool plays() {
    return waitFor([&] { return session->isPlayingForTesting() && sequence() > 0; }, 3s);
  }
  // Until the session and its published transport both play or both do not: a run begins
  // only once its file has been probed, which a busy machine does late.
  bool playing(bool expected) {
    return waitFor(
        [&] {
          return session->isPlayingForTesting() == expected && snapshot().isPlaying == expected;
        },
        3s);
  }
  void settle() { MainQueue::shared().runFor(150ms); }
};

TEST(OperatorMediaSourceSession, StartsCuedWithTheDefaultSwitches) {
  Session s(settingsOf({"red.mp4", "lime.mp4"}));
  s.start();
  EXPECT_EQ(s.lastStatus(), "running");
  ASSERT_TRUE(s.shows("red"));
  EXPECT_EQ(s.sequence(), 0u);  // a cue, not a played picture
  s.settle();
  EXPECT_FALSE(s.session->isPlayingForTesting());
  EXPECT_EQ(s.snapshot().filename, "red.mp4");
  EXPECT_FALSE(s.snapshot().isPlaying);
  EXPECT_TRUE(s.waitFor([&] { return std::abs(s.snapshot().duration - 1.0) < 0.1; }, 3s));
  EXPECT_TRUE(s.waitFor(
      [&] { return std::abs(s.snapshot().playlistTotalDuration.value_or(0) - 2) < 0.2; }, 3s));
}

TEST(OperatorMediaSourceSession, PlaysContinuouslyAtOnceAndEndsThePlaylistOnce) {
  MediaFileInputSettings settings = settingsOf({"red.mp4", "lime.mp4"});
  settings.playsContinuously = true;
  Session s(settings);
  const std::uint64_t began = hostClockNanoseconds();
  s.start();
  ASSERT_TRUE(s.plays());
  EXPECT_EQ(s.shown(), "red");
  ASSERT_TRUE(s.shows("lime", 3s));
  const std::uint64_t redSequence = s.sequence();
  EXPECT_GT(redSequence, 1u);
  ASSERT_TRUE(s.waitFor([&] { return s.triggers.size() == 3; }, 4s));
  EXPECT_EQ(s.triggers, (std::vector<AutomationTrigger>{AutomationTrigger::mediaPlaybackFinished,
                                                        AutomationTrigger::mediaPlaybackFinished,
                                                        AutomationTrigger::playlistFinished}));
  // Two one-second items paced on the host clock.
  EXPECT_GE(hostClockNanoseconds() - began, 1'800'000'000u);
  s.settle();
  EXPECT_FALSE(s.session->isPlayingForTesting());
  EXPECT_EQ(s.shown(), "lime");
  EXPECT_EQ(s.snapshot().filename, "lime.mp4");
  EXPECT_NEAR(s.snapshot().elapsed, s.snapshot().duration, 1e-9);
  EXPECT_EQ(s.triggers.size(), 3u);
}

// A composite over the clip draws a picture per decoded picture while it plays, and none
// once it has ended.
TEST(OperatorMediaSourceSession, ACompositeOverAClipFollowsItsPicturesUntilItEnds) {
  MediaFileInputSettings settings = settingsOf({"red.mp4"});
  settings.playsContinuously = true;
  Session s(settings);
  ShowInput composite;
  composite.id = Uuid::random();
  composite.name = "Over the clip";
  CompositeInputSettings layers;
  layers.layers = {CompositeLayer{Uuid::random(), s.inputID, true, std::nullopt, 1, std::nullopt}};
  composite.source = layers;
  s.show.inputs.push_back(composite);
  s.configuration->update(s.show);
  const auto drawn = [&]() -> std::optional<std::uint64_t> {
    const auto frame = s.hub->latestFrame(composite.id);
    if (!frame) return std::nullopt;
    return frame->descriptor.timing.sequenceNumber;
  };
  const auto over = OperatorCompositeSourceSession::make(
      {composite.id, s.hub, s.configuration, [](const OperatorSourceLifecycleState&) {}, nullptr});
  over->start();
  s.start();
  ASSERT_TRUE(s.plays());
  ASSERT_TRUE(s.waitFor([&] { return s.triggers.size() == 2; }, 4s));
  const std::uint64_t clipPictures = s.sequence() + 1;
  ASSERT_TRUE(s.waitFor([&] { return drawn().has_value(); }, 1s));
  // The clip's own picture settles once its end is shown.
  const auto clipRevision = [&] { return s.frame() ? s.frame()->revision : std::nullopt; };
  auto settled = clipRevision();
  while (s.waitFor([&] { return clipRevision() != settled; }, 200ms / 3)) settled = clipRevision();
  const std::uint64_t afterEnd = *drawn();
  // The cue and each played picture. On a busy machine the composite's ticks and the
  // clip's pictures, both at 25 a second, fall close enough that a tick may see two new
  // pictures as one: at least half of them must still be drawn.
  EXPECT_LE(afterEnd + 1, clipPictures + 3);
  EXPECT_GE(2 * (afterEnd + 1), clipPictures);
  // Nothing changes once the clip has ended: not one more picture in ten ticks.
  EXPECT_FALSE(s.waitFor([&] { return *drawn() != afterEnd; }, 400ms / 3));
  EXPECT_EQ(clipRevision(), settled);
  over->stop();
}

TEST(OperatorMediaSourceSession, SynchronizationDelayLimits) {
  {
    Session s(settingsOf({"red.mp4"}));
    EXPECT_NO_THROW(s.session->updateSynchronizationDelay({4000}));
    try {
      s.session->updateSynchronizationDelay({4001});
      ADD_FAILURE() << "4001 ms accepted";
    } catch (const SourceDelayConfigurationError& error) {
      EXPECT_NE(std::string(error.what()).find("4001"), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("4000"), std::string::npos) << error.what();
    }
  }
  Session s(settingsOf({"red.mp4"}), 4001);
  s.start();
  EXPECT_EQ(s.lastStatus().rfind("offline: ", 0), 0u) << s.lastStatus();
  EXPECT_NE(s.lastStatus().find("4001"), std::string::npos);
  s.settle();
  EXPECT_FALSE(s.frame());
}

// A delay line that cannot hold what the input hands it takes that input offline with the
// line's own reason; the other inputs play on, and the refused one still stops cleanly.
TEST(OperatorMediaSourceSession, ARefusingDelayLineTakesOnlyItsInputOffline) {
  Seams tight;
  tight.delay.maximumBufferedBytes = 1;
  MediaFileInputSettings looping = settingsOf({"red.mp4"});
  looping.playsContinuously = true;
  looping.loopsPlaylist = true;
  Session refused(looping, 40, false, tight);
  Session other(looping, 40);
  refused.start();
  other.start();
  EXPECT_TRUE(refused.waitFor([&] { return refused.lastStatus().rfind("offline: ", 0) == 0; }, 3s))
      << refused.lastStatus();
  EXPECT_NE(refused.lastStatus().find("exceeding its 1-byte limit."), std::string::npos)
      << refused.lastStatus();
  EXPECT_TRUE(other.shows("red"));
  EXPECT_EQ(other.lastStatus(), "running");
  EXPECT_FALSE(refused.frame());
  refused.session->stop();
  EXPECT_TRUE(refused.waitFor([&] { return refused.lastStatus() == "stopped"; }, 2s));
  EXPECT_TRUE(other.shows("red"));
  // The fixture stops the session again and waits for that stop's own report.
  std::lock_guard guard(refused.lock);
  refused.statuses.clear();
}

// Reaching and leaving Program by the four switches, from a cued first item.
TEST(OperatorMediaSourceSession, ProgramRules) {
  struct Case {
    bool continuously, playsIn, restartsIn, pausesOut;
    bool playingAfterIn, playingAfterOut;
  };
  const std::vector<Case> cases{
      {true, true, true, true, true, true},       {false, true, true, true, true, false},
      {false, true, false, false, true, true},    {false, false, true, true, false, false},
      {false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.continuously << c.playsIn << c.restartsIn << c.pausesOut);
    MediaFileInputSettings settings = settingsOf({"blue.mp4"});
    settings.playsContinuously = c.continuously;
    settings.playsOnProgramIn = c.playsIn;
    settings.restartsPlaylistOnProgramIn = c.restartsIn;
    settings.pausesOnProgramOut = c.pausesOut;
    Session s(settings);
    s.start();
    ASSERT_TRUE(s.shows("blue"));
    s.session->mediaDidEnterProgram();
    EXPECT_TRUE(s.playing(c.playingAfterIn));
    s.settle();
    EXPECT_EQ(s.session->isPlayingForTesting(), c.playingAfterIn);
    s.session->mediaDidExitProgram();
    EXPECT_TRUE(s.playing(c.playingAfterOut));
    s.settle();
    EXPECT_EQ(s.session->isPlayingForTesting(), c.playingAfterOut);
  }
}

// The commands by state: what plays afterwards and which item stands.
TEST(OperatorMediaSourceSession, CommandsByState) {
  struct Case {
    std::string name;
    bool playingFirst;
    std::function<void(OperatorSourceSession&)> command;
    bool playingAfter;
    std::string colour;
  };
  const std::vector<Case> cases{
      {"play resumes a cued item", false, [](auto& x) { x.playMedia(false); }, true, "red"},
      {"pause stops a playing item", true, [](auto& x) { x.pauseMedia(); }, false, "red"},
      {"pause changes nothing cued", false, [](auto& x) { x.pauseMedia(); }, false, "red"},
      {"next cues when cued", false, [](auto& x) { x.nextMediaItem(); }, false, "lime"},
      {"next plays when playing", true, [](auto& x) { x.nextMediaItem(); }, true, "lime"},
      {"go to the third cues it", false, [](auto& x) { x.goToMediaItem(2); }, false, "blue"},
      {"go to past the end does nothing", false, [](auto& x) { x.goToMediaItem(3); }, false, "red"},
      {"previous on the first stays", false, [](auto& x) { x.previousMediaItem(); }, false, "red"},
      {"restart while playing plays", true, [](auto& x) { x.restartCurrentMediaItem(); }, true,
       "red"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(settingsOf({"red.mp4", "lime.mp4", "blue.mp4"}));
    s.start();
    ASSERT_TRUE(s.shows("red"));
    if (c.playingFirst) {
      s.session->playMedia(false);
      ASSERT_TRUE(s.plays());
    }
    c.command(*s.session);
    EXPECT_TRUE(s.shows(c.colour));
    EXPECT_TRUE(s.playing(c.playingAfter));
    // And it stays so.
    s.settle();
    EXPECT_EQ(s.session->isPlayingForTesting(), c.playingAfter);
    EXPECT_EQ(s.snapshot().isPlaying, c.playingAfter);
  }
}

TEST(OperatorMediaSourceSession, SeekTargets) {
  struct Case {
    double to;
    double stored;
  };
  for (const Case& c : std::vector<Case>{{25, 0.9}, {-3, 0}, {NAN, 0}, {0.5, 0.5}}) {
    SCOPED_TRACE(c.to);
    Session s(settingsOf({"red.mp4"}));
    s.start();
    ASSERT_TRUE(s.waitFor([&] { return s.snapshot().duration > 0.9; }, 3s));
    s.session->seekMedia(c.to, true);
    s.settle();
    EXPECT_NEAR(s.session->elapsedForTesting(), c.stored, 1e-6);
    EXPECT_FALSE(s.session->isPlayingForTesting());
  }
}

TEST(OperatorMediaSourceSession, APausedSeekCuesTheKeyframeOrTheExactPicture) {
  Session s(settingsOf({"turning.mp4"}));
  s.start();
  ASSERT_TRUE(s.shows("red"));
  ASSERT_TRUE(s.waitFor([&] { return s.snapshot().duration > 0.9; }, 3s));
  // Each seek changes the picture, so each one is seen to land.
  struct Step {
    double to;
    bool precise;
    std::string colour;
  };
  for (const Step& step :
       std::vector<Step>{{0.7, true, "lime"}, {0.8, false, "red"}, {0.6, true, "lime"}}) {
    SCOPED_TRACE(step.to);
    s.session->seekMedia(step.to, step.precise);
    EXPECT_TRUE(s.shows(step.colour, 2s));
  }
  EXPECT_FALSE(s.session->isPlayingForTesting());
}

MediaFileInputSettings crossfading(const std::vector<std::string>& names, double seconds) {
  MediaFileInputSettings settings = settingsOf(names);
  settings.crossfadeDuration = seconds;
  settings.playsContinuously = true;
  return settings;
}

// Plays items of flash.mov through the hub and the live audio output: each beep is placed
// at the time its flash fell due, not a scheduling lead (or a late wake of the sound
// reader) after it. The flash is timed by when it fell due rather than by when it reached
// the hub, which a busy machine's late reader would move.
// With firstPictureLateness, each flash's picture also reaches the hub within it of its due
// time.
void expectFlashesWithTheirBeeps(
    MediaFileInputSettings settings, std::size_t count,
    std::optional<std::chrono::nanoseconds> firstPictureLateness = {}) {
  settings.playsContinuously = true;
  // Each picture handed on: when, and how long after it fell due.
  struct Handed {
    std::uint64_t at, lateness;
  };
  std::mutex lock;
  std::vector<Handed> handed;
  Seams seams;
  seams.pictureLatenessProbe = [&](std::uint64_t lateness) {
    const std::uint64_t now = hostClockNanoseconds();
    std::lock_guard guard(lock);
    handed.push_back({now, lateness});
  };
  Session s(settings, 0, true, seams);
  ASSERT_TRUE(s.speakers->controller->isRunning().get());
  s.start();
  // When the hub got each played flash's first picture seen here, and how many pictures
  // went by unseen just before it (one of them may have been the first white one).
  std::vector<std::uint64_t> flashes, unseen;
  bool wasWhite = false;
  std::uint64_t lastSequence = 0;
  ASSERT_TRUE(s.waitFor(
      [&] {
        const auto latest = s.frame();
        if (!latest || latest->descriptor.timing.sequenceNumber == 0) return false;
        const std::uint64_t sequence = latest->descriptor.timing.sequenceNumber;
        if (sequence == lastSequence) return false;
        const bool white = colourOf(*latest) == "white";
        if (white && !wasWhite) {
          flashes.push_back(
              static_cast<std::uint64_t>(latest->descriptor.timing.presentationTime.nanoseconds()));
          unseen.push_back(lastSequence > 0 ? sequence - lastSequence - 1 : 0);
        }
        wasWhite = white;
        lastSequence = sequence;
        return flashes.size() == count;
      },
      3s * static_cast<int>(count)));
  ASSERT_TRUE(s.waitFor(
      [&] {
        return !s.triggers.empty() && s.triggers.back() == AutomationTrigger::playlistFinished;
      },
      3s));
  s.settle();
  const std::vector<Speakers::Frame> frames = s.speakers->drain();
  ASSERT_FALSE(frames.empty());
  // A beep begins with the first loud frame after a tenth of a second without one.
  std::vector<double> beeps;
  std::optional<std::size_t> lastLoud;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (std::abs(frames[i].sample) <= 0.1f) continue;
    if (!lastLoud || i - *lastLoud > 4800) beeps.push_back(frames[i].placedAt);
    lastLoud = i;
  }
  ASSERT_EQ(beeps.size(), count);
  ASSERT_GT(s.speakers->controller->mediaSchedulingLeadNanoseconds(), 40'000'000);
  std::lock_guard guard(lock);
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    // The flash picture is the first handed on once it reached the hub.
    const auto flash = std::find_if(handed.begin(), handed.end(),
                                    [&](const Handed& h) { return h.at >= flashes[i]; });
    ASSERT_NE(flash, handed.end());
    const double due = static_cast<double>(flash->at - flash->lateness) / 1e9;
    // A picture period (25 per second) more for each picture that went by unseen.
    EXPECT_NEAR(beeps[i], due, 0.010 + 0.040 * static_cast<double>(unseen[i]));
    if (firstPictureLateness && unseen[i] == 0) {
      EXPECT_LE(flash->lateness, static_cast<std::uint64_t>(firstPictureLateness->count()));
    }
  }
}

// An item's first picture and its first sound start together, also on the item played
// after it: the readers are open before the run's clock starts, and the sound goes its lead
// ahead of the first picture. The picture may be late by the two picture periods a busy
// machine's reader takes to wake, which a viewer does not see as out of sync; it was late by a
// decoder's start-up.
TEST(OperatorMediaSourceSession, AnItemsFirstPictureAndSoundStartTogether) {
  MediaFileInputSettings settings = settingsOf({"flash-first.mov", "flash-first.mov"});
  expectFlashesWithTheirBeeps(settings, 2, 80ms);
}

TEST(OperatorMediaSourceSession, AFlashAndABeepReachTheHubAndTheWorkerTogether) {
  expectFlashesWithTheirBeeps(settingsOf({"flash.mov"}), 1);
}

// With crossfades on the sound goes through the crossfade stream both runs of a fade
// write into: there too it lands with its pictures, also on the item a fade led into.
TEST(OperatorMediaSourceSession, FlashesAndBeepsStayTogetherThroughTheCrossfadeStream) {
  {
    SCOPED_TRACE("one item");
    expectFlashesWithTheirBeeps(crossfading({"flash.mov"}, 0.2), 1);
  }
  {
    SCOPED_TRACE("after a fade");
    expectFlashesWithTheirBeeps(crossfading({"flash.mov", "flash.mov"}, 0.2), 2);
  }
}

// One block of sound leaving the delay line after it was due changes nothing of where the
// blocks go: each is placed where the one before it ended, the late one too.
TEST(OperatorMediaSourceSession, PlacementStaysGaplessAfterALateRelease) {
  std::atomic<int> released{0};
  std::atomic<bool> wasLate{false};
  Seams seams;
  seams.soundReleaseProbe = [&](const TimestampedMediaSampleDescriptor& descriptor) {
    if (++released != 20) return;
    // Held until well after it was due: lateness on the real clock is the case under test.
    const auto due = static_cast<std::uint64_t>(descriptor.timing.presentationTime.nanoseconds());
    while (hostClockNanoseconds() < due + 50'000'000) std::this_thread::sleep_for(5ms);
    wasLate = true;
  };
  MediaFileInputSettings settings = settingsOf({"tone.wav"});
  settings.playsContinuously = true;
  Session s(settings, 0, true, seams);
  s.start();
  ASSERT_TRUE(s.waitFor([&] { return s.triggers.size() == 2; }, 3s));
  s.settle();
  ASSERT_TRUE(wasLate);
  const std::vector<Speakers::Frame> frames = s.speakers->drain();
  // All of the 0.6 s tone, laid end to end.
  EXPECT_EQ(frames.size(), 28800u);
  EXPECT_EQ(discontinuities(frames), std::vector<std::size_t>{});
}

// A restart of the input's placement (the mix not taking its sound) makes the next block
// anchor anew at its own time. The file's sound skips 40 ms of file time at 0.4 s, which
// the blocks laid end to end do not follow until the restart.
TEST(OperatorMediaSourceSession, PlacementReanchorsAfterAPlacementRestart) {
  auto scheduling = std::make_shared<Scheduling>();
  std::mutex lock;
  std::optional<std::int64_t> firstStamp, restartedStamp;
  Seams seams;
  seams.scheduling = scheduling;
  seams.soundReleaseProbe = [&](const TimestampedMediaSampleDescriptor& descriptor) {
    const std::int64_t stamp = descriptor.timing.presentationTime.nanoseconds();
    std::lock_guard guard(lock);
    if (!firstStamp) firstStamp = stamp;
    // Well past the skip: this block is the first after the restart.
    if (!restartedStamp && stamp - *firstStamp >= 600'000'000) {
      restartedStamp = stamp;
      ++scheduling->restartGeneration;
    }
  };
  MediaFileInputSettings settings = settingsOf({"skipping.mkv"});
  settings.playsContinuously = true;
  Session s(settings, 0, true, seams);
  s.start();
  ASSERT_TRUE(s.waitFor([&] { return s.triggers.size() == 2; }, 4s));
  s.settle();
  std::int64_t restarted;
  {
    std::lock_guard guard(lock);
    ASSERT_TRUE(restartedStamp);
    restarted = *restartedStamp;
  }
  const std::vector<Speakers::Frame> frames = s.speakers->drain();
  EXPECT_EQ(frames.size(), 48000u);
  // Gapless across the skip; then one step forward, to the restarted block's own time.
  const std::vector<std::size_t> steps = discontinuities(frames);
  ASSERT_EQ(steps.size(), 1u);
  const Speakers::Frame& anchored = frames[steps[0]];
  EXPECT_EQ(anchored.position,
            InputRecordingAudioTaps::startFrame(MediaTimestamp(restarted), 48000));
  const double step = anchored.placedAt - frames[steps[0] - 1].placedAt;
  EXPECT_NEAR(step, 0.040, 0.002);
}

// Sound is handed on a lead ahead of its time; the playlist hears of what has played.
TEST(OperatorMediaSourceSession, ASoundOnlyItemReportsWhatHasPlayed) {
  auto scheduling = std::make_shared<Scheduling>();
  scheduling->lead = 300'000'000;  // far ahead, so that a report a lead early shows
  Seams seams;
  seams.scheduling = scheduling;
  MediaFileInputSettings settings = settingsOf({"high.wav"});
  settings.playsContinuously = true;
  Session s(settings, 0, false, seams);
  const std::uint64_t began = hostClockNanoseconds();
  const auto played = [&] { return static_cast<double>(hostClockNanoseconds() - began) / 1e9; };
  s.start();
  double furthest = 0, aheadBy = 0;
  ASSERT_TRUE(s.waitFor(
      [&] {
        const double elapsed = std::max(s.session->elapsedForTesting(), s.snapshot().elapsed);
        furthest = std::max(furthest, elapsed);
        aheadBy = std::max(aheadBy, elapsed - played());
        return !s.triggers.empty();
      },
      3s));
  // The item ends once its second of sound has played, not a lead early.
  EXPECT_GE(played(), 1.0);
  EXPECT_EQ(s.triggers.front(), AutomationTrigger::mediaPlaybackFinished);
  EXPECT_TRUE(s.waitFor([&] { return s.triggers.size() == 2; }, 1s));
  // Progress came along, never ahead of the time played.
  EXPECT_GT(furthest, 0.5);
  EXPECT_LE(aheadBy, 0.001);
}

// With advancing and looping on or off, the end of the first of two items.
TEST(OperatorMediaSourceSession, EndOfItem) {
  struct Case {
    bool advances, loops;
    std::vector<AutomationTrigger> afterLast;
    bool heldOnFirst;
  };
  using T = AutomationTrigger;
  const std::vector<Case> cases{
      {false,
       false,
       {T::mediaPlaybackFinished, T::mediaPlaybackFinished, T::playlistFinished},
       true},
      {false, true, {T::mediaPlaybackFinished, T::mediaPlaybackFinished}, true},
      {true,
       false,
       {T::mediaPlaybackFinished, T::mediaPlaybackFinished, T::playlistFinished},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.advances << c.loops);
    MediaFileInputSettings settings = settingsOf({"red.mp4", "lime.mp4"});
    settings.advancesToNextItem = c.advances;
    settings.loopsPlaylist = c.loops;
    Session s(settings);
    s.start();
    s.session->playMedia(false);
    ASSERT_TRUE(s.plays());
    ASSERT_TRUE(s.waitFor([&] { return !s.triggers.empty(); }, 3s));
    // An advance plays once the next file is probed and opened.
    EXPECT_TRUE(s.playing(!c.heldOnFirst));
    s.settle();
    EXPECT_EQ(s.triggers.front(), T::mediaPlaybackFinished);
    EXPECT_EQ(s.session->isPlayingForTesting(), !c.heldOnFirst);
    if (c.heldOnFirst) {
      EXPECT_EQ(s.shown(), "red");
      EXPECT_EQ(s.triggers.size(), 1u);
      EXPECT_NEAR(s.snapshot().elapsed, s.snapshot().duration, 1e-9);
      // Play moves on from the held item.
      s.session->playMedia(false);
    }
    ASSERT_TRUE(s.shows("lime"));
    ASSERT_TRUE(s.waitFor([&] { return s.triggers.size() >= 2; }, 3s));
    s.settle();
    EXPECT_EQ(s.triggers, c.afterLast);
    EXPECT_FALSE(s.session->isPlayingForTesting());
  }
}

TEST(OperatorMediaSourceSession, SkipsUnplayableItems) {
  {
    const fs::path gone = media().folder / "gone.mp4";
    MediaFileInputSettings settings = settingsOf({"red.mp4", "lime.mp4"});
    settings.items.insert(settings.items.begin(), {Uuid::random(), gone.string()});
    Session s(settings);
    s.start();
    s.session->playMedia(false);
    EXPECT_TRUE(s.shows("red"));
    EXPECT_TRUE(s.plays());
    EXPECT_EQ(s.snapshot().unavailableFileCount, 1);
  }
  {
    MediaFileInputSettings settings;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
      settings.items.push_back({Uuid::random(), (media().folder / name).string()});
    Session s(settings);
    s.start();
    s.session->playMedia(false);
    s.settle();
    EXPECT_FALSE(s.session->isPlayingForTesting());
    EXPECT_FALSE(s.frame());
    EXPECT_EQ(s.snapshot().unavailableFileCount, 3);
    EXPECT_FALSE(s.snapshot().isPlaying);
  }
}

// A movie whose header promises six seconds of pictures and sound and whose samples are
// gone: its tracks open and end at once.
bool makeHeaderOnly(const fs::path& file) {
  const fs::path whole = file.string() + ".whole.mp4";
  if (!mediatesting::makeMedia(
          whole, {"-f", "lavfi", "-i", "color=c=red:s=64x36:r=25:d=6", "-f", "lavfi", "-i",
                  "sine=duration=6", "-c:v", "libx264", "-c:a", "aac", "-movflags", "+faststart"}))
    return false;
  std::ifstream in(whole, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(whole);
  const std::size_t samples = bytes.find("mdat");
  if (samples == std::string::npos) return false;
  std::ofstream(file, std::ios::binary) << bytes.substr(0, samples + 4);
  return true;
}

TEST(OperatorMediaSourceSession, AFileWithoutMediaLeavesItsLoopingPlaylistStopped) {
  const fs::path empty = media().folder / "header-only.mp4";
  ASSERT_TRUE(makeHeaderOnly(empty));
  MediaFileInputSettings settings;
  settings.items.push_back({Uuid::random(), empty.string()});
  settings.loopsPlaylist = true;
  settings.playsContinuously = true;
  Session s(settings);
  // Every snapshot published, to see the run begin and end.
  std::vector<bool> playing;
  const auto subscription = s.transport->input(s.inputID)->observableSnapshot().subscribe(
      MainQueue::shared(), [&](const std::optional<MediaTransportSnapshot>& snapshot) {
        if (snapshot) playing.push_back(snapshot->isPlaying);
      });
  s.start();
  // The run is tried and given up, after which nothing more happens; a spinning playlist
  // never stops playing.
  const bool gaveUp = MainQueue::shared().runUntil(
      [&] {
        return std::find(playing.begin(), playing.end(), true) != playing.end() &&
               !playing.back() && !s.session->isPlayingForTesting();
      },
      5s);
  s.settle();
  const auto ends =
      std::count(s.triggers.begin(), s.triggers.end(), AutomationTrigger::mediaPlaybackFinished);
  EXPECT_LE(ends, 2);
  EXPECT_TRUE(gaveUp);
  EXPECT_FALSE(s.session->isPlayingForTesting());
  EXPECT_EQ(s.snapshot().elapsed, 0.0);
  fs::remove(empty);
}

TEST(OperatorMediaSourceSession, SoundOnlyItemShowsBlackAndEnds) {
  MediaFileInputSettings settings = settingsOf({"tone.wav"});
  settings.playsContinuously = true;
  Session s(settings);
  s.start();
  EXPECT_TRUE(s.shows("black"));
  EXPECT_TRUE(s.waitFor([&] { return s.triggers.size() == 2; }, 3s));
  EXPECT_GT(s.session->elapsedForTesting(), 0.5);
}

TEST(OperatorMediaSourceSession, AnUnreadableSoundOnlyItemEnds) {
  // A file with a sound extension whose contents are no sound at all.
  const fs::path bad = media().folder / "bad.wav";
  {
    std::FILE* file = std::fopen(bad.c_str(), "w");
    std::fputs("not a sound", file);
    std::fclose(file);
  }
  MediaFileInputSettings settings = settingsOf({"red.mp4"});
  settings.items.insert(settings.items.begin(), {Uuid::random(), bad.string()});
  settings.playsContinuously = true;
  Session s(settings);
  s.start();
  EXPECT_TRUE(s.shows("red", 4s));
  fs::remove(bad);
}

TEST(OperatorMediaSourceSession, SequenceNumbersRunOnAcrossRuns) {
  MediaFileInputSettings settings = settingsOf({"red.mp4", "lime.mp4"});
  settings.playsContinuously = true;
  Session s(settings);
  s.start();
  ASSERT_TRUE(s.plays());
  s.settle();
  const std::uint64_t first = s.sequence();
  s.session->nextMediaItem();
  ASSERT_TRUE(s.shows("lime"));
  ASSERT_TRUE(s.waitFor([&] { return s.sequence() > first; }, 2s));
}

TEST(OperatorMediaSourceSession, DelayedPicturesArriveAfterTheDelay) {
  Session s(settingsOf({"blue.mp4"}), 500);
  s.start();
  ASSERT_TRUE(s.shows("blue", 2s));  // the cue is not delayed
  const std::uint64_t played = hostClockNanoseconds();
  s.session->playMedia(false);
  ASSERT_TRUE(s.waitFor([&] { return s.sequence() > 0; }, 3s));
  const std::uint64_t arrived = hostClockNanoseconds();
  EXPECT_GE(arrived - played, 450'000'000u);
  EXPECT_LT(arrived - played, 1'500'000'000u);
}

TEST(OperatorMediaSourceSession, StoppingWhileAReaderWaitsReturnsAtOnce) {
  Session s(settingsOf({"blue.mp4"}));
  s.start();
  s.session->playMedia(false);
  ASSERT_TRUE(s.plays());
  const auto before = std::chrono::steady_clock::now();
  s.session->pauseMedia();
  EXPECT_FALSE(s.session->isPlayingForTesting());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 200ms);
  s.settle();
  const std::uint64_t sequence = s.sequence();
  MainQueue::shared().runFor(300ms);
  EXPECT_EQ(s.sequence(), sequence);
  EXPECT_TRUE(s.triggers.empty());
  EXPECT_GT(s.snapshot().elapsed, 0.0);
}

// Playlist edits while a run plays.
TEST(OperatorMediaSourceSession, PlaylistChanges) {
  struct Case {
    std::string name;
    std::function<void(MediaFileInputSettings&)> edit;
    std::string colour;
    bool playing;
  };
  const std::vector<Case> cases{
      {"appending keeps the run",
       [](auto& m) {
         m.items.push_back({Uuid::random(), media()("blue.mp4")});
       },
       "red", true},
      {"removing the current item plays the next", [](auto& m) { m.items.erase(m.items.begin()); },
       "lime", true},
      {"emptying the playlist stops", [](auto& m) { m.items.clear(); }, "red", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaFileInputSettings settings = settingsOf({"red.mp4", "lime.mp4"});
    Session s(settings);
    s.start();
    s.session->playMedia(false);
    ASSERT_TRUE(s.plays());
    c.edit(settings);
    s.session->updateMediaSettings(settings);
    EXPECT_TRUE(s.shows(c.colour));
    EXPECT_TRUE(s.playing(c.playing));
    s.settle();
    EXPECT_EQ(s.session->isPlayingForTesting(), c.playing);
  }
}

TEST(OperatorMediaSourceSession, FolderRescans) {
  const fs::path folder = mediatesting::freshFolder("media-rescan");
  fs::copy_file(media()("red.mp4"), folder / "a.mp4");
  MediaFileInputSettings settings;
  settings.folderPath = folder.string();
  Session s(settings);
  s.start();
  ASSERT_TRUE(s.waitFor([&] { return s.rescans.size() == 1; }, 3s));
  ASSERT_EQ(s.rescans[0].size(), 1u);
  EXPECT_TRUE(s.shows("red"));
  fs::copy_file(media()("lime.mp4"), folder / "b.mp4");
  s.session->refreshImages();
  ASSERT_TRUE(s.waitFor([&] { return s.rescans.size() == 2; }, 3s));
  ASSERT_EQ(s.rescans[1].size(), 2u);
  EXPECT_EQ(s.rescans[1][0].id, s.rescans[0][0].id);  // kept by path
  s.session->refreshImages();                         // nothing changed: no report
  s.settle();
  EXPECT_EQ(s.rescans.size(), 2u);
  fs::remove_all(folder);
}

TEST(OperatorMediaSourceSession, LoudnessGainsApplyOnlyWhileTheInputLevels) {
  const std::map<std::string, double> gains{{"/clips/a.mp4", -6}, {"/clips/b.mp4", 0}};
  EXPECT_EQ(OperatorMediaSourceSession::loudnessGain(gains, "/clips/a.mp4", false), 1.0f);
  EXPECT_NEAR(OperatorMediaSourceSession::loudnessGain(gains, "/clips/a.mp4", true), 0.501187f,
              1e-6);
  EXPECT_EQ(OperatorMediaSourceSession::loudnessGain(gains, "/clips/b.mp4", true), 1.0f);
  EXPECT_EQ(OperatorMediaSourceSession::loudnessGain(gains, "/clips/c.mp4", true), 1.0f);
}

TEST(OperatorMediaSourceSession, ReadableMeansARegularFileWeMayRead) {
  EXPECT_TRUE(OperatorMediaSourceSession::isReadableFile(media()("red.mp4")));
  EXPECT_FALSE(OperatorMediaSourceSession::isReadableFile(media().folder.string()));
  EXPECT_FALSE(OperatorMediaSourceSession::isReadableFile(media()("missing.mp4")));
}

TEST(OperatorMediaSourceSession, SoundIsCutIntoTenMillisecondPiecesWithTheGain) {
  const auto block =
      audio::AudioBlock::make(48000, 2, 1024, 1'000'000'000, [](std::span<float* const> planes) {
        for (float* plane : planes)
          for (int i = 0; i < 1024; ++i) plane[i] = 0.5f;
      });
  ASSERT_TRUE(block);
  const auto pieces = OperatorMediaSourceSession::splitScaled(*block, 480, 0.501187f);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].frameCount(), 480);
  EXPECT_EQ(pieces[1].frameCount(), 480);
  EXPECT_EQ(pieces[2].frameCount(), 64);
  EXPECT_EQ(pieces[1].presentationTimeNanoseconds(), 1'010'000'000);
  EXPECT_FLOAT_EQ(pieces[2].plane(1)[63], 0.5f * 0.501187f);
  const auto unscaled = OperatorMediaSourceSession::splitScaled(*block, 2048, 1.0f);
  ASSERT_EQ(unscaled.size(), 1u);
  EXPECT_EQ(unscaled[0].data(), block->data());  // no copy without a gain or a cut
}

TEST(OperatorMediaSourceSession, CrossfadeHandsOverAtTheDurationLessTheFade) {
  // A first item of 2 s leaves a busy machine time to open the next one's readers first.
  Session s(crossfading({"blue.mp4", "red.mp4"}, 0.4));
  s.start();
  // The run's start publishes the transport playing.
  ASSERT_TRUE(s.waitFor([&] { return s.snapshot().isPlaying; }, 3s));
  const std::uint64_t began = hostClockNanoseconds();
  ASSERT_TRUE(s.waitFor([&] { return s.snapshot().filename == "red.mp4"; }, 3s));
  const double handover = static_cast<double>(hostClockNanoseconds() - began) / 1e9;
  EXPECT_NEAR(handover, 1.6, 0.08);
  // Both pictures mixed while the fade lasts.
  std::set<std::string> seen;
  s.waitFor(
      [&] {
        seen.insert(s.shown());
        return s.shown() == "red";
      },
      1s);
  EXPECT_TRUE(seen.contains("other")) << testing::PrintToString(seen);
  // Retired 250 ms after the fade: one report for the first item.
  ASSERT_TRUE(s.waitFor([&] { return !s.triggers.empty(); }, 1s));
  const double retired = static_cast<double>(hostClockNanoseconds() - began) / 1e9;
  EXPECT_NEAR(retired, 2.25, 0.1);
  s.waitFor([&] { return s.triggers.size() == 3; }, 3s);
  EXPECT_EQ(s.triggers, (std::vector<AutomationTrigger>{AutomationTrigger::mediaPlaybackFinished,
                                                        AutomationTrigger::mediaPlaybackFinished,
                                                        AutomationTrigger::playlistFinished}));
}

TEST(OperatorMediaSourceSession, TwoFadingTonesFollowTheCrossfadeCurve) {
  constexpr double fade = 0.4;
  Session s(crossfading({"high.wav", "low.wav"}, fade), 0, true);
  s.start();
  ASSERT_TRUE(s.waitFor([&] { return s.triggers.size() == 3; }, 4s));
  s.settle();
  const std::vector<Speakers::Frame> frames = s.speakers->drain();
  ASSERT_GT(frames.size(), 48000u);
  // The incoming gain from the summed level, between the two items' levels.
  const double high = frames[4800].sample;
  const double low = frames[frames.size() - 4800].sample;
  ASSERT_GT(high - low, 0.1);
  const auto incoming = [&](const Speakers::Frame& f) { return (high - f.sample) / (high - low); };
  const auto middle = std::find_if(frames.begin(), frames.end(),
                                   [&](const Speakers::Frame& f) { return incoming(f) >= 0.5; });
  ASSERT_NE(middle, frames.end());
  const auto at = [&](double seconds) {
    return std::find_if(middle, frames.end(), [&](const Speakers::Frame& f) {
      return f.placedAt >= middle->placedAt + seconds;
    });
  };
  // The curve sin(x·π/2) / (sin(x·π/2) + cos(x·π/2)) through the fade, not a straight line.
  const auto curve = [](double x) {
    return std::sin(x * M_PI / 2) / (std::sin(x * M_PI / 2) + std::cos(x * M_PI / 2));
  };
  for (const double x : {0.1, 0.25, 0.75, 0.9}) {
    SCOPED_TRACE(x);
    const double offset = (x - 0.5) * fade;
    const auto frame = offset < 0 ? std::find_if(frames.begin(), middle,
                                                 [&](const Speakers::Frame& f) {
                                                   return f.placedAt >= middle->placedAt + offset;
                                                 })
                                  : at(offset);
    ASSERT_NE(frame, frames.end());
    EXPECT_NEAR(incoming(*frame), curve(x), 0.02);
  }
  const auto after = at(fade / 2 + 0.02);
  ASSERT_NE(after, frames.end());
  EXPECT_NEAR(incoming(*after), 1, 0.01);
}

TEST(OperatorMediaSourceSession, ASeekNearTheEndShortensTheFade) {
  Session s(crossfading({"blue.mp4", "red.mp4"}, 0.8));
  s.start();
  ASSERT_TRUE(s.plays());
  s.session->seekMedia(1.5, false);
  // The 0.5 s left from where the run began shorten the fade and leave a busy machine time
  // to open the next item before the first runs out: the next item comes in before the
  // first one has ended, which then reports its end once, after the fade. The session tells
  // the main queue both in the order they happen, so the file the transport showed as the
  // end arrived says which came first, however late the main queue runs.
  ASSERT_TRUE(s.waitFor([&] { return s.snapshot().filename == "red.mp4"; }, 3s));
  EXPECT_TRUE(s.waitFor([&] { return !s.triggers.empty(); }, 2s));
  s.settle();
  EXPECT_EQ(s.triggers, std::vector<AutomationTrigger>{AutomationTrigger::mediaPlaybackFinished});
  EXPECT_EQ(s.filenamesAtTriggers, std::vector<std::string>{"red.mp4"});
}

TEST(OperatorMediaSourceSession, NextPressedTwiceLandsOnTheItemAfterNext) {
  Session s(crossfading({"blue.mp4", "red.mp4", "lime.mp4"}, 0.3));
  s.start();
  ASSERT_TRUE(s.plays());
  s.session->nextMediaItem();
  s.session->nextMediaItem();
  EXPECT_TRUE(s.shows("lime"));
  // The transport tells of the item as it begins, as its first picture goes to the hub.
  EXPECT_TRUE(s.waitFor([&] { return s.snapshot().filename == "lime.mp4"; }, 1s));
  EXPECT_TRUE(s.session->isPlayingForTesting());
  s.settle();
  EXPECT_TRUE(s.triggers.empty());  // steps report no end of item
}

TEST(OperatorMediaSourceSession, APauseMidFadeLeavesTheIncomingPicture) {
  Session s(crossfading({"blue.mp4", "red.mp4"}, 1.0));
  s.start();
  ASSERT_TRUE(s.plays());
  s.session->nextMediaItem();
  ASSERT_TRUE(s.waitFor([&] { return s.snapshot().filename == "red.mp4"; }, 2s));
  MainQueue::shared().runFor(400ms);
  s.session->pauseMedia();
  EXPECT_TRUE(s.shows("red", 1s));
  MainQueue::shared().runFor(300ms);
  EXPECT_EQ(s.shown(), "red");
  EXPECT_FALSE(s.session->isPlayingForTesting());
  EXPECT_TRUE(s.triggers.empty());
}

TEST(OperatorMediaSourceSession, AFadeIntoASoundOnlyItemEndsOnBlack) {
  Session s(crossfading({"red.mp4", "tone.wav"}, 0.2));
  s.start();
  ASSERT_TRUE(s.plays());
  ASSERT_TRUE(s.waitFor([&] { return s.snapshot().filename == "tone.wav"; }, 2s));
  EXPECT_TRUE(s.shows("black", 1s));
}

}  // namespace
}  // namespace vorlantic::operator_media_source_session_test
