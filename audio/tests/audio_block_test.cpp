#include "audio/audio_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "audio/audio_block_planes.h"
#include "audio/audio_ingress_limiter.h"
#include "audio/audio_mixer_core.h"

namespace vorlantic::audio {
namespace {

std::vector<float> blockRamp(std::size_t frames, float start) {
  std::vector<float> values(frames);
  std::iota(values.begin(), values.end(), start);
  return values;
}

TEST(AudioBlock, MakesAlignedSilentPlanesForTheFillAndSharesThemBetweenCopies) {
  std::size_t seen = 0;
  const std::optional<AudioBlock> block =
      AudioBlock::make(48000.0, 3, 37, 123'456'789, [&](std::span<float* const> planes) {
        seen = planes.size();
        for (std::size_t c = 0; c < planes.size(); ++c) {
          EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(planes[c]) % 64);
          EXPECT_EQ(0.0f, planes[c][36]);
          planes[c][0] = static_cast<float>(c + 1);
        }
      });
  ASSERT_TRUE(block);
  EXPECT_EQ(3u, seen);
  EXPECT_EQ(48000.0, block->sampleRate());
  EXPECT_EQ(3u, block->channelCount());
  EXPECT_EQ(37, block->frameCount());
  EXPECT_EQ(123'456'789, block->presentationTimeNanoseconds());
  EXPECT_EQ(3.0f, block->plane(2)[0]);
  EXPECT_EQ(37u, block->plane(1).size());
  EXPECT_TRUE(block->plane(3).empty());

  const AudioBlock later = block->withPresentationTime(-5);
  EXPECT_EQ(-5, later.presentationTimeNanoseconds());
  EXPECT_EQ(block->data(), later.data());

