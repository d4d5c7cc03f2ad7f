#include "audio/audio_mixer_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace vorlantic::audio {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Stereo planes with their own storage.
struct Pair {
  explicit Pair(std::size_t frames, float value = 0.0f)
      : left(frames, value), right(frames, value) {}
  StereoMixBuffer mix() { return {left.data(), right.data()}; }
  StereoSourceBuffer source() const { return {left.data(), right.data()}; }
  std::vector<float> left;
  std::vector<float> right;
};

SourceMixParameters routed(std::uint32_t mask, float start = 1.0f, float end = 1.0f) {
  return {1.0f, 1.0f, start, end, mask};
}

TEST(AudioMixerCore, FullyMutedSourceLeavesEveryPlaneBitForBit) {
  Pair source(64, 0.5f);
  std::vector<Pair> mixes(3, Pair(64));
  for (auto& mix : mixes) {
    for (std::size_t i = 0; i < 64; ++i) mix.left[i] = mix.right[i] = 0.25f * static_cast<float>(i);
    mix.left[7] = nan;
  }
  const std::vector<Pair> before = mixes;
  const StereoMixBuffer planes[] = {mixes[0].mix(), mixes[1].mix(), mixes[2].mix()};
  AudioMixerCore::mix(source.source(), 64, routed(0b111, 0.0f, 0.0f), planes, 3);
  for (std::size_t m = 0; m < 3; ++m) {
    EXPECT_EQ(0, std::memcmp(before[m].left.data(), mixes[m].left.data(), 64 * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(before[m].right.data(), mixes[m].right.data(), 64 * sizeof(float)));
  }
}

TEST(AudioMixerCore, MuteRampsReachTheirEndOnTheLastFrameOnly) {
  struct Case {
    float start, end;
    std::size_t frames;
  };
  for (const Case& c : {Case{1.0f, 0.0f, 480}, Case{0.0f, 1.0f, 480}, Case{0.3f, 0.7f, 1000},
                        Case{1.0f, 0.0f, 3}, Case{0.9f, 0.1f, 513}}) {
    SCOPED_TRACE(testing::Message() << c.start << " -> " << c.end << " over " << c.frames);
    Pair source(c.frames, 1.0f);
    Pair master(c.frames);
    const StereoMixBuffer planes[] = {master.mix()};
    AudioMixerCore::mix(source.source(), c.frames, routed(1, c.start, c.end), planes, 1);

    const float step = (c.end - c.start) / static_cast<float>(c.frames);
    for (std::size_t i = 0; i < c.frames; ++i) {
      const float expected = std::fma(step, static_cast<float>(i + 1), c.start);
      ASSERT_NEAR(expected, master.left[i], 1e-6f) << i;
      ASSERT_EQ(master.left[i], master.right[i]) << i;
    }
    EXPECT_EQ(c.end, master.left[c.frames - 1]);
    EXPECT_NE(c.end, master.left[0]);
  }

  Pair source(480, 1.0f);
  Pair master(480);
  const StereoMixBuffer planes[] = {master.mix()};
  AudioMixerCore::mix(source.source(), 480, routed(1, 1.0f, 0.0f), planes, 1);
  EXPECT_FLOAT_EQ(479.0f / 480.0f, master.left[0]);
  EXPECT_EQ(0.0f, master.left[479]);
}

TEST(AudioMixerCore, InvalidGainsAndMuteLevelsAddNothing) {
  struct Case {
    float gain, weight, start, end;
  };
  for (const Case& c :
       {Case{0.0f, 1.0f, 1.0f, 1.0f}, Case{1.0f, 0.0f, 1.0f, 1.0f}, Case{nan, 1.0f, 1.0f, 1.0f},
        Case{1.0f, inf, 1.0f, 1.0f}, Case{1e30f, 1e30f, 1.0f, 1.0f}, Case{1.0f, 1.0f, nan, 1.0f},
        Case{1.0f, 1.0f, 1.0f, -inf}}) {
    SCOPED_TRACE(testing::Message() << c.gain << " " << c.weight << " " << c.start << " " << c.end);
    Pair source(32, 0.5f);
    Pair master(32, 0.125f);
    const StereoMixBuffer planes[] = {master.mix()};
    AudioMixerCore::mix(source.source(), 32, {c.gain, c.weight, c.start, c.end, 1}, planes, 1);
    for (std::size_t i = 0; i < 32; ++i) {
      ASSERT_EQ(0.125f, master.left[i]);
      ASSERT_EQ(0.125f, master.right[i]);
    }
  }
}

TEST(AudioMixerCore, EachContributionIsClampedAndNonFiniteSamplesAreSilent) {
  Pair source(6);
  source.left = {1000.0f, -1000.0f, inf, nan, 0.5f, 63.0f};
  source.right = {0.25f, nan, -inf, 0.75f, 2000.0f, -65.0f};
  Pair master(6, 1.0f);
  const StereoMixBuffer planes[] = {master.mix()};
  AudioMixerCore::mix(source.source(), 6, routed(1), planes, 1);
  EXPECT_EQ((std::vector<float>{65.0f, -63.0f, 1.0f, 1.0f, 1.5f, 64.0f}), master.left);
  EXPECT_EQ((std::vector<float>{1.25f, 1.0f, 1.0f, 1.75f, 65.0f, -63.0f}), master.right);

  // The sum in a mix plane is not clamped: two loud sources add up beyond the limit.
  Pair loud(4, 50.0f);
  Pair sum(4);
  const StereoMixBuffer sumPlanes[] = {sum.mix()};
  AudioMixerCore::mix(loud.source(), 4, routed(1), sumPlanes, 1);
  AudioMixerCore::mix(loud.source(), 4, routed(1), sumPlanes, 1);
  EXPECT_EQ(100.0f, sum.left[3]);

  // The gain is applied before the clamp: 1000 × 0.01 stays 10.
  Pair scaled(1);
  const StereoMixBuffer scaledPlanes[] = {scaled.mix()};
  Pair thousand(1, 1000.0f);
  AudioMixerCore::mix(thousand.source(), 1, {0.1f, 0.1f, 1.0f, 1.0f, 1}, scaledPlanes, 1);
  EXPECT_FLOAT_EQ(10.0f, scaled.left[0]);
}

TEST(AudioMixerCore, RouteMaskSelectsExistingEntriesOnly) {
  Pair source(8, 0.5f);
  std::vector<Pair> mixes(4, Pair(8));
  const StereoMixBuffer planes[] = {mixes[0].mix(), mixes[1].mix(), mixes[2].mix(), mixes[3].mix()};

  AudioMixerCore::mix(source.source(), 8, routed(0b101), planes, 3);
  EXPECT_EQ(0.5f, mixes[0].left[0]);
  EXPECT_EQ(0.0f, mixes[1].left[0]);
  EXPECT_EQ(0.5f, mixes[2].right[7]);

  // Bits beyond the entries passed are ignored, even where memory exists.
  AudioMixerCore::mix(source.source(), 8, routed(0xffff'ffffu), planes, 2);
  EXPECT_EQ(1.0f, mixes[0].left[0]);
  EXPECT_EQ(0.5f, mixes[1].left[0]);
  EXPECT_EQ(0.5f, mixes[2].left[0]);
  EXPECT_EQ(0.0f, mixes[3].left[0]);

  // The three-pair form is Master, bus A, bus B.
  std::vector<Pair> three(3, Pair(8));
  AudioMixerCore::mix(source.source(), 8, routed(0b110), three[0].mix(), three[1].mix(),
                      three[2].mix());
  EXPECT_EQ(0.0f, three[0].left[0]);
  EXPECT_EQ(0.5f, three[1].left[0]);
  EXPECT_EQ(0.5f, three[2].left[0]);
}

TEST(AudioMixerCore, AllThirtyTwoRouteBitsAreKeptForThirtyTwoEntries) {
  Pair source(4, 0.5f);
  std::vector<Pair> mixes(32, Pair(4));
  std::vector<StereoMixBuffer> planes;
  for (auto& mix : mixes) planes.push_back(mix.mix());
  AudioMixerCore::mix(source.source(), 4, routed(0x8000'0001u), planes.data(), 40);
  EXPECT_EQ(0.5f, mixes[0].left[3]);
  EXPECT_EQ(0.0f, mixes[30].left[3]);
  EXPECT_EQ(0.5f, mixes[31].left[3]);
}

TEST(VorlanticAudioMixer, PassesAtMostNineMixesAndMapsRouteFlags) {
  Pair source(4, 0.25f);
  std::vector<Pair> mixes(10, Pair(4));
  std::vector<StereoMixBuffer> planes;
  for (auto& mix : mixes) planes.push_back(mix.mix());
  VorlanticAudioMixer::mixSource(source.left.data(), source.right.data(), 4, 2.0f, 1.0f, 1.0f, 1.0f,
                                 (1u << 9) | (1u << 8), planes.data(), 10);
  EXPECT_EQ(0.5f, mixes[8].left[0]);
  EXPECT_EQ(0.0f, mixes[9].left[0]);

  std::vector<Pair> three(3, Pair(4));
  VorlanticAudioMixer::mixSource(source.left.data(), source.right.data(), 4, 1.0f, 0.5f, 1.0f, 1.0f,
                                 true, false, true, three[0].left.data(), three[0].right.data(),
                                 three[1].left.data(), three[1].right.data(), three[2].left.data(),
                                 three[2].right.data());
  EXPECT_EQ(0.125f, three[0].right[2]);
  EXPECT_EQ(0.0f, three[1].right[2]);
  EXPECT_EQ(0.125f, three[2].right[2]);
}

TEST(AudioMixerCore, SendOverwritesAndANonFiniteGainWritesSilence) {
  Pair source(4);
  source.left = {0.5f, 1000.0f, nan, -0.25f};
  source.right = {inf, 0.0f, 1.0f, -100.0f};
  Pair out(4, 7.0f);
  AudioMixerCore::send(source.source(), 4, 2.0f, out.mix());
  EXPECT_EQ((std::vector<float>{1.0f, 64.0f, 0.0f, -0.5f}), out.left);
  EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 2.0f, -64.0f}), out.right);

  for (const float gain : {nan, inf, -inf}) {
    Pair silent(4, 7.0f);
    VorlanticAudioMixer::sendSource(source.left.data(), source.right.data(), 4, gain,
                                    silent.left.data(), silent.right.data());
    EXPECT_EQ(std::vector<float>(4, 0.0f), silent.left);
    EXPECT_EQ(std::vector<float>(4, 0.0f), silent.right);
  }
}

TEST(AudioMixerCore, SanitizeReplacesAndCountsNonFiniteSamples) {
  Pair block(5);
  const float tiny = std::numeric_limits<float>::denorm_min();
  block.left = {0.5f, nan, tiny, -0.0f, 3.0f};
  block.right = {1.0f, 2.0f, -inf, 4.0f, std::numeric_limits<float>::max()};
  EXPECT_EQ(2u, AudioMixerCore::sanitize(block.mix(), 5));
  EXPECT_EQ(0.0f, block.left[1]);
  EXPECT_EQ(0.0f, block.right[2]);
  EXPECT_EQ(tiny, block.left[2]);
  EXPECT_EQ(std::numeric_limits<float>::max(), block.right[4]);
  EXPECT_EQ(0u, VorlanticAudioMixer::sanitize(block.left.data(), block.right.data(), 5));

  Pair full(3, 9.0f);
  VorlanticAudioMixer::clear(full.left.data(), full.right.data(), 2);
  EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 9.0f}), full.left);
  AudioMixerCore::clear({nullptr, nullptr}, 0);
}

