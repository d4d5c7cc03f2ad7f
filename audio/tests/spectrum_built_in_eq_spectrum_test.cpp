#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio/builtin/built_in_eq_spectrum.h"
#include "audio/builtin/processor.h"

namespace vorlantic::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

constexpr std::size_t kN = BuiltInEQSpectrum::sampleCount;

std::vector<float> eqSine(double frequency, double amplitude, double rate) {
  std::vector<float> v(kN);
  for (std::size_t i = 0; i < kN; ++i) {
    v[i] = static_cast<float>(
        amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  }
  return v;
}

// The view's display points: 20 Hz to 20 kHz in equal steps of the logarithm.
std::vector<double> displayFrequencies(std::size_t count) {
  std::vector<double> f(count);
  for (std::size_t i = 0; i < count; ++i) {
    f[i] = 20 * std::pow(10.0, 3.0 * static_cast<double>(i) / static_cast<double>(count - 1));
  }
  return f;
}

std::size_t nearest(const std::vector<double>& frequencies, double f) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < frequencies.size(); ++i) {
    if (std::abs(std::log(frequencies[i] / f)) < std::abs(std::log(frequencies[best] / f))) {
      best = i;
    }
  }
  return best;
}

BuiltInEQSpectrum::Reader readerOf(const std::vector<float>& samples, bool fresh = true) {
  return [&samples, fresh](float* out, std::size_t count) {
    if (!fresh) return false;
    std::copy_n(samples.begin(), count, out);
    return true;
  };
}

TEST(SpectrumAnalyser, FullScaleSineReadsNearZeroAndTiltsThreeDecibelsPerOctave) {
  const auto frequencies = displayFrequencies(200);
  BuiltInEQSpectrum spectrum(48000, frequencies);
  const auto at1k = spectrum.measure(eqSine(1000, 1, 48000));
  const auto at2k = spectrum.measure(eqSine(2000, 1, 48000));
  const float level1k = at1k[nearest(frequencies, 1000)];
  const float level2k = at2k[nearest(frequencies, 2000)];
  // Off-bin sines lose up to 1.4 dB to the Hann window's scalloping.
  EXPECT_NEAR(level1k, 0, 1.5);
  EXPECT_NEAR(level2k - level1k, 3, 1.0);

  // On a bin centre the reading is exact: the window's gain is undone by the 1/1024 scale.
  const double binWidth = 48000.0 / kN;
  const double onBin = 85 * binWidth;
  BuiltInEQSpectrum exact(48000, {500, onBin, 4000});
  EXPECT_NEAR(exact.measure(eqSine(onBin, 1, 48000))[1], 3 * std::log2(onBin / 1000), 1e-3);
  EXPECT_NEAR(exact.measure(eqSine(onBin, 0.1, 48000))[1], -20 + 3 * std::log2(onBin / 1000), 1e-3);
}

TEST(SpectrumAnalyser, SilenceAndWrongSampleCountsReadTheFloor) {
  const auto frequencies = displayFrequencies(50);
  BuiltInEQSpectrum spectrum(48000, frequencies);
  for (float level : spectrum.measure(std::vector<float>(kN, 0.0f))) EXPECT_EQ(level, -90);
  for (float level : spectrum.measure(std::vector<float>(kN - 1, 0.5f))) EXPECT_EQ(level, -90);
  EXPECT_EQ(spectrum.measure(std::vector<float>(kN - 1, 0.5f)).size(), frequencies.size());
  BuiltInEQSpectrum none(48000, {});
  EXPECT_TRUE(none.measure(eqSine(1000, 1, 48000)).empty());
}

TEST(SpectrumAnalyser, NarrowBandsInterpolateBetweenNeighbouringBins) {
  // A sine on bin 8: the Hann window puts half of it in bins 7 and 9 and none in bin 10.
  const double binWidth = 48000.0 / kN;
  const auto samples = eqSine(8 * binWidth, 1, 48000);
  BuiltInEQSpectrum spectrum(48000, {100, 101, 102});
  const float level = spectrum.measure(samples)[1];
  const double x = 101 / binWidth;
  const double r = x - 8;
  const double amplitude = (1 - r) * 1.0 + r * 0.5;
  EXPECT_NEAR(level, 20 * std::log10(amplitude) + 3 * std::log2(0.101), 1e-3);
}

TEST(SpectrumAnalyser, WideBandsReadTheirLoudestBinWithOwnEdgesAtTheEnds) {
  // The first point's band starts at its own frequency and the last point's band ends at
  // its own; nothing reaches beyond them.
  BuiltInEQSpectrum spectrum(48000, {1000, 2000, 4000});
  const auto below = spectrum.measure(eqSine(500, 1, 48000));
  const auto inside = spectrum.measure(eqSine(1300, 1, 48000));
  const auto above = spectrum.measure(eqSine(8000, 1, 48000));
  EXPECT_LT(below[0], -60);
  EXPECT_NEAR(inside[0], 0, 1.5);
  EXPECT_LT(above[2], -60);
  // The band around 2 kHz starts at the geometric mean with its neighbour, 1414 Hz.
  EXPECT_LT(inside[1], -40);
}

