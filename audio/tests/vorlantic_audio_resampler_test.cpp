#include "audio/vorlantic_audio_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/error.h"

namespace vorlantic::audio {
namespace {

constexpr VorlanticAudioResamplerQuality qualities[] = {
    VorlanticAudioResamplerQuality::efficient, VorlanticAudioResamplerQuality::balancedLive,
    VorlanticAudioResamplerQuality::highQuality};

std::vector<float> resamplerSine(std::size_t frames, double frequency, double rate,
                                 double phase = 0) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    samples[i] = static_cast<float>(
        std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate + phase));
  }
  return samples;
}

// The whole of left and right through the converter in blocks of blockFrames, with an
// output capacity of capacity frames per call; a block's unconsumed rest is offered again.
struct Converted {
  std::vector<float> left, right;
  std::vector<std::size_t> consumed;
};
Converted convert(VorlanticAudioResampler& resampler, const std::vector<float>& left,
                  const std::vector<float>& right, std::size_t blockFrames, std::size_t capacity) {
  Converted result;
  std::vector<float> outLeft(capacity), outRight(capacity);
  std::size_t offset = 0;
  while (offset < left.size()) {
    const std::size_t frames = std::min(blockFrames, left.size() - offset);
    std::size_t consumed = 0, produced = 0;
    EXPECT_EQ(0, resampler.process(left.data() + offset, right.data() + offset, frames,
                                   outLeft.data(), outRight.data(), capacity, consumed, produced));
    EXPECT_LE(consumed, frames);
    EXPECT_LE(produced, capacity);
    if (consumed == 0 && produced == 0) {
      ADD_FAILURE() << "no progress at " << offset;
      break;
    }
    result.consumed.push_back(consumed);
    result.left.insert(result.left.end(), outLeft.begin(), outLeft.begin() + produced);
    result.right.insert(result.right.end(), outRight.begin(), outRight.begin() + produced);
    offset += consumed;
  }
  return result;
}

TEST(VorlanticAudioResampler, RefusesZeroRatesAndUnknownQualities) {
  struct Case {
    std::uint64_t input, output;
    VorlanticAudioResamplerQuality quality;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {0, 48000, VorlanticAudioResamplerQuality::efficient, 1,
       "Audio sample rates must be positive."},
      {48000, 0, VorlanticAudioResamplerQuality::highQuality, 1,
       "Audio sample rates must be positive."},
      {0, 0, static_cast<VorlanticAudioResamplerQuality>(3), 1,
       "Audio sample rates must be positive."},
      {44100, 48000, static_cast<VorlanticAudioResamplerQuality>(3), 3,
       "Audio sample-rate conversion quality is unsupported."},
  };
  for (const Case& c : cases) {
    try {
      VorlanticAudioResampler resampler(c.input, c.output, c.quality);
      ADD_FAILURE() << c.input << " " << c.output;
    } catch (const SystemError& error) {
      EXPECT_EQ("fi.quolbaxen.Vorlantic.AudioResampler", error.domain());
      EXPECT_EQ(c.code, error.code());
      EXPECT_EQ(c.message, error.description());
    }
  }
}

TEST(VorlanticAudioResampler, ConsumesWholeBlocksAndProducesTheRatesRatioOverAStream) {
  const std::vector<float> left = resamplerSine(44100, 1000.0, 44100.0);
  const std::vector<float> right = resamplerSine(44100, 1000.0, 44100.0, 1.0);
  for (const VorlanticAudioResamplerQuality quality : qualities) {
    SCOPED_TRACE(static_cast<int>(quality));
    VorlanticAudioResampler resampler(44100, 48000, quality);
    EXPECT_EQ(44100u, resampler.inputSampleRate());
    EXPECT_EQ(48000u, resampler.outputSampleRate());
    EXPECT_EQ(quality, resampler.quality());
    const Converted first = convert(resampler, left, right, 441, 1024);
    ASSERT_EQ(100u, first.consumed.size());
    for (const std::size_t consumed : first.consumed) ASSERT_EQ(441u, consumed);
    // The converter's latency holds some frames back, a varying number as its filter
    // works in blocks; it never makes more than the ratio, and what it holds back does not
    // grow: nothing is lost.
    ASSERT_LE(first.left.size(), 48000u);
    EXPECT_LT(48000u - first.left.size(), 2048u);
    const Converted second = convert(resampler, left, right, 441, 1024);
    const std::size_t total = first.left.size() + second.left.size();
    ASSERT_LE(total, 96000u);
    EXPECT_LT(96000u - total, 2048u);
    // Once past the filter's start, the tone keeps its level.
    const auto [low, high] = std::minmax_element(first.left.begin() + 4800, first.left.end());
    EXPECT_NEAR(1.0, *high, 0.05);
    EXPECT_NEAR(-1.0, *low, 0.05);
  }
}

