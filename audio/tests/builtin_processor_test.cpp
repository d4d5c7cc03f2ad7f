#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/builtin/eq_response.h"
#include "audio/builtin/processor.h"
#include "audio/builtin/vorlantic_built_in_audio_effects.h"

namespace vorlantic::audio {
namespace {

using builtin::Processor;
using Type = VorlanticEQBandType;

struct StereoSignal {
  std::vector<float> left;
  std::vector<float> right;
};

StereoSignal stereoSine(double frequency, double amplitude, double rate, std::size_t frames) {
  StereoSignal s{std::vector<float>(frames), std::vector<float>(frames)};
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(
        amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    s.left[i] = v;
    s.right[i] = v;
  }
  return s;
}

StereoSignal constant(float value, std::size_t frames) {
  return {std::vector<float>(frames, value), std::vector<float>(frames, value)};
}

// Runs the signal through in engine-sized blocks.
void run(Processor& processor, StereoSignal& s, std::size_t block = 480) {
  for (std::size_t offset = 0; offset < s.left.size(); offset += block) {
    const std::size_t n = std::min(block, s.left.size() - offset);
    processor.process(s.left.data() + offset, s.right.data() + offset, n);
  }
}

double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

double peak(const std::vector<float>& v, std::size_t from, std::size_t to) {
  double p = 0;
  for (std::size_t i = from; i < to; ++i) p = std::max(p, double(std::abs(v[i])));
  return p;
}

// A processor already settled at the record, as after a restart of the strip.
void settleAt(Processor& processor, const VorlanticBuiltInEffectsParameters& record) {
  processor.publish(record);
  float l = 0;
  float r = 0;
  processor.process(&l, &r, 0);
  processor.reset();
}

VorlanticBuiltInEffectsParameters withBand(std::size_t slot, VorlanticEQBandParameters band) {
  auto record = VorlanticBuiltInEffectsNeutralParameters();
  record.eq.isOn = true;
  band.isOn = true;
  record.eq.bands[slot] = band;
  return record;
}

TEST(BuiltinProcessor, NeutralRecordPassesAudioUnchangedWithoutLatency) {
  Processor processor(48000);
  auto s = stereoSine(440, 0.8, 48000, 4800);
  s.right[100] = -1.5f;
  const auto original = s;
  run(processor, s, 333);
  EXPECT_EQ(s.left, original.left);
  EXPECT_EQ(s.right, original.right);
  EXPECT_EQ(processor.activeLatencyFrameCount(), 0u);
  EXPECT_EQ(processor.compressorGainReductionDecibels(), 0);
  EXPECT_EQ(processor.limiterGainReductionDecibels(), 0);
}

TEST(BuiltinProcessor, NonFiniteSamplesBecomeSilenceAndNeverReachTheFilters) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  {
    Processor processor(48000);
    std::vector<float> l{0.5f, nan, inf, -inf, 0.25f};
    std::vector<float> r{nan, 0.5f, 0.5f, 0.5f, -inf};
    processor.process(l.data(), r.data(), l.size());
    EXPECT_EQ(l, (std::vector<float>{0.5f, 0, 0, 0, 0.25f}));
    EXPECT_EQ(r, (std::vector<float>{0, 0.5f, 0.5f, 0.5f, 0}));
  }
  {
    auto record = withBand(2, {true, Type::bell, 1000, 12, 2, 24});
    record.compressor.isOn = true;
    record.limiter.isOn = true;
    Processor processor(48000);
    Processor reference(48000);
    settleAt(processor, record);
    settleAt(reference, record);
    auto s = stereoSine(1000, 0.5, 48000, 9600);
    auto zeroed = s;
    for (std::size_t i = 100; i < 9600; i += 97) {
      s.left[i] = (i % 2) ? nan : inf;
      s.right[i + 1] = -inf;
      zeroed.left[i] = 0;
      zeroed.right[i + 1] = 0;
    }
    run(processor, s);
    run(reference, zeroed);
    // Through EQ, compressor and limiter, a bad sample behaves exactly like silence.
    EXPECT_EQ(s.left, zeroed.left);
    EXPECT_EQ(s.right, zeroed.right);
  }
}

TEST(BuiltinProcessor, NullPlanesAreIgnored) {
  Processor processor(48000);
  std::vector<float> l(64, 0.5f);
  processor.process(l.data(), nullptr, l.size());
  processor.process(nullptr, l.data(), l.size());
  EXPECT_EQ(l, std::vector<float>(64, 0.5f));
}

TEST(BuiltinProcessor, LookAheadAndLatencyPerSampleRate) {
  struct Case {
    double rate;
    std::size_t lookAhead;
    double usedRate;
  };
  const Case cases[] = {{8000, 14, 8000},
                        {44100, 66, 44100},
                        {48000, 72, 48000},
                        {96000, 144, 96000},
                        {192000, 288, 192000},
                        {7999, 72, 48000},
                        {std::numeric_limits<double>::quiet_NaN(), 72, 48000}};
  for (const auto& c : cases) {
    Processor processor(c.rate);
    EXPECT_EQ(processor.sampleRate(), c.usedRate);
    EXPECT_EQ(processor.lookAheadFrameCount(), c.lookAhead) << c.rate;

    auto record = VorlanticBuiltInEffectsNeutralParameters();
    record.limiter.isOn = true;
    processor.publish(record);
    // The latency follows the applied record, taken at the next process call.
    EXPECT_EQ(processor.activeLatencyFrameCount(), 0u);
    float l = 0;
    float r = 0;
    processor.process(&l, &r, 1);
    EXPECT_EQ(processor.activeLatencyFrameCount(), c.lookAhead) << c.rate;

    // Settled, the limiter delays a quiet impulse by exactly the look-ahead.
    processor.reset();
    const std::size_t frames = 4 * c.lookAhead + 100;
    StereoSignal s{std::vector<float>(frames), std::vector<float>(frames)};
    s.left[10] = 0.5f;
    s.right[11] = -0.25f;
    run(processor, s, 64);
    for (std::size_t i = 0; i < frames; ++i) {
      EXPECT_FLOAT_EQ(s.left[i], i == 10 + c.lookAhead ? 0.5f : 0.0f) << c.rate << " " << i;
      EXPECT_FLOAT_EQ(s.right[i], i == 11 + c.lookAhead ? -0.25f : 0.0f) << c.rate << " " << i;
    }

    record.limiter.isOn = false;
    processor.publish(record);
    processor.process(&l, &r, 1);
    EXPECT_EQ(processor.activeLatencyFrameCount(), 0u);
  }
}

TEST(BuiltinProcessor, LimiterHoldsTheCeilingOnceOnForTwoMilliseconds) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (double ceiling : {-1.0, -6.0}) {
      Processor processor(rate);
      auto record = VorlanticBuiltInEffectsNeutralParameters();
      record.limiter = {true, 0, ceiling, 50};
      processor.publish(record);
      auto s = stereoSine(997, 1.0, rate, static_cast<std::size_t>(rate));
      run(processor, s);
      const auto rampFrames = static_cast<std::size_t>(std::ceil(0.002 * rate));
      const auto ceilingSample = static_cast<float>(std::pow(10.0, ceiling / 20));
      EXPECT_LE(peak(s.left, rampFrames, s.left.size()), ceilingSample) << rate << " " << ceiling;
      EXPECT_LE(peak(s.right, rampFrames, s.right.size()), ceilingSample);
      EXPECT_GE(processor.limiterGainReductionDecibels(), -ceiling - 0.01);
      // Limiting, not clipping: the sine keeps most of its level.
      EXPECT_GT(rms(s.left, s.left.size() / 2, s.left.size()), 0.95 * ceilingSample / std::sqrt(2));
    }
  }
}

