#include "audio/polyphase_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "audio/invalid_argument_error.h"

namespace vorlantic::audio {
namespace {

// Commits the same frames to every channel, channel c scaled by c + 1.
void commit(PolyphaseResampler& resampler, const std::vector<float>& frames) {
  std::vector<float*> targets(resampler.channelCount());
  ASSERT_TRUE(resampler.inputTargets(targets.data(), nullptr, frames.size()));
  for (std::size_t c = 0; c < targets.size(); ++c) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      targets[c][i] = frames[i] * static_cast<float>(c + 1);
    }
  }
  resampler.commitInput(frames.size());
}

std::vector<float> impulseAt(std::size_t frame, std::size_t length) {
  std::vector<float> frames(length, 0.0f);
  frames[frame] = 1.0f;
  return frames;
}

struct Outputs {
  Outputs(std::size_t channels, std::size_t frames)
      : planes(channels, std::vector<float>(frames, 9.0f)) {
    for (auto& plane : planes) pointers.push_back(plane.data());
  }
  std::vector<std::vector<float>> planes;
  std::vector<float*> pointers;
};

TEST(PolyphaseResampler, RefusesInvalidConfigurations) {
  struct Case {
    std::size_t channels, capacity;
    double deviation;
  };
  for (const Case& c : {Case{0, 512, 0.001}, Case{19, 512, 0.001}, Case{2, 0, 0.001},
                        Case{2, 512, -0.5}, Case{2, 512, std::numeric_limits<double>::quiet_NaN()},
                        Case{2, std::numeric_limits<std::size_t>::max(), 0.001}}) {
    try {
      PolyphaseResampler resampler(c.channels, c.capacity, c.deviation);
      ADD_FAILURE() << c.channels << " " << c.capacity << " " << c.deviation;
    } catch (const InvalidArgumentError& error) {
      EXPECT_EQ("Invalid resampler configuration", error.description());
    }
  }
  const PolyphaseResampler eighteen(18, 1000, 0.001);
  EXPECT_EQ(18u, eighteen.channelCount());
  EXPECT_EQ(1037u, eighteen.capacityFrames());
}

TEST(PolyphaseResampler, PhaseTableIsANormalisedWindowedSinc) {
  const PolyphaseResampler resampler(1, 512, 0.001);
  for (std::size_t k = 0; k <= PolyphaseResampler::phaseCount; ++k) {
    const float* taps = resampler.phase(k);
    EXPECT_NEAR(1.0, std::accumulate(taps, taps + 32, 0.0), 1e-6) << k;
  }
  // Phase 0 is centred on tap 15 and symmetric about it; its outermost tap lies on the
  // window's edge.
  const float* centred = resampler.phase(0);
  for (std::size_t d = 1; d <= 15; ++d) EXPECT_FLOAT_EQ(centred[15 - d], centred[15 + d]) << d;
  EXPECT_EQ(0.0f, centred[31]);
  for (std::size_t j = 0; j < 32; ++j) {
    if (j != 15) {
      EXPECT_LT(std::fabs(centred[j]), centred[15]) << j;
    }
  }
  // Phase 256, a whole frame on, is phase 0 moved by one tap.
  const float* next = resampler.phase(256);
  EXPECT_EQ(0.0f, next[0]);
  for (std::size_t j = 1; j < 32; ++j) EXPECT_NEAR(centred[j - 1], next[j], 1e-7) << j;
}

TEST(PolyphaseResampler, StartsWithFifteenFramesOfHistoryAndSixteenOfLookAhead) {
  PolyphaseResampler resampler(2, 4096, 0.001);
  EXPECT_EQ(15u, resampler.filledFrames());
  EXPECT_EQ(15.0, resampler.position());
  EXPECT_EQ(528u, resampler.inputFramesNeeded(512, 1.0));
  EXPECT_EQ(0u, resampler.inputFramesNeeded(0, 1.0));
  EXPECT_EQ(17u, resampler.inputFramesNeeded(1, 1.0));
  // floor(511 × 1.001 + 15) + 17 - 15 = 528; the extra half frame does not reach 529.
  EXPECT_EQ(528u, resampler.inputFramesNeeded(512, 1.001));
  EXPECT_EQ(527u, resampler.inputFramesNeeded(512, 0.999));
}

TEST(PolyphaseResampler, AnImpulseComesOutCentredOnceItsLookAheadIsHeld) {
  for (const std::size_t committed : {116u, 117u}) {
    SCOPED_TRACE(committed);
    PolyphaseResampler resampler(3, 4096, 0.001);
    commit(resampler, impulseAt(100, committed));
    Outputs out(3, 101);
    resampler.produce(out.pointers.data(), 101, 1.0);
    if (committed == 116) {
      // Frame 100 needs input up to frame 116.
      EXPECT_EQ(0.0f, out.planes[0][100]);
      continue;
    }
    const float* kernel = resampler.phase(0);
    for (std::size_t c = 0; c < 3; ++c) {
      const float scale = static_cast<float>(c + 1);
      EXPECT_FLOAT_EQ(kernel[15] * scale, out.planes[c][100]);
      for (std::size_t d = 1; d <= 15; ++d) {
        EXPECT_FLOAT_EQ(kernel[15 + d] * scale, out.planes[c][100 - d]) << d;
      }
      EXPECT_EQ(0.0f, out.planes[c][50]);
    }
  }
}

