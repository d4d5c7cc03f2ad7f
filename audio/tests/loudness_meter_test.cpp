#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "audio/loudness/bs1770_loudness.h"
#include "audio/loudness/integrated_loudness_blocks.h"
#include "audio/loudness/k_weighting_filter.h"
#include "audio/loudness/loudness_meter.h"
#include "audio/loudness/true_peak_detector.h"
#include "audio/tests/loudness_signals.h"

namespace vorlantic::audio {
namespace {

using namespace loudness_test;
using BS1770Loudness::GatingBlock;

std::optional<double> integrated(const Stereo& s, double rate) {
  LoudnessMeter meter(rate);
  meter.add(s.left, s.right);
  return meter.integratedLoudness();
}

TEST(LoudnessKWeighting, CoefficientsAt48kHzAreThoseOfTheRecommendation) {
  const KWeightingFilter filter(48000);
  EXPECT_NEAR(filter.shelf.b0, 1.53512486, 1e-8);
  EXPECT_NEAR(filter.shelf.b1, -2.69169619, 1e-8);
  EXPECT_NEAR(filter.shelf.b2, 1.19839281, 1e-8);
  EXPECT_NEAR(filter.shelf.a1, -1.69065929, 1e-8);
  EXPECT_NEAR(filter.shelf.a2, 0.73248077, 1e-8);
  EXPECT_EQ(filter.highPass.b0, 1);
  EXPECT_EQ(filter.highPass.b1, -2);
  EXPECT_EQ(filter.highPass.b2, 1);
  EXPECT_NEAR(filter.highPass.a1, -1.99004745, 1e-8);
  EXPECT_NEAR(filter.highPass.a2, 0.99007225, 1e-8);
}

TEST(LoudnessMeter, ReferenceToneReadsZeroLUFSInBothChannels) {
  const auto both = integrated(tone(997, 1.0, 10, 48000), 48000);
  const auto one = integrated(tone(997, 1.0, 10, 48000, false), 48000);
  ASSERT_TRUE(both && one);
  EXPECT_NEAR(*both, 0.0, 0.001);
  EXPECT_NEAR(*one, -3.0103, 0.001);
  // Other rates get their own coefficients and read the same to display precision.
  for (double rate : {44100.0, 96000.0}) {
    const auto other = integrated(tone(997, 1.0, 10, rate), rate);
    ASSERT_TRUE(other);
    EXPECT_NEAR(*other, 0.0, 0.05) << rate;
  }
}

TEST(LoudnessMeter, AgreesWithLibebur128OnContinuousSignals) {
  struct Case {
    const char* name;
    double rate;
    Stereo signal;
  };
  std::vector<Case> cases;
  for (double rate : {32000.0, 44100.0, 48000.0, 96000.0}) {
    cases.push_back({"noise", rate, noise(0.5, 8, rate)});
    cases.push_back({"quiet noise", rate, noise(0.003, 8, rate, 9)});
    cases.push_back({"50 Hz", rate, tone(50, 0.7, 8, rate)});
    cases.push_back({"8 kHz left", rate, tone(8000, 0.3, 8, rate, false)});
  }
  Stereo chord = tone(220, 0.2, 8, 48000);
  const Stereo fifth = tone(330, 0.2, 8, 48000, false);
  for (std::size_t i = 0; i < chord.frames(); ++i) chord.left[i] += fifth.left[i];
  cases.push_back({"chord", 48000, chord});

  for (const auto& c : cases) {
    Reference reference(c.rate, EBUR128_MODE_I);
    reference.add(c.signal);
    const auto ours = integrated(c.signal, c.rate);
    const auto theirs = reference.integrated();
    ASSERT_TRUE(ours && theirs) << c.name;
    EXPECT_NEAR(*ours, *theirs, 0.01) << c.name << " at " << c.rate;
  }
}

TEST(LoudnessMeter, GatesDropSilenceAndPassagesTenLUBelow) {
  const double rate = 48000;
  struct Case {
    double quietLUFS;
    double expected;
    double tolerance;
  };
  const double loud = 10 * std::log10(std::pow(10.0, -2.0));  // -20 LUFS
  auto mean = [](double a, double b) {
    return 10 * std::log10((std::pow(10.0, a / 10) + std::pow(10.0, b / 10)) / 2);
  };
  const Case cases[] = {
      // Above the relative gate the quiet half counts in full.
      {-26, mean(loud, -26), 0.1},
      {-29, mean(loud, -29), 0.1},
      // Below it (about -32.5 LUFS here) it is dropped; so is silence under -70.
      {-36, loud, 0.1},
      {-50, loud, 0.1},
      {-75, loud, 0.1},
  };
  for (const auto& c : cases) {
    Stereo s = tone(997, amplitudeFor(loud), 10, rate);
    s.append(tone(997, amplitudeFor(c.quietLUFS), 10, rate));
    const auto result = integrated(s, rate);
    ASSERT_TRUE(result) << c.quietLUFS;
    EXPECT_NEAR(*result, c.expected, c.tolerance) << c.quietLUFS;
  }
}

TEST(LoudnessMeter, TooShortOrTooQuietMeasuresNoneButKeepsThePeak) {
  const double rate = 48000;
  {
    LoudnessMeter meter(rate);
    const auto s = tone(997, 0.5, 0.39, rate);
    meter.add(s.left, s.right);
    EXPECT_FALSE(meter.integratedLoudness());
    EXPECT_NEAR(meter.peakDetector.peak, 0.5, 0.01);
  }
  {
    LoudnessMeter meter(rate);
    const Stereo silence{std::vector<float>(48000 * 3), std::vector<float>(48000 * 3)};
    meter.add(silence.left, silence.right);
    EXPECT_FALSE(meter.integratedLoudness());
    EXPECT_EQ(meter.peakDetector.peak, 0);
  }
  {
    EXPECT_FALSE(integrated(tone(997, amplitudeFor(-71), 5, rate), rate));
    const auto justAbove = integrated(tone(997, amplitudeFor(-69), 5, rate), rate);
    ASSERT_TRUE(justAbove);
    EXPECT_NEAR(*justAbove, -69, 0.02);
  }
}

TEST(LoudnessMeter, OnlyTheShorterChannelLengthIsMeasuredAndPartialSubBlocksNeverCount) {
  const double rate = 48000;
  const auto s = noise(0.5, 2.05, rate);
  LoudnessMeter uneven(rate);
  std::vector<float> longer = s.left;
  longer.resize(s.frames() + 30000, 1.0f);
  uneven.add(longer, s.right);
  LoudnessMeter even(rate);
  even.add(s.left, s.right);
  EXPECT_EQ(uneven.subBlockSums, even.subBlockSums);
  EXPECT_EQ(uneven.peakDetector.peak, even.peakDetector.peak);
  EXPECT_EQ(even.subBlockSums.size(), 20u);
  EXPECT_EQ(even.currentSubBlockFrames, 2400u);

  // Frames arriving in pieces of any size make the same sub-blocks.
  LoudnessMeter pieces(rate);
  for (std::size_t offset = 0; offset < s.frames(); offset += 1237) {
    const std::size_t n = std::min<std::size_t>(1237, s.frames() - offset);
    pieces.add(std::span(s.left).subspan(offset, n), std::span(s.right).subspan(offset, n));
  }
  EXPECT_EQ(pieces.subBlockSums, even.subBlockSums);
}

TEST(LoudnessMeter, NonFiniteSamplesCountAsSilence) {
  const double rate = 48000;
  Stereo bad = tone(997, 0.5, 5, rate);
  Stereo zeroed = bad;
  const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t at = 10000 + 50000 * k;
    bad.left[at] = values[k];
    bad.right[at + 7] = values[k];
    zeroed.left[at] = 0;
    zeroed.right[at + 7] = 0;
  }
  LoudnessMeter withBad(rate);
  withBad.add(bad.left, bad.right);
  LoudnessMeter withZeros(rate);
  withZeros.add(zeroed.left, zeroed.right);
  ASSERT_TRUE(withBad.integratedLoudness());
  EXPECT_EQ(withBad.integratedLoudness(), withZeros.integratedLoudness());
  EXPECT_EQ(withBad.peakDetector.peak, withZeros.peakDetector.peak);
  EXPECT_NEAR(*withBad.integratedLoudness(), 20 * std::log10(0.5), 0.02);
}

TEST(LoudnessTruePeak, PhasesAreTheWindowedSincAsGiven) {
  const auto phases = TruePeakDetector::makePhases();
  ASSERT_EQ(phases.size(), 4u);
  for (const auto& phase : phases) {
    ASSERT_EQ(phase.size(), 12u);
    const double sum = std::accumulate(phase.begin(), phase.end(), 0.0);
    EXPECT_GE(sum, 1.00004 - 1e-6);
    EXPECT_LE(sum, 1.00022 + 1e-6);
  }
  EXPECT_EQ(&TruePeakDetector::phases(), &TruePeakDetector::phases());
  EXPECT_EQ(TruePeakDetector::phases(), phases);
}

TEST(LoudnessTruePeak, SeesPeaksBetweenSamplesButNotTheSamplesThemselves) {
  // A quarter-rate sine sampled 45 degrees off its crests: samples at 0.707 hide a true
  // peak of 1, which the interpolated points near the crests come close to.
  TruePeakDetector between;
  for (int i = 0; i < 4800; ++i) {
    const double v = std::sin(std::numbers::pi / 2 * i + std::numbers::pi / 4);
    between.add(v, -v);
  }
  EXPECT_GT(between.peak, std::sin(7 * std::numbers::pi / 16) - 0.002);
  EXPECT_LT(between.peak, 1.0);

  TruePeakDetector impulse;
  impulse.add(1.0, 0.0);
  for (int i = 0; i < 20; ++i) impulse.add(0.0, 0.0);
  EXPECT_LT(impulse.peak, 1.0);
  EXPECT_GT(impulse.peak, 0.9);

  // A 1 kHz tone's peak through the whole-file meter, to within the filter's ripple.
  LoudnessMeter meter(48000);
  const auto s = tone(1000, 0.8, 1, 48000);
  meter.add(s.left, s.right);
  EXPECT_NEAR(20 * std::log10(meter.peakDetector.peak), 20 * std::log10(0.8), 0.01);
}

TEST(LoudnessTruePeak, EachFrameIsInterpolatedFromTheTwelveNewestFrames) {
  // The detector against the plain sum over its circular history, newest frame first.
  const auto& phases = TruePeakDetector::phases();
  const auto s = noise(0.9, 0.05, 48000, 21);
  TruePeakDetector detector;
  std::vector<double> left;
  std::vector<double> right;
  double expected = 0;
  for (std::size_t n = 0; n < s.frames(); ++n) {
    left.push_back(s.left[n]);
    right.push_back(s.right[n]);
    detector.add(s.left[n], s.right[n]);
    for (const auto& taps : phases) {
      double yl = 0;
      double yr = 0;
      for (std::size_t j = 0; j < 12 && j <= n; ++j) {
        yl += taps[j] * left[n - j];
        yr += taps[j] * right[n - j];
      }
      expected = std::max({expected, std::abs(yl), std::abs(yr)});
    }
    ASSERT_NEAR(detector.peak, expected, 1e-12) << n;
  }
}

TEST(LoudnessGating, WeightedMeanAndGatedLoudnessOfBlocks) {
  EXPECT_TRUE(std::isnan(BS1770Loudness::weightedMean({})));
  const std::vector<GatingBlock> blocks{{1.0, 1}, {0.5, 3}};
  EXPECT_DOUBLE_EQ(BS1770Loudness::weightedMean(blocks), 2.5 / 4);
  EXPECT_FALSE(BS1770Loudness::gatedLoudness({}));
  const std::vector<GatingBlock> quiet{{BS1770Loudness::absoluteGatePower, 10}};
  EXPECT_FALSE(BS1770Loudness::gatedLoudness(quiet));
  EXPECT_NEAR(BS1770Loudness::loudness(BS1770Loudness::absoluteGatePower), -70, 1e-12);

  // 0.05 sits below a tenth of the mean of what passes the absolute gate: dropped.
  const std::vector<GatingBlock> mixed{{1.0, 1}, {0.05, 1}, {1e-9, 100}};
  EXPECT_NEAR(*BS1770Loudness::gatedLoudness(mixed), -0.691, 1e-12);
  const std::vector<GatingBlock> kept{{1.0, 1}, {0.06, 1}};
  EXPECT_NEAR(*BS1770Loudness::gatedLoudness(kept), 10 * std::log10(0.53) - 0.691, 1e-12);
}

TEST(LoudnessHistogram, BinsMatchExactGatingAwayFromTheRelativeThreshold) {
  IntegratedLoudnessBlocks histogram;
  std::vector<GatingBlock> exact;
  std::uint32_t seed = 3;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Between -26 and -14 LUFS, far above the relative gate near -30.
    const double lufs = -26 + 12 * static_cast<double>(seed >> 8) / (1u << 24);
    const double power = std::pow(10.0, (lufs + 0.691) / 10);
    histogram.add(power);
    exact.push_back({power, 1});
  }
  EXPECT_NEAR(*histogram.integratedLUFS(), *BS1770Loudness::gatedLoudness(exact), 1e-9);
  EXPECT_DOUBLE_EQ(std::accumulate(histogram.counts.begin(), histogram.counts.end(), 0.0), 5000);
}