TEST(BuiltinProcessor, LimiterInputGainDrivesIntoTheCeiling) {
  Processor processor(48000);
  auto record = VorlanticBuiltInEffectsNeutralParameters();
  record.limiter = {true, 12, -3, 50};
  settleAt(processor, record);
  auto s = stereoSine(200, 0.5, 48000, 48000);
  run(processor, s);
  const double ceiling = std::pow(10.0, -3.0 / 20);
  EXPECT_LE(peak(s.left, 0, s.left.size()), static_cast<float>(ceiling));
  // 0.5 raised by 12 dB is about 2.0, some 9 dB above the ceiling.
  EXPECT_NEAR(processor.limiterGainReductionDecibels(), 20 * std::log10(0.5 * 3.981 / ceiling),
              0.3);
}

TEST(BuiltinProcessor, LimiterCatchesAnInterSamplePeak) {
  Processor processor(48000);
  auto record = VorlanticBuiltInEffectsNeutralParameters();
  record.limiter = {true, 0, 0, 50};
  settleAt(processor, record);
  // Two samples of 0.9 hide a peak of about 1.15 between them.
  StereoSignal s{std::vector<float>(4800), std::vector<float>(4800)};
  s.left[1000] = s.left[1001] = 0.9f;
  run(processor, s);
  const std::size_t out = 1000 + processor.lookAheadFrameCount();
  EXPECT_LT(s.left[out], 0.85f);
  EXPECT_LT(s.left[out + 1], 0.85f);
  EXPECT_GT(s.left[out], 0.6f);
  EXPECT_LE(peak(s.left, 0, s.left.size()), 0.9);
}