TEST(VorlanticAudioResampler, KeepsHistoryAcrossCallsWhateverTheOutputCapacity) {
  const std::vector<float> left = resamplerSine(4800, 440.0, 48000.0);
  const std::vector<float> right = resamplerSine(4800, 660.0, 48000.0);
  for (const VorlanticAudioResamplerQuality quality : qualities) {
    SCOPED_TRACE(static_cast<int>(quality));
    VorlanticAudioResampler whole(48000, 44100, quality);
    VorlanticAudioResampler pieces(48000, 44100, quality);
    const Converted a = convert(whole, left, right, 4800, 8192);
    const Converted b = convert(pieces, left, right, 480, 100);
    // A small capacity takes only part of a block per call.
    EXPECT_LT(*std::min_element(b.consumed.begin(), b.consumed.end()), 480u);
    const std::size_t common = std::min(a.left.size(), b.left.size());
    ASSERT_GT(common, 3000u);
    for (std::size_t i = 0; i < common; ++i) {
      ASSERT_NEAR(a.left[i], b.left[i], 1e-6) << i;
      ASSERT_NEAR(a.right[i], b.right[i], 1e-6) << i;
    }
  }
}

TEST(VorlanticAudioResampler, EqualRatesStillConvert) {
  const std::vector<float> left = resamplerSine(9600, 1000.0, 48000.0);
  for (const VorlanticAudioResamplerQuality quality : qualities) {
    SCOPED_TRACE(static_cast<int>(quality));
    VorlanticAudioResampler resampler(48000, 48000, quality);
    const Converted out = convert(resampler, left, left, 480, 480);
    EXPECT_GE(out.left.size(), 9600u - 2048u);
    EXPECT_LE(out.left.size(), 9600u);
    const auto [low, high] = std::minmax_element(out.left.begin() + 2400, out.left.end());
    EXPECT_NEAR(1.0, *high, 0.02);
    EXPECT_NEAR(-1.0, *low, 0.02);
  }
}

TEST(VorlanticAudioResampler, ResetStartsOverExactly) {
  const std::vector<float> block = resamplerSine(1024, 3000.0, 44100.0);
  for (const VorlanticAudioResamplerQuality quality : qualities) {
    SCOPED_TRACE(static_cast<int>(quality));
    VorlanticAudioResampler resampler(44100, 48000, quality);
    const Converted first = convert(resampler, block, block, 1024, 2048);
    const Converted continued = convert(resampler, block, block, 1024, 2048);
    resampler.reset();
    const Converted again = convert(resampler, block, block, 1024, 2048);
    EXPECT_EQ(first.left, again.left);
    EXPECT_EQ(first.right, again.right);
    EXPECT_NE(first.left, continued.left);
  }
}

TEST(VorlanticAudioResampler, AResetSwapsInAClearedSpareAndClearsInPlaceOnlyWithoutOne) {
  const std::vector<float> block = resamplerSine(1024, 3000.0, 44100.0);
  VorlanticAudioResampler resampler(44100, 48000, VorlanticAudioResamplerQuality::balancedLive);
  const Converted first = convert(resampler, block, block, 1024, 2048);
  // Reset, then the spare readied off the real-time path, twice: never cleared in place,
  // and each time the stream starts over exactly.
  for (int round = 0; round < 2; ++round) {
    convert(resampler, block, block, 1024, 2048);
    resampler.reset();
    resampler.prepareSpare();
    const Converted again = convert(resampler, block, block, 1024, 2048);
    EXPECT_EQ(first.left, again.left) << round;
  }
  EXPECT_EQ(resampler.inPlaceClearCount(), 0u);
  // Two resets with nothing readied between: the second clears in place, still exact.
  resampler.reset();
  convert(resampler, block, block, 1024, 2048);
  resampler.reset();
  EXPECT_EQ(resampler.inPlaceClearCount(), 1u);
  EXPECT_EQ(first.left, convert(resampler, block, block, 1024, 2048).left);
  // Readying twice, or with nothing put aside, changes nothing.
  resampler.prepareSpare();
  resampler.prepareSpare();
  resampler.reset();
  EXPECT_EQ(resampler.inPlaceClearCount(), 1u);
}

TEST(VorlanticAudioResampler, RefusesOversizedBlocksAndMissingPlanes) {
  VorlanticAudioResampler resampler(44100, 48000, VorlanticAudioResamplerQuality::balancedLive);
  std::vector<float> in(16, 0.5f), out(16);
  struct Case {
    const float* left;
    std::size_t frames;
    float* outLeft;
    std::size_t capacity;
  };
  const std::size_t huge = std::size_t{1} << 30;
  for (const Case& c :
       {Case{in.data(), huge, out.data(), 16}, Case{in.data(), 16, out.data(), huge},
        Case{nullptr, 16, out.data(), 16}, Case{in.data(), 16, nullptr, 16}}) {
    std::size_t consumed = 7, produced = 7;
    EXPECT_EQ(VorlanticAudioResampler::parameterErrorStatus,
              resampler.process(c.left, in.data(), c.frames, c.outLeft, out.data(), c.capacity,
                                consumed, produced));
    EXPECT_EQ(0u, consumed);
    EXPECT_EQ(0u, produced);
  }
  // Empty blocks and empty capacities are no error.
  std::size_t consumed = 7, produced = 7;
  EXPECT_EQ(0,
            resampler.process(nullptr, nullptr, 0, out.data(), out.data(), 16, consumed, produced));
  EXPECT_EQ(0u, consumed);
  EXPECT_EQ(0,
            resampler.process(in.data(), in.data(), 16, nullptr, nullptr, 0, consumed, produced));
  EXPECT_EQ(0u, produced);
}

}  // namespace
}  // namespace vorlantic::audio
