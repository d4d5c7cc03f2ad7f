#include "audio/crossfade_audio_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "audio/crossfade_audio_stream.h"

namespace vorlantic::audio {
namespace {

constexpr std::uint64_t ms = 1'000'000;
constexpr std::uint64_t start = 1'000 * ms;  // an uptime well past zero

std::vector<float> mixerRamp(std::size_t frames, float first) {
  std::vector<float> values(frames);
  std::iota(values.begin(), values.end(), first);
  return values;
}

FloatPlanes stereo(std::size_t frames, float value) {
  return FloatPlanes(2, std::vector<float>(frames, value));
}

struct CrossfadeAudioMixerTest : testing::Test {
  CrossfadeAudioMixer mixer{48000, 2};
  Uuid a = Uuid::random();
  Uuid b = Uuid::random();
};

TEST_F(CrossfadeAudioMixerTest, OpposedFadesOfEqualSignalsSumToAConstant) {
  const FloatPlanes signal = {mixerRamp(480, 1.0f), mixerRamp(480, -480.0f)};
  ASSERT_TRUE(mixer.add(signal, 480, 1000, 1.0, 0.0, a, start));
  ASSERT_TRUE(mixer.add(signal, 480, 1000, 0.0, 1.0, b, start));
  EXPECT_EQ(1000, mixer.nextDrainFrame());
  const FloatPlanes out = mixer.drain(5000, start);
  ASSERT_EQ(2u, out.size());
  ASSERT_EQ(480u, out[0].size());
  for (std::size_t i = 0; i < 480; ++i) {
    ASSERT_NEAR(signal[0][i], out[0][i], 1e-3) << i;
    ASSERT_NEAR(signal[1][i], out[1][i], 1e-3) << i;
  }
  EXPECT_EQ(1480, mixer.nextDrainFrame());
}

TEST_F(CrossfadeAudioMixerTest, ABlockWithinAMillisecondOfTheWritersEndContinuesIt) {
  ASSERT_TRUE(mixer.add(stereo(480, 1.0f), 480, 0, 1.0, 1.0, a, start));
  ASSERT_TRUE(mixer.add(stereo(480, 2.0f), 480, 480 + 30, 1.0, 1.0, a, start));
  EXPECT_EQ(960, mixer.writtenThrough().at(a));
  ASSERT_TRUE(mixer.add(stereo(480, 3.0f), 480, 960 - 48, 1.0, 1.0, a, start));
  EXPECT_EQ(1440, mixer.writtenThrough().at(a));
  // Beyond a millisecond the block goes where it says, and the gap is silence.
  ASSERT_TRUE(mixer.add(stereo(480, 4.0f), 480, 1440 + 60, 1.0, 1.0, a, start));
  EXPECT_EQ(1980, mixer.writtenThrough().at(a));

  const FloatPlanes out = mixer.drain(10'000, start);
  ASSERT_EQ(1980u, out[0].size());
  EXPECT_EQ(1.0f, out[0][479]);
  EXPECT_EQ(2.0f, out[0][480]);
  EXPECT_EQ(3.0f, out[1][1439]);
  EXPECT_EQ(0.0f, out[0][1440]);
  EXPECT_EQ(0.0f, out[0][1499]);
  EXPECT_EQ(4.0f, out[0][1500]);
}

TEST_F(CrossfadeAudioMixerTest, TheDrainWaitsForRecentWritersOnly) {
  ASSERT_TRUE(mixer.add(stereo(960, 1.0f), 960, 0, 1.0, 1.0, a, start + 300 * ms));
  ASSERT_TRUE(mixer.add(stereo(240, 1.0f), 240, 0, 1.0, 1.0, b, start + 100 * ms));

  // b wrote 200 ms ago: the drain stops where b stopped.
  FloatPlanes out = mixer.drain(960, start + 300 * ms);
  EXPECT_EQ(240u, out[0].size());
  EXPECT_EQ(1u, mixer.writtenThrough().count(b));

  // 300 ms after its write b is forgotten and no longer holds the drain back.
  out = mixer.drain(960, start + 400 * ms);
  EXPECT_EQ(720u, out[0].size());
  EXPECT_EQ(0u, mixer.writtenThrough().count(b));
  EXPECT_EQ(0u, mixer.lastWriteUptime().count(b));

  // The drain never passes the highest written frame, and forgetting a writer frees it.
  ASSERT_TRUE(mixer.add(stereo(100, 1.0f), 100, 960, 1.0, 1.0, b, start + 400 * ms));
  ASSERT_TRUE(mixer.add(stereo(50, 1.0f), 50, 960, 1.0, 1.0, a, start + 400 * ms));
  EXPECT_EQ(50u, mixer.drain(5000, start + 400 * ms)[0].size());
  mixer.forget(a);
  EXPECT_EQ(50u, mixer.drain(5000, start + 400 * ms)[0].size());
  EXPECT_TRUE(mixer.drain(5000, start + 400 * ms)[0].empty());
}

TEST_F(CrossfadeAudioMixerTest, AWriteStampedAfterTheDrainsClockCountsAsRecent) {
  ASSERT_TRUE(mixer.add(stereo(480, 1.0f), 480, 0, 1.0, 1.0, a, start + 10 * ms));
  ASSERT_TRUE(mixer.add(stereo(100, 1.0f), 100, 0, 1.0, 1.0, b, start + 10 * ms));
  EXPECT_EQ(100u, mixer.drain(480, start)[0].size());
  EXPECT_EQ(1u, mixer.writtenThrough().count(b));
}

TEST_F(CrossfadeAudioMixerTest, RefusesBlocksOutsideTheDrainWindowAndMalformedOnes) {
  ASSERT_TRUE(mixer.add(stereo(480, 1.0f), 480, 0, 1.0, 1.0, a, start));
  ASSERT_EQ(480u, mixer.drain(480, start)[0].size());

  struct Case {
    const char* name;
    FloatPlanes planes;
    std::int64_t frames, at;
    bool accepted;
  };
  const Case cases[] = {
      {"ends at the drain position", stereo(480, 1.0f), 480, 0, false},
      {"ends before it", stereo(100, 1.0f), 100, -500, false},
      {"ends one frame into the future", stereo(10, 1.0f), 10, 471, true},
      {"ends exactly two seconds ahead", stereo(480, 1.0f), 480, 480 + 96000 - 480, true},
      {"ends beyond two seconds", stereo(480, 1.0f), 480, 480 + 96000 - 479, false},
      {"no frames", stereo(480, 1.0f), 0, 1000, false},
      {"no planes", {}, 480, 1000, false},
      {"a short plane", {std::vector<float>(480), std::vector<float>(479)}, 480, 1000, false},
  };
  for (const Case& c : cases) {
    // A fresh writer each time, so that no block is moved onto an earlier one.
    EXPECT_EQ(c.accepted, mixer.add(c.planes, c.frames, c.at, 1.0, 1.0, Uuid::random(), start))
        << c.name;
  }
  // Only the part of a block not yet drained is mixed.
  mixer.forget(a);
  const FloatPlanes out = mixer.drain(481, start);
  ASSERT_EQ(1u, out[0].size());
  EXPECT_EQ(1.0f, out[0][0]);
}

TEST_F(CrossfadeAudioMixerTest, ARefusedFirstBlockDoesNotStartTheMixer) {
  ASSERT_FALSE(mixer.add(stereo(96001, 1.0f), 96001, 5000, 1.0, 1.0, a, start));
  EXPECT_FALSE(mixer.hasStarted());
  EXPECT_TRUE(mixer.writtenThrough().empty());
  ASSERT_TRUE(mixer.add(stereo(480, 1.0f), 480, 200, 1.0, 1.0, a, start));
  EXPECT_EQ(200, mixer.nextDrainFrame());
}

TEST_F(CrossfadeAudioMixerTest, SlotsOfAnOlderLapAreClearedBeforeTheyAreSummed) {
  ASSERT_TRUE(mixer.add(stereo(480, 5.0f), 480, 0, 1.0, 1.0, a, start));
  ASSERT_EQ(480u, mixer.drain(480, start)[0].size());
  // Frames 96000 on use the slots that held frames 0 on.
  ASSERT_TRUE(mixer.add(stereo(480, 1.0f), 480, 96000, 1.0, 1.0, b, start));
  mixer.forget(a);
  const FloatPlanes out = mixer.drain(96480, start);
  ASSERT_EQ(96000u, out[0].size());
  EXPECT_EQ(0.0f, out[0][0]);
  EXPECT_EQ(0.0f, out[0][95519]);
  EXPECT_EQ(1.0f, out[0][95520]);
  EXPECT_EQ(1.0f, out[1][95999]);
}

TEST(CrossfadeAudioMixer, SpreadsMonoAndDropsSurplusChannels) {
  const Uuid writer = Uuid::random();
  CrossfadeAudioMixer two(48000, 2);
  ASSERT_TRUE(two.add({mixerRamp(4, 1.0f)}, 4, 0, 1.0, 1.0, writer, start));
  FloatPlanes out = two.drain(4, start);
  EXPECT_EQ(mixerRamp(4, 1.0f), out[0]);
  EXPECT_EQ(mixerRamp(4, 1.0f), out[1]);

  ASSERT_TRUE(two.add({mixerRamp(4, 1.0f), mixerRamp(4, 11.0f), mixerRamp(4, 21.0f)}, 4, 4, 1.0,
                      1.0, writer, start));
  out = two.drain(8, start);
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ(mixerRamp(4, 11.0f), out[1]);

  CrossfadeAudioMixer three(48000, 3);
  ASSERT_TRUE(three.add({mixerRamp(4, 1.0f), mixerRamp(4, 11.0f)}, 4, 0, 1.0, 1.0, writer, start));
  out = three.drain(4, start);
  EXPECT_EQ(std::vector<float>(4, 0.0f), out[2]);

  // Gains ramp from the first to the last frame; a one-frame block takes the first gain.
  CrossfadeAudioMixer faded(0, 0);
  EXPECT_EQ(1, faded.sampleRate());
  EXPECT_EQ(1, faded.channelCount());
  EXPECT_EQ(2, faded.capacityFrames());
  CrossfadeAudioMixer ramped(48000, 1);
  ASSERT_TRUE(ramped.add({std::vector<float>(5, 1.0f)}, 5, 0, 0.0, 1.0, writer, start));
  ASSERT_TRUE(ramped.add({std::vector<float>(1, 1.0f)}, 1, 5, 0.25, 1.0, writer, start));
  EXPECT_EQ((std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.25f}), ramped.drain(6, start)[0]);
}

TEST(CrossfadeAudioMixer, DrainsNothingBeforeTheFirstWrite) {
  CrossfadeAudioMixer mixer(48000, 2);
  const FloatPlanes out = mixer.drain(1'000'000, start);
  ASSERT_EQ(2u, out.size());
  EXPECT_TRUE(out[0].empty());
}

std::optional<AudioBlock> block(double rate, std::size_t frames, float value) {
  return AudioBlock::make(rate, 2, static_cast<std::int64_t>(frames), 0,
                          [&](std::span<float* const> planes) {
                            for (float* plane : planes) std::fill_n(plane, frames, value);
                          });
}

TEST(CrossfadeAudioStream, PlacesBlocksByDueTimeAndDrainsWhatIsDue) {
  CrossfadeAudioStream stream(48000, 2);
  const Uuid writer = Uuid::random();
  EXPECT_FALSE(stream.drain(start));
  EXPECT_FALSE(stream.originUptime());

  ASSERT_TRUE(stream.write(*block(48000.0, 480, 0.5f), start, 1.0, 1.0, writer, start));
  EXPECT_EQ(start, stream.originUptime());
  // 10 ms later is frame 480.
  ASSERT_TRUE(stream.write(*block(48000.0, 480, 0.25f), start + 10 * ms, 1.0, 1.0, writer, start));

  // 5 ms and a fraction of a microsecond: 240 frames are due.
  std::optional<AudioBlock> out = stream.drain(start + 5 * ms + 999);
  ASSERT_TRUE(out);
  EXPECT_EQ(240, out->frameCount());
  EXPECT_EQ(48000.0, out->sampleRate());
  // Stamped with the uptime its first frame is due at.
  EXPECT_EQ(static_cast<std::int64_t>(start), out->presentationTimeNanoseconds());
  EXPECT_EQ(0.5f, out->plane(1)[239]);
  EXPECT_FALSE(stream.drain(start + 5 * ms + 999));

  // A due time before the origin counts as frame 0, which is drained already.
  EXPECT_FALSE(
      stream.write(*block(48000.0, 200, 1.0f), start - 5 * ms, 1.0, 1.0, Uuid::random(), start));
  out = stream.drain(start + 60 * ms);
  ASSERT_TRUE(out);
  EXPECT_EQ(720, out->frameCount());
  EXPECT_EQ(static_cast<std::int64_t>(start + 5 * ms), out->presentationTimeNanoseconds());
  EXPECT_EQ(0.5f, out->plane(0)[239]);
  EXPECT_EQ(0.25f, out->plane(0)[240]);
  EXPECT_EQ(1, stream.refusedBlockCount());
}

// A drain ahead of now gives what falls due by then, while a writer heard from within the
// mixer's timeout of now still holds it back.
TEST(CrossfadeAudioStream, DrainsAheadOfNow) {
  CrossfadeAudioStream stream(48000, 2);
  const Uuid a = Uuid::random();
  const Uuid b = Uuid::random();
  ASSERT_TRUE(stream.write(*block(48000.0, 4800, 0.5f), start, 1.0, 1.0, a, start));
  ASSERT_TRUE(stream.write(*block(48000.0, 960, 0.25f), start, 1.0, 1.0, b, start));
  // 10 ms ahead of now, within what both wrote.
  std::optional<AudioBlock> out = stream.drain(start, 10 * ms);
  ASSERT_TRUE(out);
  EXPECT_EQ(480, out->frameCount());
  EXPECT_EQ(0.75f, out->plane(0)[0]);
  // 200 ms on, b (silent since start) still holds a 50 ms drain back at its end.
  out = stream.drain(start + 200 * ms, 50 * ms);
  ASSERT_TRUE(out);
  EXPECT_EQ(480, out->frameCount());
  EXPECT_EQ(static_cast<std::int64_t>(start + 10 * ms), out->presentationTimeNanoseconds());
  // Past the timeout neither holds it back.
  out = stream.drain(start + 260 * ms, 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(4800 - 960, out->frameCount());
  EXPECT_EQ(0.5f, out->plane(1)[0]);
}

TEST(CrossfadeAudioStream, CountsUnusableBlocksAndReleasesFinishedWriters) {
  CrossfadeAudioStream stream(48000, 2);
  const Uuid a = Uuid::random();
  const Uuid b = Uuid::random();
  EXPECT_FALSE(stream.write(*block(44100.0, 480, 1.0f), start, 1.0, 1.0, a, start));
  EXPECT_FALSE(stream.write(AudioBlock(), start, 1.0, 1.0, a, start));
  EXPECT_EQ(2, stream.refusedBlockCount());
  EXPECT_FALSE(stream.originUptime());

  // 48 000.4 Hz rounds to the stream's rate.
  ASSERT_TRUE(stream.write(*block(48000.4, 960, 1.0f), start, 1.0, 1.0, a, start));
  ASSERT_TRUE(stream.write(*block(48000.0, 480, 1.0f), start, 1.0, 1.0, b, start));
  std::optional<AudioBlock> out = stream.drain(start + 20 * ms);
  ASSERT_TRUE(out);
  EXPECT_EQ(480, out->frameCount());
  EXPECT_EQ(2.0f, out->plane(0)[0]);
  stream.finish(b);
  out = stream.drain(start + 20 * ms);
  ASSERT_TRUE(out);
  EXPECT_EQ(480, out->frameCount());
  EXPECT_EQ(1.0f, out->plane(0)[0]);

  EXPECT_EQ(48000, CrossfadeAudioStream::sampleRate(*block(47999.5, 1, 0.0f)));
  EXPECT_EQ(44100, CrossfadeAudioStream::sampleRate(*block(44100.0, 1, 0.0f)));
  EXPECT_FALSE(CrossfadeAudioStream::sampleRate(AudioBlock()));
}

// The real-time reader's drain gives the same audio, and leaves the writers in the same
// state, as the block drain: a writer it passes over as silent is forgotten before the
// next write, as the block drain forgets it at once.
TEST(CrossfadeAudioStream, DrainFramesGivesWhatDrainGives) {
  struct Step {
    int writer;  // -1: a drain
    std::uint64_t due;
    std::size_t frames;
    float value;
  };
  const Step steps[] = {
      {0, start, 480, 0.5f},
      {1, start, 960, 0.25f},
      {-1, start + 10 * ms, 0, 0},
      {0, start + 10 * ms, 480, 0.5f},
      {-1, start + 30 * ms, 0, 0},
      {-1, start + 300 * ms, 0, 0},  // writer 1 went silent
      // Within a millisecond of writer 1's old end: a writer still known would continue it.
      {1, start + 20 * ms + 500'000, 480, 1.0f},
      {0, start + 300 * ms, 480, 0.125f},
      {-1, start + 320 * ms, 0, 0},
      {-1, start + 900 * ms, 0, 0},
  };
  const Uuid writers[] = {Uuid::random(), Uuid::random()};
  CrossfadeAudioStream byBlock(48000, 2);
  CrossfadeAudioStream byFrames(48000, 2);
  for (const Step& step : steps) {
    if (step.writer >= 0) {
      const auto written = block(48000.0, step.frames, step.value);
      EXPECT_EQ(byBlock.write(*written, step.due, 1.0, 1.0, writers[step.writer], step.due),
                byFrames.write(*written, step.due, 1.0, 1.0, writers[step.writer], step.due));
      continue;
    }
    const std::optional<AudioBlock> expected = byBlock.drain(step.due);
    const CrossfadeAudioStream::Frames frames = byFrames.drainFrames(step.due);
    ASSERT_EQ(expected ? expected->frameCount() : 0, frames.frameCount) << step.due;
    for (std::size_t c = 0; c < 2; ++c)
      for (std::int64_t i = 0; i < frames.frameCount; ++i)
        ASSERT_EQ(expected->plane(c)[static_cast<std::size_t>(i)], frames.planes[c][i]);
  }
  EXPECT_EQ(byBlock.refusedBlockCount(), byFrames.refusedBlockCount());
}

}  // namespace
}  // namespace vorlantic::audio