TEST(BuiltinProcessor, LimiterSwitchedOnReportsGainReductionAtOnce) {
  Processor processor(48000);
  // The delay lines fill even while the limiter is off, so the detector sees the
  // look-ahead as soon as it is switched on.
  auto loud = stereoSine(997, 1.0, 48000, 4800);
  run(processor, loud);
  auto record = VorlanticBuiltInEffectsNeutralParameters();
  record.limiter.isOn = true;
  processor.publish(record);
  auto block = stereoSine(997, 1.0, 48000, 32);
  processor.process(block.left.data(), block.right.data(), 32);
  EXPECT_GT(processor.limiterGainReductionDecibels(), 0);
}

TEST(BuiltinProcessor, CompressorStaticCurveWithSoftKnee) {
  struct Case {
    double levelDecibels;
    double expectedReduction;
  };
  // Threshold -20 dB, ratio 4: 0.75 dB per dB over, a 6 dB knee around the threshold.
  const Case cases[] = {
      {-40, 0}, {-23, 0}, {-21, 0.25}, {-20, 0.5625}, {-19, 1.0}, {-17, 2.25}, {-10, 7.5}, {0, 15},
  };
  for (const auto& c : cases) {
    for (double makeUp : {0.0, 6.0}) {
      Processor processor(48000);
      auto record = VorlanticBuiltInEffectsNeutralParameters();
      record.compressor = {true, -20, 4, 1, 10, makeUp};
      settleAt(processor, record);
      const auto level = static_cast<float>(std::pow(10.0, c.levelDecibels / 20));
      auto s = constant(level, 24000);
      s.right.assign(s.right.size(), -level);
      run(processor, s);
      EXPECT_NEAR(processor.compressorGainReductionDecibels(), c.expectedReduction, 1e-3)
          << c.levelDecibels;
      const double gain = 20 * std::log10(s.left.back() / level);
      EXPECT_NEAR(gain, makeUp - c.expectedReduction, 1e-3) << c.levelDecibels;
      EXPECT_FLOAT_EQ(s.right.back(), -s.left.back());
    }
  }
}

TEST(BuiltinProcessor, CompressorIsStereoLinkedAndRatioOneDoesNothing) {
  Processor processor(48000);
  auto record = VorlanticBuiltInEffectsNeutralParameters();
  record.compressor = {true, -20, 4, 1, 10, 0};
  settleAt(processor, record);
  StereoSignal s{std::vector<float>(24000, 0.316227766f), std::vector<float>(24000, 0.01f)};
  run(processor, s);
  // The loud left channel sets the reduction of both.
  EXPECT_NEAR(20 * std::log10(s.right.back() / 0.01f), -7.5, 1e-3);

  record.compressor.ratio = 0.5;  // read as 1: no compression
  settleAt(processor, record);
  auto t = constant(1.0f, 4800);
  run(processor, t);
  EXPECT_EQ(processor.compressorGainReductionDecibels(), 0);
  EXPECT_FLOAT_EQ(t.left.back(), 1.0f);
}

TEST(BuiltinProcessor, EqualiserMatchesItsDrawnResponseOnceSettled) {
  struct Case {
    std::size_t slot;
    VorlanticEQBandParameters band;
    double frequency;
  };
  const Case cases[] = {
      {2, {true, Type::bell, 1000, 6, 0.707, 24}, 1000},
      {2, {true, Type::bell, 1000, 6, 0.707, 24}, 3000},
      {2, {true, Type::bell, 500, -12, 4, 24}, 520},
      {1, {true, Type::lowShelf, 200, 9, 0.707, 24}, 100},
      {3, {true, Type::highShelf, 5000, -6, 1, 24}, 8000},
      {0, {true, Type::highPass, 200, 0, 0.707, 48}, 150},
      {4, {true, Type::lowPass, 2000, 0, 0.707, 12}, 4000},
  };
  for (const auto& c : cases) {
    const auto record = withBand(c.slot, c.band);
    Processor processor(48000);
    settleAt(processor, record);
    auto s = stereoSine(c.frequency, 0.25, 48000, 48000);
    run(processor, s);
    const double measured = 20 * std::log10(rms(s.left, 24000, 48000) / (0.25 / std::sqrt(2)));
    EXPECT_NEAR(measured, VorlanticEQResponseDecibels(record.eq, 48000, c.frequency), 0.02)
        << "slot " << c.slot << " at " << c.frequency;
  }
}