// A planar capture buffer whose planes start at a byte stride that need not be a multiple
// of four; plane c holds 100 × (c + 1) + frame.
struct PlanarBuffer {
  PlanarBuffer(std::size_t channels, std::size_t frames, std::size_t stride)
      : bytes(1 + stride * (channels - 1) + frames * sizeof(float)), stride(stride) {
    for (std::size_t c = 0; c < channels; ++c) {
      for (std::size_t i = 0; i < frames; ++i) {
        const float value = 100.0f * static_cast<float>(c + 1) + static_cast<float>(i);
        std::memcpy(data() + c * stride + i * sizeof(float), &value, sizeof value);
      }
    }
  }
  // Starts one byte in, so that not even the first plane is aligned.
  unsigned char* data() { return bytes.data() + 1; }
  std::size_t size() const { return bytes.size() - 1; }
  std::vector<unsigned char> bytes;
  std::size_t stride;
};

TEST(AudioMixerCore, NormalizePlanarFloat32PicksThePairOrDuplicates) {
  struct Case {
    std::size_t channels, first;
    bool duplicate;
    NormalizationStatus status;
    float left, right;  // of frame 0
  };
  const Case cases[] = {
      {2, 2, false, NormalizationStatus::channelOutOfRange, 0, 0},
      {2, 2, true, NormalizationStatus::normalized, 200, 200},
      {2, 1, false, NormalizationStatus::normalized, 100, 200},
      {1, 1, false, NormalizationStatus::normalized, 100, 100},
      {1, 2, true, NormalizationStatus::channelOutOfRange, 0, 0},
      {4, 3, false, NormalizationStatus::normalized, 300, 400},
      {4, 4, false, NormalizationStatus::channelOutOfRange, 0, 0},
      {4, 4, true, NormalizationStatus::normalized, 400, 400},
      {4, 5, true, NormalizationStatus::channelOutOfRange, 0, 0},
  };
  constexpr std::size_t frames = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, first " << c.first);
    PlanarBuffer buffer(c.channels, frames, frames * sizeof(float) + 3);
    Pair out(frames, -1.0f);
    const int status = VorlanticAudioMixer::normalizePlanarFloat32(
        buffer.data(), buffer.size(), c.channels, frames, buffer.stride, c.first, c.duplicate,
        out.left.data(), out.right.data());
    EXPECT_EQ(static_cast<int>(c.status), status);
    if (c.status == NormalizationStatus::normalized) {
      EXPECT_EQ(c.left, out.left[0]);
      EXPECT_EQ(c.right, out.right[0]);
      EXPECT_EQ(c.left + 5, out.left[5]);
      EXPECT_EQ(c.right + 5, out.right[5]);
    } else {
      EXPECT_EQ(std::vector<float>(frames, -1.0f), out.left);
    }
  }
}