TEST(LoudnessHistogram, IgnoresGatedAndNaNPowersAndKeepsLoudOnesInTheTopBin) {
  IntegratedLoudnessBlocks histogram;
  histogram.add(IntegratedLoudnessBlocks::absoluteGatePower);
  histogram.add(0);
  histogram.add(-1);
  histogram.add(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(histogram, IntegratedLoudnessBlocks{});
  EXPECT_FALSE(histogram.integratedLUFS());

  const double at40 = std::pow(10.0, (40 + 0.691) / 10);
  const double at50 = std::pow(10.0, (50 + 0.691) / 10);
  histogram.add(at40);
  histogram.add(at50);
  EXPECT_EQ(histogram.counts[999], 2);
  EXPECT_NEAR(*histogram.integratedLUFS(), 10 * std::log10((1e4 + 1e5) / 2), 1e-9);

  histogram.add(std::numeric_limits<double>::infinity());
  EXPECT_EQ(histogram.counts[999], 3);

  histogram.clear();
  EXPECT_EQ(histogram, IntegratedLoudnessBlocks{});
  // Bin of a -70.0x LUFS block and of -60 LUFS.
  histogram.add(IntegratedLoudnessBlocks::absoluteGatePower * 1.0001);
  histogram.add(std::pow(10.0, (-60 + 0.691) / 10) * 1.0001);
  EXPECT_EQ(histogram.counts[0], 1);
  EXPECT_EQ(histogram.counts[100], 1);
}

}  // namespace
}  // namespace vorlantic::audio