TEST(BuiltinProcessor, FrequencyMovesGlideInTheLogDomainAndSettle) {
  const auto from = withBand(2, {true, Type::bell, 1000, 12, 4, 24});
  const auto to = withBand(2, {true, Type::bell, 2000, 12, 4, 24});
  Processor processor(48000);
  settleAt(processor, from);
  auto warm = stereoSine(2000, 0.1, 48000, 9600);
  run(processor, warm);

  processor.publish(to);
  auto s = stereoSine(2000, 0.1, 48000, 24000);
  run(processor, s, 32);
  // 10 ms in, the centre has come about 63 % of the octave (near 1.55 kHz): little boost
  // at 2 kHz yet. 150 ms in it has settled on 2 kHz.
  const double early = 20 * std::log10(rms(s.left, 480, 960) / (0.1 / std::sqrt(2)));
  const double settled = 20 * std::log10(rms(s.left, 14400, 24000) / (0.1 / std::sqrt(2)));
  EXPECT_LT(early, 6);
  EXPECT_GT(early, 0);
  EXPECT_NEAR(settled, 12, 0.02);
  // No click on the way: the sine never jumps more than a boosted sine can.
  double step = 0;
  for (std::size_t i = 1; i < s.left.size(); ++i) {
    step = std::max(step, double(std::abs(s.left[i] - s.left[i - 1])));
  }
  EXPECT_LT(step, 0.4 * 2 * std::numbers::pi * 2000 / 48000 * 1.1);
}

TEST(BuiltinProcessor, ShapeChangeFadesOutThenIn) {
  // Band 4 at 1 kHz: a +12 dB bell, then a +12 dB high shelf (+6 dB at its corner).
  const auto bell = withBand(3, {true, Type::bell, 1000, 12, 1, 24});
  const auto shelf = withBand(3, {true, Type::highShelf, 1000, 12, 1, 24});
  Processor processor(48000);
  settleAt(processor, bell);
  auto warm = stereoSine(1000, 0.1, 48000, 4800);
  run(processor, warm);
  EXPECT_NEAR(20 * std::log10(rms(warm.left, 2400, 4800) / (0.1 / std::sqrt(2))), 12, 0.05);

  processor.publish(shelf);
  auto s = stereoSine(1000, 0.1, 48000, 9600);
  run(processor, s, 480);
  // Around 10 ms the band is silent and the dry sine passes; after 30 ms the shelf is in.
  const double middle = 20 * std::log10(rms(s.left, 432, 528) / (0.1 / std::sqrt(2)));
  const double after = 20 * std::log10(rms(s.left, 4800, 9600) / (0.1 / std::sqrt(2)));
  EXPECT_NEAR(middle, 0, 1.5);
  EXPECT_NEAR(after, 6, 0.05);
}

TEST(BuiltinProcessor, EqualiserSwitchedOffFadesToTheDrySignal) {
  auto record = withBand(2, {true, Type::bell, 1000, 12, 1, 24});
  Processor processor(48000);
  settleAt(processor, record);
  record.eq.isOn = false;
  processor.publish(record);
  auto s = stereoSine(1000, 0.1, 48000, 9600);
  const auto dry = s;
  run(processor, s);
  // Exactly the input once the 10 ms fade is done.
  for (std::size_t i = 960; i < s.left.size(); ++i) ASSERT_EQ(s.left[i], dry.left[i]) << i;
  EXPECT_GT(peak(s.left, 0, 100), 0.3);
}

TEST(BuiltinProcessor, SpectrumTapCopiesTheNewestEqualisedSamples) {
  Processor processor(48000);
  std::vector<float> out(8192);
  EXPECT_FALSE(processor.copySpectrumSamples(out.data(), 8193));
  EXPECT_FALSE(processor.copySpectrumSamples(out.data(), 0));
  EXPECT_FALSE(processor.copySpectrumSamples(nullptr, 16));

  // Disabled, nothing is written.
  auto s = stereoSine(300, 0.5, 48000, 4800);
  run(processor, s);
  processor.setSpectrumTapEnabled(true);
  EXPECT_FALSE(processor.copySpectrumSamples(out.data(), 1));

  StereoSignal ten{std::vector<float>(10, 0.5f), std::vector<float>(10, 0.5f)};
  run(processor, ten);
  EXPECT_FALSE(processor.copySpectrumSamples(out.data(), 4096));
  EXPECT_TRUE(processor.copySpectrumSamples(out.data(), 10));

  StereoSignal ramp{std::vector<float>(20000), std::vector<float>(20000)};
  for (std::size_t i = 0; i < 20000; ++i) {
    ramp.left[i] = static_cast<float>(i);
    ramp.right[i] = 2.0f;
  }
  run(processor, ramp, 441);
  ASSERT_TRUE(processor.copySpectrumSamples(out.data(), 8192));
  for (std::size_t i = 0; i < 8192; ++i) {
    ASSERT_EQ(out[i], (static_cast<float>(20000 - 8192 + i) + 2.0f) / 2) << i;
  }

  // Re-enabling starts counting again.
  processor.setSpectrumTapEnabled(false);
  processor.setSpectrumTapEnabled(true);
  EXPECT_FALSE(processor.copySpectrumSamples(out.data(), 1));
}