TEST(SpectrumAnalyser, PointsAboveTheTopBinReadTheFloor) {
  // At 32 kHz the bins end at 16 kHz; a band lying wholly above them is silent.
  std::vector<float> noise(kN);
  unsigned seed = 1;
  for (auto& v : noise) {
    seed = seed * 1103515245 + 12345;
    v = static_cast<float>((seed >> 8) % 2001) / 1000.0f - 1.0f;
  }
  BuiltInEQSpectrum spectrum(32000, {1000, 18000, 20000});
  const auto levels = spectrum.measure(noise);
  EXPECT_GT(levels[0], -90);
  EXPECT_EQ(levels[2], -90);
}

TEST(SpectrumAnalyser, LevelsRiseAtOnceAndFallThirtyDecibelsPerSecond) {
  const double binWidth = 48000.0 / kN;
  const double f = 85 * binWidth;
  BuiltInEQSpectrum spectrum(48000, {f});
  const auto loud = eqSine(f, 1, 48000);
  const float start = 3 * std::log2(static_cast<float>(f / 1000));
  auto now = Clock::time_point{} + 1000s;
  EXPECT_EQ(spectrum.levels(), std::vector<float>{-90});
  EXPECT_TRUE(spectrum.update(now, readerOf(loud)));
  EXPECT_NEAR(spectrum.levels()[0], start, 1e-3);

  // No fresh samples: only the fall, 1.25 dB per 1/24 s refresh.
  const auto refresh = std::chrono::duration_cast<Clock::duration>(1s) / 24;
  for (int i = 0; i < 24; ++i) {
    now += refresh;
    EXPECT_FALSE(spectrum.update(now, readerOf(loud, false)));
  }
  EXPECT_NEAR(spectrum.levels()[0], start - 30, 0.01);
  for (int i = 0; i < 48; ++i) {
    now += refresh;
    spectrum.update(now, readerOf(loud, false));
  }
  EXPECT_EQ(spectrum.levels()[0], -90);

  // A louder fresh reading replaces a falling level at once; a quieter one does not.
  EXPECT_TRUE(spectrum.update(now, readerOf(loud)));
  const auto quiet = eqSine(f, 0.01, 48000);
  now += refresh;
  spectrum.update(now, readerOf(quiet));
  EXPECT_NEAR(spectrum.levels()[0], start - 1.25, 0.01);
}

TEST(SpectrumAnalyser, LongPausesFallOnlyHalfASecondsWorth) {
  BuiltInEQSpectrum spectrum(48000, {1000});
  const auto loud = eqSine(1000, 1, 48000);
  auto now = Clock::time_point{} + 1000s;
  spectrum.update(now, readerOf(loud));
  const float start = spectrum.levels()[0];
  now += 10s;
  spectrum.update(now, readerOf(loud, false));
  EXPECT_NEAR(spectrum.levels()[0], start - 15, 1e-3);
  // A clock going backwards does not make it fall.
  now -= 5s;
  spectrum.update(now, readerOf(loud, false));
  EXPECT_NEAR(spectrum.levels()[0], start - 15, 1e-3);
}

TEST(SpectrumAnalyser, ReadsTheProcessorsTapAfterTheEqualiser) {
  builtin::Processor processor(48000);
  auto record = VorlanticBuiltInEffectsNeutralParameters();
  record.eq.isOn = true;
  record.eq.bands[2] = {true, VorlanticEQBandType::bell, 1000, -18, 1, 24};
  processor.publish(record);
  processor.setSpectrumTapEnabled(true);

  const auto frequencies = displayFrequencies(120);
  BuiltInEQSpectrum spectrum(48000, frequencies);
  const auto reader = [&](float* out, std::size_t count) {
    return processor.copySpectrumSamples(out, count);
  };
  auto now = Clock::time_point{} + 1000s;
  EXPECT_FALSE(spectrum.update(now, reader));

  // White-ish noise in both channels; the cut shows as a dip at 1 kHz against 4 kHz.
  std::vector<float> l(480);
  std::vector<float> r(480);
  unsigned seed = 7;
  for (int block = 0; block < 20; ++block) {
    for (std::size_t i = 0; i < l.size(); ++i) {
      seed = seed * 1103515245 + 12345;
      l[i] = r[i] = static_cast<float>((seed >> 8) % 2001) / 4000.0f - 0.25f;
    }
    processor.process(l.data(), r.data(), l.size());
  }
  now += 50ms;
  EXPECT_TRUE(spectrum.update(now, reader));
  const float dip = spectrum.levels()[nearest(frequencies, 1000)];
  const float flat = spectrum.levels()[nearest(frequencies, 4000)];
  EXPECT_LT(dip, flat - 15);
}

}  // namespace
}  // namespace vorlantic::audio