TEST(PolyphaseResampler, DeliversDcAtUnityWhenFedWhatItAsksFor) {
  for (const double ratio : {1.0, 1.001, 0.999, 1.0005}) {
    SCOPED_TRACE(ratio);
    PolyphaseResampler resampler(18, 2048, 0.001);
    std::uint64_t committed = 0;
    for (int block = 0; block < 100; ++block) {
      const std::size_t needed = resampler.inputFramesNeeded(512, ratio);
      commit(resampler, std::vector<float>(needed, 0.5f));
      committed += needed;
      EXPECT_EQ(0u, resampler.inputFramesNeeded(512, ratio));
      Outputs out(18, 512);
      resampler.produce(out.pointers.data(), 512, ratio);
      // Only the very start reaches back into the silent history.
      const std::size_t from = block == 0 ? 20 : 0;
      for (std::size_t i = from; i < 512; ++i) {
        ASSERT_NEAR(0.5, out.planes[0][i], 1e-5) << block << " " << i;
        ASSERT_NEAR(9.0, out.planes[17][i], 1e-4) << block << " " << i;
      }
      // What stays held is the history and the look-ahead, never a growing backlog.
      ASSERT_LE(resampler.filledFrames(), 15u + 17u + 1u);
    }
    // Input consumed follows the ratio: 100 × 512 output frames plus the look-ahead.
    EXPECT_NEAR(100.0 * 512.0 * ratio + 16.0, static_cast<double>(committed), 2.0);
  }
}

TEST(PolyphaseResampler, ProducingIntoNoOutputsStillConsumes) {
  PolyphaseResampler resampler(2, 4096, 0.001);
  commit(resampler, std::vector<float>(600, 1.0f));
  std::vector<float*> none(2, nullptr);
  resampler.produce(none.data(), 512, 1.0);
  EXPECT_EQ(15.0 + 512.0 - 512.0, resampler.position());
  EXPECT_EQ(15u + 600u - 512u, resampler.filledFrames());
  resampler.produce(nullptr, 10, 1.0);
  EXPECT_EQ(15u + 600u - 522u, resampler.filledFrames());
}

TEST(PolyphaseResampler, SilenceDelaysWhatFollows) {
  PolyphaseResampler resampler(1, 256, 0.001);
  EXPECT_FALSE(resampler.insertSilence(resampler.capacityFrames()));
  EXPECT_EQ(15u, resampler.filledFrames());
  ASSERT_TRUE(resampler.insertSilence(10));
  commit(resampler, impulseAt(100, 117));
  Outputs out(1, 112);
  resampler.produce(out.pointers.data(), 112, 1.0);
  EXPECT_FLOAT_EQ(resampler.phase(0)[15], out.planes[0][110]);
}

TEST(PolyphaseResampler, HandsOutTargetsOnlyForWantedChannelsAndOnlyWhenTheyFit) {
  PolyphaseResampler resampler(3, 100, 0.0);
  ASSERT_EQ(136u, resampler.capacityFrames());
  float* targets[3] = {nullptr, nullptr, nullptr};
  const bool wanted[3] = {true, false, true};
  EXPECT_FALSE(resampler.inputTargets(targets, wanted, 136 - 15 + 1));
  EXPECT_EQ(nullptr, targets[0]);
  ASSERT_TRUE(resampler.inputTargets(targets, wanted, 121));
  EXPECT_NE(nullptr, targets[0]);
  EXPECT_EQ(nullptr, targets[1]);
  EXPECT_NE(nullptr, targets[2]);
  // Committing more than there is room for fills up to the capacity and no further.
  resampler.commitInput(500);
  EXPECT_EQ(136u, resampler.filledFrames());
  EXPECT_FALSE(resampler.insertSilence(1));
}

TEST(PolyphaseResampler, ARatioThatIsNotPositiveGivesSilenceAndLeavesTheStateAlone) {
  for (const double ratio : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
    PolyphaseResampler resampler(1, 1024, 0.001);
    commit(resampler, std::vector<float>(600, 1.0f));
    Outputs out(1, 512);
    resampler.produce(out.pointers.data(), 512, ratio);
    EXPECT_EQ(std::vector<float>(512, 0.0f), out.planes[0]) << ratio;
    EXPECT_EQ(15.0, resampler.position());
    EXPECT_EQ(615u, resampler.filledFrames());
    EXPECT_EQ(0u, resampler.inputFramesNeeded(512, ratio));
  }
}

}  // namespace
}  // namespace vorlantic::audio
