#include "sources/replay/operator_replay_source_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_block.h"
#include "audio/engine/live/media_audio_sample.h"
#include "model/journal/show_journal.h"
#include "model/show/show.h"
#include "platform/host_clock.h"
#include "platform/main_queue.h"
#include "platform/testing/allocation_counter.h"
#include "platform/testing/virtual_time.h"
#include "sources/media/media_transport_store.h"
#include "sources/tests/media_fixtures.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/composite_render_configuration_store.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A solid colour with a steady tone, as a clip of the replay ring would be.
bool makeReplayClip(const fs::path& file, const std::string& colour, double seconds, int frequency,
                    const std::string& size = "64x36") {
  const std::string d = std::to_string(seconds);
  return mediatesting::makeMedia(
      file,
      {"-f", "lavfi", "-i", "color=c=" + colour + ":s=" + size + ":r=25:d=" + d, "-f", "lavfi",
       "-i", "sine=frequency=" + std::to_string(frequency) + ":sample_rate=48000:duration=" + d,
       "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac", "-b:a", "128k",
       "-shortest"});
}

struct ReplayClips {
  fs::path folder = mediatesting::freshFolder("replay-session");
  ReplayClips() {
    makeReplayClip(folder / "red.mp4", "red", 1.0, 1000);
    makeReplayClip(folder / "lime.mp4", "lime", 0.3, 1000);
    makeReplayClip(folder / "blue.mp4", "blue", 2.0, 1000);
    makeReplayClip(folder / "tone.mp4", "red", 4.0, 1000);
    makeReplayClip(folder / "narrow.mp4", "red", 2.0, 1000, "48x36");
    mediatesting::makeMedia(
        folder / "sound.m4a",
        {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:d=1", "-c:a", "aac"});
  }
  fs::path operator()(const std::string& name) const { return folder / name; }
};

const ReplayClips& replayClips() {
  static const ReplayClips made;
  return made;
}

ReplayPlaybackClip clipNamed(const std::string& name, double duration, std::string label = "") {
  ReplayPlaybackClip clip;
  clip.id = Uuid::random();
  clip.url = replayClips()(name);
  clip.durationSeconds = duration;
  clip.fileDurationSeconds = duration;
  clip.label = label.empty() ? name : label;
  return clip;
}

ReplayPlaybackSequence playoutOf(std::vector<ReplayPlaybackClip> list, double fade = 0,
                                 double speed = 1) {
  ReplayPlaybackSequence sequence;
  sequence.id = Uuid::random();
  sequence.clips = std::move(list);
  sequence.fadeSeconds = fade;
  sequence.speed = speed;
  return sequence;
}

picturetesting::Bgra centrePixel(const LiveVideoFrame& frame, int column = -1) {
  const PixelBuffer& buffer = *frame.surface.buffer();
  return picturetesting::pixel(buffer, column < 0 ? buffer.width() / 2 : column,
                               buffer.height() / 2);
}

// The session on virtual time with the real hub and transport store, its sound recorded
// where the live audio worker would take it.
struct ReplayRig {
  VirtualTimeEnvironment time;
  std::shared_ptr<LiveVideoFrameStore> hub = LiveVideoFrameStore::make();
  std::shared_ptr<MediaTransportStore> transport = std::make_shared<MediaTransportStore>();
  Uuid inputID = Uuid::random();
  std::shared_ptr<CompositeRenderConfigurationStore> configuration;
  std::mutex lock;
  std::vector<std::string> statuses;
  std::vector<float> sound;    // the left channel, in order
  std::vector<Uuid> finished;  // session queue, read after runUntilIdle
  std::shared_ptr<OperatorReplaySourceSession> session;

  ReplayRig() {
    replayClips();
    ShowJournal::shared().buffer().drain();
    Show show = Show::new_(Uuid::random());
    show.video.width = 64;
    show.video.height = 36;
    show.video.frameRate = {50, 1};
    configuration = std::make_shared<CompositeRenderConfigurationStore>(show);
    session = OperatorReplaySourceSession::make({
        inputID,
        hub,
        {},
        transport,
        [this](const OperatorSourceLifecycleState& state) {
          std::lock_guard guard(lock);
          statuses.push_back(state == OperatorSourceLifecycleState::running() ? "running"
                                                                              : "stopped");
        },
        configuration,
        {},
        [this](const MediaAudioSample& sample, MediaTimestamp) {
          std::lock_guard guard(lock);
          const auto left = sample.audio.plane(0);
          sound.insert(sound.end(), left.begin(), left.end());
        },
    });
    session->setReplaySequenceHandler([this](const Uuid& id) { finished.push_back(id); });
    session->start();
    time.runUntilIdle();
  }
  ~ReplayRig() {
    session->stop();
    time.runUntilIdle();
    session.reset();
    time.runUntilIdle();
  }

  std::optional<LiveVideoFrame> frame() { return hub->latestFrame(inputID); }
  MediaTransportSnapshot snapshot() {
    return transport->input(inputID)->snapshot().value_or(MediaTransportSnapshot{});
  }
  std::vector<float> soundSoFar() {
    std::lock_guard guard(lock);
    return sound;
  }
  void play(const ReplayPlaybackSequence& sequence) {
    session->playReplay(sequence);
    time.runUntilIdle();
  }
};

// The tone's frequency over a stretch of sound at 48 kHz, by its upward zero crossings.
double toneFrequency(const std::vector<float>& samples, std::size_t from, std::size_t count) {
  int crossings = 0;
  for (std::size_t i = from + 1; i < from + count && i < samples.size(); ++i)
    if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
  return crossings * 48000.0 / static_cast<double>(count);
}

TEST(ReplayRunTimeline, PlansTheWorkedExampleWithItsFades) {
  const std::uint64_t now = 1'000'000'000;
  ReplayPlaybackSequence sequence =
      playoutOf({clipNamed("red.mp4", 4), clipNamed("blue.mp4", 6)}, 0.5);
  struct Case {
    double speed;
    std::uint64_t secondStart, firstEnd, secondEnd;
  };
  for (const Case& c :
       {Case{1, 3'500'000'000, 4'000'000'000, 9'500'000'000},
        Case{0.5, 7'500'000'000, 8'000'000'000, 19'500'000'000}, Case{0.001, 0, 0, 0}}) {
    SCOPED_TRACE(c.speed);
    sequence.speed = c.speed;
    const auto runs = ReplayRunTimeline::plan(sequence, now);
    ASSERT_EQ(runs.size(), 2u);
    if (c.speed < 0.01) {
      // The session's floor: a speed below 0.01 plays as 0.01.
      EXPECT_EQ(runs[0].speed, 0.01);
      EXPECT_EQ(runs[0].fadeOutEndUptime, now + 400'000'000'000);
      continue;
    }
    EXPECT_EQ(runs[0].startUptime, now);
    EXPECT_EQ(runs[0].fadeInEndUptime, now);  // no fade-in for the first
    EXPECT_EQ(runs[0].fadeOutEndUptime, now + c.firstEnd);
    EXPECT_EQ(runs[0].fadeOutStartUptime, now + c.firstEnd - 500'000'000);
    EXPECT_EQ(runs[1].startUptime, now + c.secondStart);
    EXPECT_EQ(runs[1].fadeInEndUptime, now + c.secondStart + 500'000'000);
    EXPECT_EQ(runs[1].fadeOutEndUptime, now + c.secondEnd);
    EXPECT_EQ(runs[1].fadeOutStartUptime, runs[1].fadeOutEndUptime);  // no fade-out for the last
    EXPECT_FALSE(runs[0].isLast);
    EXPECT_TRUE(runs[1].isLast);
  }
}

TEST(ReplayRunTimeline, TheGainsOfTwoOverlappingClipsAddUpToOne) {
  const auto runs = ReplayRunTimeline::plan(
      playoutOf({clipNamed("red.mp4", 4), clipNamed("blue.mp4", 6)}, 0.5), 0);
  // The overlap is 3.5 s to 4 s.
  for (std::uint64_t t = 3'500'000'000; t <= 4'000'000'000; t += 50'000'000) {
    SCOPED_TRACE(t);
    EXPECT_NEAR(runs[0].audioGain(t) + runs[1].audioGain(t), 1.0, 1e-9);
    // The pictures fade as quarter sines: their squares add to one.
    EXPECT_NEAR(std::pow(runs[0].gain(t), 2) + std::pow(runs[1].gain(t), 2), 1.0, 1e-9);
  }
  EXPECT_EQ(runs[0].gain(1'000'000'000), 1.0);
  EXPECT_EQ(runs[1].gain(3'400'000'000), 0.0);
  EXPECT_EQ(runs[1].gain(9'000'000'000), 1.0);  // the last clip never fades out
}

TEST(ReplaySoundBlock, IsKeptWithinAMillisecondBeforeTheInPoint) {
  struct Case {
    double seconds, start, duration;
    ReplaySoundBlockDisposition want;
  };
  using D = ReplaySoundBlockDisposition;
  const Case cases[] = {
      {1.9995, 2, 1, D::play},                         // 0.5 ms before the in point
      {1.998, 2, 1, D::skip},                          // 2 ms before
      {0, 0, 1, D::play},      {-0.5, 0, 1, D::play},  // no in point: nothing before it is skipped
      {2.5, 2, 1, D::play},    {3, 2, 1, D::end},     {std::nan(""), 2, 1, D::skip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(replaySoundBlockDisposition(c.seconds, c.start, c.duration), c.want);
  }
}

TEST(OperatorReplaySourceSession, ASingleClipEndsOnceAndKeepsItsLastPicture) {
  ReplayRig rig;
  const ReplayPlaybackSequence sequence = playoutOf({clipNamed("red.mp4", 1.0, "12:00:01")});
  rig.play(sequence);
  rig.time.fastForwardBy(500ms);
  ASSERT_TRUE(rig.frame());
  EXPECT_GT(centrePixel(*rig.frame()).r, 200);
  MediaTransportSnapshot playing = rig.snapshot();
  EXPECT_TRUE(playing.isPlaying);
  EXPECT_EQ(playing.filename, "12:00:01");
  EXPECT_EQ(playing.kind, MediaTransportSnapshot::Kind::replay);
  EXPECT_NEAR(playing.elapsed, 0.5, 0.03);
  EXPECT_TRUE(rig.finished.empty());

  rig.time.fastForwardBy(600ms);
  EXPECT_EQ(rig.finished, std::vector<Uuid>{sequence.id});
  EXPECT_EQ(rig.session->runCountForTesting(), 0u);
  EXPECT_EQ(rig.session->liveReaderCountForTesting(), 0);
  ASSERT_TRUE(rig.frame());
  EXPECT_GT(centrePixel(*rig.frame()).r, 200);  // nothing withdrawn
  EXPECT_FALSE(rig.snapshot().isPlaying);
  rig.time.fastForwardBy(1s);
  EXPECT_EQ(rig.finished.size(), 1u);
  // The sound played too, about a second of it.
  EXPECT_NEAR(static_cast<double>(rig.soundSoFar().size()) / 48000, 1.0, 0.1);
}

TEST(OperatorReplaySourceSession, AFadeLongerThanAClipCrossfadesOnlyTheLastTwoOfThreeRuns) {
  ReplayRig rig;
  // Lime is shorter than the fade, so blue starts with it: at 1.6 s red, lime and blue
  // all play.
  rig.play(playoutOf(
      {clipNamed("blue.mp4", 2.0), clipNamed("lime.mp4", 0.3), clipNamed("red.mp4", 1.0)}, 0.5));
  rig.time.fastForwardBy(1600ms);
  ASSERT_TRUE(rig.frame());
  const auto mixed = centrePixel(*rig.frame());
  EXPECT_LT(mixed.b, 30) << "the first of three is not in the crossfade";
  EXPECT_GT(mixed.g, 40);
  EXPECT_GT(mixed.r, 40);
}

TEST(OperatorReplaySourceSession, HalfSpeedPlaysAFourSecondClipForEightAtHalfThePitch) {
  ReplayRig rig;
  rig.play(playoutOf({clipNamed("tone.mp4", 4.0)}, 0, 0.5));
  rig.time.fastForwardBy(2s);
  EXPECT_NEAR(rig.snapshot().elapsed, 1.0, 0.03);
  rig.time.fastForwardBy(5900ms);
  EXPECT_NEAR(rig.snapshot().elapsed, 3.95, 0.03);
  EXPECT_TRUE(rig.finished.empty());
  rig.time.fastForwardBy(200ms);
  EXPECT_EQ(rig.finished.size(), 1u);
  const std::vector<float> sound = rig.soundSoFar();
  EXPECT_NEAR(static_cast<double>(sound.size()) / 48000, 8.0, 0.2);
  ASSERT_GT(sound.size(), 48000u * 3);
  EXPECT_NEAR(toneFrequency(sound, 48000 * 2, 48000), 500, 10);
}

TEST(OperatorReplaySourceSession, AClipWithoutPicturesIsReportedOnceWhileItsSoundPlays) {
  ReplayRig rig;
  rig.play(playoutOf({clipNamed("sound.m4a", 1.0, "09:30:00")}));
  rig.time.fastForwardBy(1200ms);
  int reports = 0;
  for (const JournalLine& line : ShowJournal::shared().buffer().drain().lines)
    if (line.text == "Replay: 09:30:00 could not be read (no picture in the file)") ++reports;
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(rig.finished.size(), 1u);
  EXPECT_NEAR(static_cast<double>(rig.soundSoFar().size()) / 48000, 1.0, 0.1);
  EXPECT_NEAR(toneFrequency(rig.soundSoFar(), 12000, 24000), 1000, 20);
}

TEST(OperatorReplaySourceSession, ACuePictureFinishedAfterPlayingBeganIsNeverShown) {
  ReplayRig rig;
  const ReplayPlaybackClip cue = clipNamed("red.mp4", 1.0);
  // Both reach the session queue before the cue picture can be made, so the picture comes
  // back after the playout began.
  rig.session->showReplayIdle(&cue);
  rig.session->playReplay(playoutOf({clipNamed("blue.mp4", 2.0)}));
  rig.time.runUntilIdle();
  if (const auto frame = rig.frame()) {
    EXPECT_LT(centrePixel(*frame).r, 50) << "the cue was shown";
  }
  rig.time.fastForwardBy(300ms);
  ASSERT_TRUE(rig.frame());
  EXPECT_GT(centrePixel(*rig.frame()).b, 200);
  EXPECT_LT(centrePixel(*rig.frame()).r, 50);
}

TEST(OperatorReplaySourceSession, AClipWhoseFileIsGoneIsReportedAndTheSequenceStillEnds) {
  ReplayRig rig;
  ReplayPlaybackClip gone = clipNamed("red.mp4", 1.0, "11:00:00");
  gone.url = replayClips()("removed.mp4");
  const ReplayPlaybackSequence sequence = playoutOf({gone, clipNamed("blue.mp4", 0.5)});
  rig.play(sequence);
  rig.time.fastForwardBy(1200ms);
  ASSERT_TRUE(rig.frame());
  EXPECT_GT(centrePixel(*rig.frame()).b, 200);
  rig.time.fastForwardBy(400ms);
  EXPECT_EQ(rig.finished, std::vector<Uuid>{sequence.id});
  int reports = 0;
  for (const JournalLine& line : ShowJournal::shared().buffer().drain().lines)
    if (line.text == "Replay: 11:00:00 could not be read (no picture in the file)") ++reports;
  EXPECT_EQ(reports, 1);
}

TEST(OperatorReplaySourceSession, ANarrowerClipIsPillarboxedInACrossfade) {
  ReplayRig rig;
  rig.play(playoutOf({clipNamed("narrow.mp4", 2.0), clipNamed("blue.mp4", 2.0)}, 1.0));
  rig.time.fastForwardBy(1500ms);  // halfway through the fade
  ASSERT_TRUE(rig.frame());
  const auto middle = centrePixel(*rig.frame());
  const auto edge = centrePixel(*rig.frame(), 2);
  EXPECT_GT(middle.r, 60);
  EXPECT_GT(middle.b, 60);
  EXPECT_LT(edge.r, 20) << "the bars beside the 4:3 picture are black";
  EXPECT_GT(edge.b, 60);
}

TEST(OperatorReplaySourceSession, CancellingWakesWaitingReadersAtOnce) {
  ReplayRig rig;
  // The second clip's readers start at once and wait a second for their first picture.
  rig.play(playoutOf({clipNamed("red.mp4", 1.0), clipNamed("blue.mp4", 2.0)}));
  EXPECT_EQ(rig.session->startedRunCountForTesting(), 2u);
  EXPECT_EQ(rig.session->liveReaderCountForTesting(), 4);
  const std::uint64_t before = rig.time.now();
  rig.session->stopReplay();
  rig.time.runUntilIdle();
  EXPECT_EQ(rig.time.now(), before);
  EXPECT_EQ(rig.session->liveReaderCountForTesting(), 0);
  EXPECT_EQ(rig.session->runCountForTesting(), 0u);
  rig.time.fastForwardBy(3s);
  EXPECT_TRUE(rig.finished.empty()) << "a stopped sequence reports no end";
}

TEST(OperatorReplaySourceSession, StopEndsEverythingForGood) {
  ReplayRig rig;
  rig.play(playoutOf({clipNamed("red.mp4", 1.0)}));
  rig.time.fastForwardBy(300ms);
  ASSERT_TRUE(rig.frame());
  rig.session->stop();
  rig.time.runUntilIdle();
  EXPECT_EQ(rig.session->liveReaderCountForTesting(), 0);
  EXPECT_FALSE(rig.frame());
  EXPECT_FALSE(rig.transport->input(rig.inputID)->snapshot());
  {
    std::lock_guard guard(rig.lock);
    EXPECT_EQ(rig.statuses, (std::vector<std::string>{"running", "stopped"}));
  }
  rig.session->start();
  rig.play(playoutOf({clipNamed("red.mp4", 1.0)}));
  EXPECT_EQ(rig.session->runCountForTesting(), 0u);
  rig.time.fastForwardBy(2s);
  EXPECT_TRUE(rig.finished.empty());
}

TEST(OperatorReplaySourceSession, AnEmptySequenceChangesNothing) {
  ReplayRig rig;
  const ReplayPlaybackSequence playing = playoutOf({clipNamed("red.mp4", 1.0)});
  rig.play(playing);
  rig.time.fastForwardBy(200ms);
  rig.play(playoutOf({}));
  EXPECT_EQ(rig.session->runCountForTesting(), 1u);
  rig.time.fastForwardBy(1s);
  EXPECT_EQ(rig.finished, std::vector<Uuid>{playing.id});
}

TEST(OperatorReplaySourceSession, SeekingAndTheIdleClipMoveTheCue) {
  ReplayRig rig;
  ReplayPlaybackClip clip = clipNamed("blue.mp4", 1.0, "10:00:00");
  clip.startSeconds = 0.5;
  clip.fileDurationSeconds = 2.0;
  rig.session->showReplayIdle(&clip);
  rig.time.runUntilIdle();
  ASSERT_TRUE(rig.frame());
  EXPECT_GT(centrePixel(*rig.frame()).b, 200);
  struct Case {
    double to;
    double cue;
  };
  for (const Case& c : {Case{5, 2}, Case{-1, 0}, Case{1.25, 1.25}}) {
    SCOPED_TRACE(c.to);
    rig.session->seekMedia(c.to, false);
    rig.time.runUntilIdle();
    ASSERT_TRUE(rig.snapshot().replayTrim);
    EXPECT_EQ(rig.snapshot().replayTrim->positionSeconds, c.cue);
  }
  // The same clip again keeps the cue; another one resets it to its in point.
  rig.session->showReplayIdle(&clip);
  rig.time.runUntilIdle();
  EXPECT_EQ(rig.snapshot().replayTrim->positionSeconds, 1.25);
  ReplayPlaybackClip other = clip;
  other.id = Uuid::random();
  rig.session->showReplayIdle(&other);
  rig.time.runUntilIdle();
  EXPECT_EQ(rig.snapshot().replayTrim->positionSeconds, 0.5);
  EXPECT_EQ(rig.snapshot().filename, "10:00:00");
  rig.session->showReplayIdle(nullptr);
  rig.time.runUntilIdle();
  EXPECT_EQ(rig.snapshot().filename, "No clip selected");
}

// The sound path as the reader and the drain timer run it, driven block by block on
// virtual time: what the drain hands on is kept by the sink for a while, as the live
// audio worker keeps a block until it has mixed it.
struct SoundPathCase {
  const char* name;
  double speed;
  std::size_t blocksHeld;  // drained blocks the sink keeps alive
};

class ReplaySoundPath : public testing::TestWithParam<SoundPathCase> {};

TEST_P(ReplaySoundPath, AllocatesNothingAfterItsFirstBlocksAndStretchesTheTone) {
  const SoundPathCase& c = GetParam();
  VirtualTimeEnvironment time;
  constexpr int rate = 48000, blockFrames = 480, blockCount = 200, warmUp = 40;
  std::vector<float> drained;
  drained.reserve(static_cast<std::size_t>(blockFrames * blockCount * 3));
  std::vector<audio::AudioBlock> held(std::max<std::size_t>(1, c.blocksHeld));
  std::size_t next = 0;
  Show show = Show::new_(Uuid::random());
  auto session =
      OperatorReplaySourceSession::make({Uuid::random(),
                                         {},
                                         {},
                                         {},
                                         {},
                                         std::make_shared<CompositeRenderConfigurationStore>(show),
                                         {},
                                         [&](const MediaAudioSample& sample, MediaTimestamp) {
                                           const auto left = sample.audio.plane(0);
                                           drained.insert(drained.end(), left.begin(), left.end());
                                           if (c.blocksHeld > 0)
                                             held[next++ % held.size()] = sample.audio;
                                         }});
  ReplayPlaybackClip clip;
  clip.id = Uuid::random();
  clip.durationSeconds = 30;
  clip.fileDurationSeconds = 30;
  const std::uint64_t start = time.now();
  const auto run = session->makeRunForTesting(clip, c.speed, start);
  ASSERT_TRUE(run);
  const std::uint64_t step = static_cast<std::uint64_t>(10'000'000 / c.speed);
  std::uint64_t allocations = 0;
  for (int i = 0; i < blockCount; ++i) {
    const std::optional<audio::AudioBlock> block = audio::AudioBlock::make(
        rate, 2, blockFrames, std::int64_t{10'000'000} * i, [&](std::span<float* const> planes) {
          for (int j = 0; j < blockFrames; ++j) {
            const double t = static_cast<double>(i * blockFrames + j) / rate;
            planes[0][j] = planes[1][j] =
                static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * t));
          }
        });
    ASSERT_TRUE(block);
    const std::uint64_t due = start + step * static_cast<std::uint64_t>(i);
    const AllocationCounter counter;
    session->publishAudioForTesting(*block, *run, due);
    if (i >= warmUp) allocations += counter.allocations() + counter.frees();
    // Every 10 ms of the playout the drain runs, as its timer does.
    for (std::uint64_t at = 0; at < step; at += 10'000'000) {
      time.fastForwardBy(10ms);
      const AllocationCounter drainCounter;
      session->drainAudioForTesting();
      if (i >= warmUp) allocations += drainCounter.allocations() + drainCounter.frees();
    }
  }
  EXPECT_EQ(allocations, 0u) << c.name;
  // The playout's sound, 1/speed as long and at speed times the pitch, less what the
  // stretch still holds back.
  const double expected = blockCount * 0.01 / c.speed;
  EXPECT_NEAR(static_cast<double>(drained.size()) / rate, expected, 0.03) << c.name;
  ASSERT_GT(drained.size(), static_cast<std::size_t>(rate));
  EXPECT_NEAR(toneFrequency(drained, drained.size() / 2 - rate / 2, rate), 1000 * c.speed, 10)
      << c.name;
  session->stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaySoundPath,
                         testing::Values(SoundPathCase{"half speed, blocks let go at once", 0.5, 0},
                                         SoundPathCase{"half speed, twenty blocks held", 0.5, 20},
                                         SoundPathCase{"speed 1, three blocks held", 1.0, 3}),
                         [](const testing::TestParamInfo<SoundPathCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

// Sound held back by a slow writer comes out at once, in pieces the live audio worker
// takes, each placed straight after the one before.
TEST(ReplaySoundDrain, ALongDrainIsHandedOnInContiguousPieces) {
  VirtualTimeEnvironment time;
  struct Piece {
    std::int64_t frames;
    std::int64_t at;
  };
  std::vector<Piece> pieces;
  Show show = Show::new_(Uuid::random());
  auto session = OperatorReplaySourceSession::make(
      {Uuid::random(),
       {},
       {},
       {},
       {},
       std::make_shared<CompositeRenderConfigurationStore>(show),
       {},
       [&](const MediaAudioSample& sample, MediaTimestamp at) {
         pieces.push_back({sample.audio.frameCount(), at.nanoseconds()});
       }});
  ReplayPlaybackClip clip;
  clip.id = Uuid::random();
  clip.durationSeconds = 5;
  clip.fileDurationSeconds = 5;
  const std::uint64_t start = time.now();
  const auto run = session->makeRunForTesting(clip, 1, start);
  ASSERT_TRUE(run);
  // 300 ms of sound, all written before the drain first runs.
  for (int i = 0; i < 30; ++i) {
    const auto block = audio::AudioBlock::make(48000, 2, 480, std::int64_t{10'000'000} * i,
                                               [](std::span<float* const>) {});
    ASSERT_TRUE(block);
    session->publishAudioForTesting(*block, *run, start + std::uint64_t{10'000'000} * i);
  }
  time.fastForwardBy(300ms);
  session->drainAudioForTesting();
  ASSERT_EQ(pieces.size(), 3u);
  std::int64_t total = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    EXPECT_LE(pieces[k].frames, 4800);
    if (k > 0) {
      EXPECT_EQ(pieces[k].at - pieces[k - 1].at, pieces[k - 1].frames * 1'000'000'000 / 48000);
    }
    total += pieces[k].frames;
  }
  EXPECT_EQ(total, 30 * 480);
  session->stop();
}
}  // namespace
}  // namespace vorlantic