  for (const double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(AudioBlock::make(rate, 2, 10, 0, [](auto) {})) << rate;
  }
  EXPECT_FALSE(AudioBlock::make(48000.0, 0, 10, 0, [](auto) {}));
  EXPECT_FALSE(AudioBlock::make(48000.0, 2, 0, 0, [](auto) {}));
  EXPECT_FALSE(AudioBlock::make(48000.0, 2, -1, 0, [](auto) {}));
  EXPECT_FALSE(
      AudioBlock::make(48000.0, std::numeric_limits<std::size_t>::max(), 1 << 20, 0, [](auto) {}));
}

TEST(AudioBlock, ItsPlanarDataFeedsTheCaptureNormaliser) {
  const std::optional<AudioBlock> block =
      AudioBlock::make(48000.0, 3, 5, 0, [](std::span<float* const> planes) {
        for (std::size_t c = 0; c < 3; ++c) {
          for (std::size_t i = 0; i < 5; ++i) planes[c][i] = 10.0f * static_cast<float>(c) + i;
        }
      });
  ASSERT_TRUE(block);
  std::vector<float> left(5), right(5);
  ASSERT_EQ(
      NormalizationStatus::normalized,
      normalizePlanarFloat32(block->data(), block->dataByteCount(), block->channelCount(), 5,
                             block->channelStrideBytes(), 2, false, {left.data(), right.data()}));
  EXPECT_EQ(blockRamp(5, 10.0f), left);
  EXPECT_EQ(blockRamp(5, 20.0f), right);
}

TEST(AudioBlockPlanes, MakeBlockPadsShortPlanesWithSilence) {
  const FloatPlanes planes = {blockRamp(400, 1.0f), blockRamp(400, -400.0f)};
  const std::optional<AudioBlock> block = AudioBlockPlanes::makeBlock(planes, 480, 44100.0);
  ASSERT_TRUE(block);
  EXPECT_EQ(480, block->frameCount());
  EXPECT_EQ(2u, block->channelCount());
  EXPECT_EQ(44100.0, block->sampleRate());
  EXPECT_EQ(0, block->presentationTimeNanoseconds());
  for (std::size_t c = 0; c < 2; ++c) {
    const std::span<const float> plane = block->plane(c);
    EXPECT_TRUE(std::equal(planes[c].begin(), planes[c].end(), plane.begin()));
    EXPECT_TRUE(std::all_of(plane.begin() + 400, plane.end(), [](float v) { return v == 0; }));
  }

  // Longer planes give only the frame count.
  const std::optional<AudioBlock> cut = AudioBlockPlanes::makeBlock({blockRamp(10, 1.0f)}, 4, 8000);
  ASSERT_TRUE(cut);
  EXPECT_EQ(4u, cut->plane(0).size());
  EXPECT_EQ(4.0f, cut->plane(0)[3]);

  EXPECT_FALSE(AudioBlockPlanes::makeBlock({}, 480, 48000.0));
  EXPECT_FALSE(AudioBlockPlanes::makeBlock(planes, 0, 48000.0));
  EXPECT_FALSE(AudioBlockPlanes::makeBlock(planes, -3, 48000.0));
  EXPECT_FALSE(AudioBlockPlanes::makeBlock(planes, 480, 0.0));
  // An empty plane is a silent channel.
  const std::optional<AudioBlock> silent =
      AudioBlockPlanes::makeBlock({{}, blockRamp(2, 1)}, 2, 8000);
  ASSERT_TRUE(silent);
  EXPECT_EQ(0.0f, silent->plane(0)[1]);
}

TEST(AudioBlockPlanes, PlanesOfABlockCopyEveryChannel) {
  const FloatPlanes stereo = {blockRamp(1024, 0.0f), blockRamp(1024, 5000.0f)};
  const std::optional<AudioBlock> block = AudioBlockPlanes::makeBlock(stereo, 1024, 48000.0);
  ASSERT_TRUE(block);
  EXPECT_EQ(stereo, AudioBlockPlanes::planes(*block));
  EXPECT_FALSE(AudioBlockPlanes::planes(AudioBlock()));
}

TEST(AudioIngressLimiter, BoundsEachSourceAndAllSources) {
  AudioIngressLimiter limiter;
  EXPECT_EQ(64, limiter.maximumPerSource);
  EXPECT_EQ(640, limiter.maximumTotal);
  std::vector<Uuid> sources;
  for (int s = 0; s < 11; ++s) sources.push_back(Uuid::random());

  for (int i = 0; i < 64; ++i) ASSERT_TRUE(limiter.admit(sources[0]));
  EXPECT_FALSE(limiter.admit(sources[0]));
  EXPECT_EQ(1u, limiter.droppedBlockCount);
  EXPECT_TRUE(limiter.admit(sources[1]));
  EXPECT_EQ(65, limiter.totalInFlight);

  for (int s = 1; s < 10; ++s) {
    for (int i = s == 1 ? 1 : 0; i < 64; ++i) ASSERT_TRUE(limiter.admit(sources[s]));
  }
  EXPECT_EQ(640, limiter.totalInFlight);
  EXPECT_FALSE(limiter.admit(sources[10]));
  EXPECT_FALSE(limiter.admit(sources[3]));
  EXPECT_EQ(3u, limiter.droppedBlockCount);
  EXPECT_EQ(0u, limiter.inFlightBySource.count(sources[10]));

  limiter.complete(sources[4]);
  EXPECT_EQ(639, limiter.totalInFlight);
  EXPECT_TRUE(limiter.admit(sources[10]));
  EXPECT_EQ(1, limiter.inFlightBySource.at(sources[10]));
}

TEST(AudioIngressLimiter, CompletionsWithoutAdmissionsAreIgnored) {
  AudioIngressLimiter limiter;
  const Uuid source = Uuid::random();
  const AudioIngressLimiter untouched = limiter;
  limiter.complete(source);
  EXPECT_EQ(untouched, limiter);

  ASSERT_TRUE(limiter.admit(source));
  ASSERT_TRUE(limiter.admit(source));
  limiter.complete(source);
  EXPECT_EQ(1, limiter.inFlightBySource.at(source));
  limiter.complete(source);
  EXPECT_EQ(0u, limiter.inFlightBySource.count(source));
  EXPECT_EQ(0, limiter.totalInFlight);
  limiter.complete(source);
  EXPECT_EQ(0, limiter.totalInFlight);

  AudioIngressLimiter closed{0, 640, {}, 0, 0};
  EXPECT_FALSE(closed.admit(source));
  EXPECT_EQ(1u, closed.droppedBlockCount);
}

}  // namespace
}  // namespace vorlantic::audio