TEST(AudioMixerCore, NormalizePlanarFloat32RefusesInvalidLayouts) {
  constexpr std::size_t frames = 8;
  PlanarBuffer buffer(3, frames, frames * sizeof(float));
  struct Case {
    const char* name;
    const void* data;
    std::size_t byteCount, channels;
    std::uint64_t frameCount;
    std::size_t stride, first;
  };
  const std::size_t size = buffer.size();
  const std::size_t stride = buffer.stride;
  const Case cases[] = {
      {"null data", nullptr, size, 3, frames, stride, 1},
      {"no channels", buffer.data(), size, 0, frames, stride, 1},
      {"no frames", buffer.data(), size, 3, 0, stride, 1},
      {"channel 0", buffer.data(), size, 3, frames, stride, 0},
      {"stride one byte short", buffer.data(), size, 3, frames, stride - 1, 1},
      {"bytes one short", buffer.data(), size - 1, 3, frames, stride, 1},
      {"frames 2^62", buffer.data(), size, 3, std::uint64_t{1} << 62, stride, 1},
      {"stride overflows", buffer.data(), size, 3, frames,
       std::numeric_limits<std::size_t>::max() / 2 + 1, 1},
      {"offset plus plane overflows", buffer.data(), size, 2, frames,
       std::numeric_limits<std::size_t>::max() - 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair out(frames, -1.0f);
    EXPECT_EQ(NormalizationStatus::invalidLayout,
              normalizePlanarFloat32(c.data, c.byteCount, c.channels, c.frameCount, c.stride,
                                     c.first, false, out.mix()));
    EXPECT_EQ(std::vector<float>(frames, -1.0f), out.left);
  }
  Pair out(frames);
  EXPECT_EQ(NormalizationStatus::normalized,
            normalizePlanarFloat32(buffer.data(), size, 3, frames, stride, 2, false, out.mix()));
  EXPECT_EQ(307.0f, out.right[7]);
}

}  // namespace
}  // namespace vorlantic::audio