TEST(BuiltinProcessor, SpectrumTapReadWhileWritingIsWholeOrRefused) {
  Processor processor(48000);
  processor.setSpectrumTapEnabled(true);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::vector<float> l(64);
    std::vector<float> r(64);
    float next = 0;
    for (int block = 0; block < 20000; ++block) {
      for (std::size_t i = 0; i < 64; ++i) {
        l[i] = r[i] = next;
        next = next >= 1e6f ? 0 : next + 1;
      }
      processor.process(l.data(), r.data(), 64);
    }
    done = true;
  });
  std::vector<float> out(8192);
  int whole = 0;
  while (!done) {
    if (!processor.copySpectrumSamples(out.data(), 8192)) continue;
    ++whole;
    for (std::size_t i = 1; i < out.size(); ++i) {
      ASSERT_TRUE(out[i] == out[i - 1] + 1 || out[i] == 0) << i;
    }
  }
  writer.join();
  EXPECT_TRUE(processor.copySpectrumSamples(out.data(), 8192));
}

TEST(BuiltinProcessor, NewestPublishedRecordWinsAcrossThreads) {
  Processor processor(48000);
  std::atomic<bool> done{false};
  std::thread publisher([&] {
    auto record = VorlanticBuiltInEffectsNeutralParameters();
    for (int i = 0; i < 5000; ++i) {
      record.limiter.isOn = (i % 2) == 1;
      record.compressor.thresholdDecibels = -(i % 60);
      processor.publish(record);
    }
    done = true;
  });
  std::vector<float> l(32, 0.1f);
  std::vector<float> r(32, 0.1f);
  while (!done) processor.process(l.data(), r.data(), l.size());
  publisher.join();
  processor.process(l.data(), r.data(), l.size());
  EXPECT_EQ(processor.activeLatencyFrameCount(), processor.lookAheadFrameCount());
}

TEST(BuiltinProcessor, ResetSettlesEnvelopesAndReadings) {
  Processor processor(48000);
  auto record = VorlanticBuiltInEffectsNeutralParameters();
  record.compressor = {true, -30, 10, 1, 2000, 0};
  settleAt(processor, record);
  auto loud = constant(1.0f, 4800);
  run(processor, loud);
  EXPECT_GT(processor.compressorGainReductionDecibels(), 20);
  processor.reset();
  EXPECT_EQ(processor.compressorGainReductionDecibels(), 0);
  // A quiet signal right after the reset is not held down by the slow release.
  auto quiet = constant(0.001f, 32);
  run(processor, quiet);
  EXPECT_FLOAT_EQ(quiet.left.back(), 0.001f);
}

TEST(BuiltinAudioEffectsFacade, ForwardsToItsProcessor) {
  VorlanticBuiltInAudioEffects effects(96000);
  EXPECT_EQ(effects.lookAheadFrameCount(), 144u);
  EXPECT_FALSE(effects.spectrumTapEnabled());
  effects.setSpectrumTapEnabled(true);
  EXPECT_TRUE(effects.spectrumTapEnabled());

  auto record = VorlanticBuiltInEffectsNeutralParameters();
  record.limiter.isOn = true;
  record.compressor = {true, -20, 4, 1, 10, 0};
  effects.publishParameters(record);
  auto s = constant(1.0f, 960);
  effects.process(s.left.data(), s.right.data(), s.left.size());
  EXPECT_EQ(effects.activeLatencyFrameCount(), 144u);
  EXPECT_GT(effects.compressorGainReductionDecibels(), 0);
  EXPECT_GE(effects.limiterGainReductionDecibels(), 0);
  std::vector<float> out(512);
  EXPECT_TRUE(effects.copySpectrumSamples(out.data(), out.size()));
  effects.reset();
  EXPECT_EQ(effects.compressorGainReductionDecibels(), 0);
}

}  // namespace
}  // namespace vorlantic::audio
