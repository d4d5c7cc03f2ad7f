#include "audio/engine/live/live_audio_source_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "audio/engine/builtin_effects_conversion.h"
#include "audio/engine/vst3/live_audio_vst3_processing_path.h"
#include "platform/testing/allocation_counter.h"

namespace vorlantic {
namespace {

using ProcessorError = LiveAudioSourceProcessorError;

// What one processNormalized call handed out.
struct ProcessedBlock {
  std::vector<std::vector<float>> planes;  // 18 planes
  std::uint32_t routeMask = 0;
  std::vector<float> soloLeft, soloRight;
  std::vector<float> recordedLeft;
  std::vector<audio::SourceMeterPoint> meterPoints;
  bool hasOutput = false;
};

ProcessedBlock processBlock(LiveAudioSourceProcessor& processor, std::int64_t frames,
                            const InputAudioSettings& settings, double followWeight = 1,
                            bool soloed = false) {
  ProcessedBlock result;
  auto recording = [&](std::span<const float> left, std::span<const float>) {
    result.recordedLeft.assign(left.begin(), left.end());
  };
  auto activity = [&](std::span<const float>, std::span<const float>,
                      const audio::SourceMeterPoint& point) {
    result.meterPoints.push_back(point);
  };
  auto solo = [&](std::span<const float> left, std::span<const float> right) {
    result.soloLeft.assign(left.begin(), left.end());
    result.soloRight.assign(right.begin(), right.end());
  };
  auto output = [&](const LiveAudioMixPlanes& planes, std::uint32_t mask) {
    result.hasOutput = true;
    result.routeMask = mask;
    for (std::int64_t p = 0; p < 2 * planes.mixCount; ++p) {
      const float* plane = planes.plane(static_cast<std::size_t>(p));
      result.planes.emplace_back(plane, plane + planes.frameCount);
    }
  };
  std::optional<LiveAudioSourceProcessor::SoloHandler> soloHandler;
  if (soloed) soloHandler.emplace(solo);
  processor.processNormalized(frames, settings, followWeight,
                              LiveAudioSourceProcessor::RecordingHandler(recording), activity,
                              soloHandler, output);
  return result;
}

std::vector<float> constant(std::size_t frames, float value) {
  return std::vector<float>(frames, value);
}

InputAudioSettings strip() { return InputAudioSettings::default_(); }

LiveAudioSourceProcessor plainProcessor(std::int64_t inputRate = 48000,
                                        std::shared_ptr<LiveAudioVST3Processing> path = nullptr) {
  return LiveAudioSourceProcessor(inputRate, 2, 48000, AudioResamplingQuality::balancedLive,
                                  std::move(path), 100);
}

TEST(LiveAudioSourceProcessor, RatesRefusedAndAccepted) {
  struct Case {
    std::int64_t input, show;
    bool accepted;
    bool resampled;
    std::int64_t capacity;
  };
  const Case cases[] = {
      {44100, 48000, true, true, 9173}, {48000, 48000, true, false, 8448},
      {8000, 48000, true, true, 49408}, {384000, 48000, true, true, 1280},
      {7999, 48000, false, false, 0},   {400000, 48000, false, false, 0},
      {8000, 64000, false, false, 0},   {48000, 400000, false, false, 0},
  };
  for (const Case& c : cases) {
    if (c.accepted) {
      LiveAudioSourceProcessor processor(c.input, 2, c.show, AudioResamplingQuality::balancedLive,
                                         nullptr, 100);
      EXPECT_EQ(processor.hasResampler(), c.resampled) << c.input;
      EXPECT_EQ(processor.capacity(), c.capacity) << c.input;
    } else {
      try {
        LiveAudioSourceProcessor(c.input, 2, c.show, AudioResamplingQuality::balancedLive, nullptr,
                                 100);
        ADD_FAILURE() << c.input << " into " << c.show;
      } catch (const ProcessorError& error) {
        EXPECT_EQ(error, ProcessorError(ProcessorError::UnsupportedSampleRate{c.input, c.show}));
      }
    }
  }
  EXPECT_STREQ(ProcessorError(ProcessorError::UnsupportedSampleRate{7999, 48000}).what(),
               "A source declaring 7999 Hz cannot be converted for a Show at 48000 Hz.       "
               "Supported rates are 8000 to       384000 Hz, and a source may be at most       6 "
               "times below the Show's rate.");
}

TEST(LiveAudioSourceProcessor, MissingRatesOrChannelsAreAnInvalidConfiguration) {
  const std::array<std::array<std::int64_t, 3>, 3> cases = {
      {{0, 2, 48000}, {48000, 0, 48000}, {48000, 2, 0}}};
  for (const auto& [input, channels, show] : cases) {
    try {
      LiveAudioSourceProcessor(input, channels, show, AudioResamplingQuality::efficient, nullptr,
                               0);
      ADD_FAILURE();
    } catch (const ProcessorError& error) {
      EXPECT_EQ(error, ProcessorError(ProcessorError::InvalidConfiguration{}));
      EXPECT_STREQ(error.what(),
                   "The live source audio processor received an invalid format or storage limit.");
    }
  }
}

TEST(LiveAudioSourceProcessor, OnlyMediaProcessorsHoldPlanePointers) {
  LiveAudioSourceProcessor plain(48000, 6, 48000, AudioResamplingQuality::efficient, nullptr, 100);
  EXPECT_FALSE(plain.readsMediaSamples());
  LiveAudioSourceProcessor media(48000, 6, 48000, AudioResamplingQuality::efficient, nullptr, 100,
                                 true);
  EXPECT_TRUE(media.readsMediaSamples());
}

TEST(LiveAudioSourceProcessor, MediaFormatOfADecodedSample) {
  using Format = LiveAudioSourceProcessor::Format;
  EXPECT_THROW(LiveAudioSourceProcessor::mediaFormat({}), ProcessorError);
  try {
    LiveAudioSourceProcessor::mediaFormat({});
  } catch (const ProcessorError& error) {
    EXPECT_STREQ(error.what(), "The decoded audio sample has no stream format description.");
  }
  const auto sampleAt = [](double rate, std::size_t channels) {
    MediaAudioSample sample;
    sample.audio = *audio::AudioBlock::make(rate, channels, 4, 0, [](auto) {});
    return sample;
  };
  EXPECT_EQ(LiveAudioSourceProcessor::mediaFormat(sampleAt(44100.4, 2)), (Format{44100, 2}));
  EXPECT_EQ(LiveAudioSourceProcessor::mediaFormat(sampleAt(0.6, 1)), (Format{1, 1}));
  try {
    LiveAudioSourceProcessor::mediaFormat(sampleAt(0.4, 2));
    ADD_FAILURE();
  } catch (const ProcessorError& error) {
    EXPECT_EQ(error, ProcessorError(ProcessorError::UnsupportedMediaAudioFormat{}));
    EXPECT_STREQ(error.what(),
                 "FFmpeg did not provide the requested non-interleaved Float32 PCM audio.");
  }
  EXPECT_THROW(LiveAudioSourceProcessor::mediaFormat(sampleAt(1e300, 2)), ProcessorError);
}

TEST(LiveAudioSourceProcessor, MixesIntoTheAssignedPairsWithGainAndFollowWeight) {
  LiveAudioSourceProcessor processor = plainProcessor();
  InputAudioSettings settings = strip();
  settings.gain.decibels = -6.0206;
  settings.mixAssignments[AudioMix::busB] = true;
  ASSERT_TRUE(processor.loadStereo(constant(480, 1).data(), constant(480, -1).data(), 480));
  const ProcessedBlock block = processBlock(processor, 480, settings, 0.5);
  ASSERT_TRUE(block.hasOutput);
  EXPECT_EQ(block.routeMask, 0b101u);
  ASSERT_EQ(block.planes.size(), 18u);
  EXPECT_NEAR(block.planes[0][479], 0.25f, 1e-5);
  EXPECT_NEAR(block.planes[1][0], -0.25f, 1e-5);
  EXPECT_NEAR(block.planes[4][100], 0.25f, 1e-5);
  EXPECT_EQ(block.planes[2], constant(480, 0));
  ASSERT_EQ(block.meterPoints.size(), 2u);
  EXPECT_EQ(block.meterPoints[0], audio::SourceMeterPoint::arriving());
  EXPECT_EQ(block.meterPoints[1], audio::SourceMeterPoint::leaving(-6.0206));
  EXPECT_EQ(block.recordedLeft, constant(480, 1));
}

TEST(LiveAudioSourceProcessor, PlanesOfMixesNoLongerRoutedAreSilent) {
  LiveAudioSourceProcessor processor = plainProcessor();
  InputAudioSettings settings = strip();
  settings.mixAssignments[AudioMix::busC] = true;
  processor.loadStereo(constant(480, 0.5f).data(), constant(480, 0.5f).data(), 480);
  processBlock(processor, 480, settings);
  settings.mixAssignments[AudioMix::busC] = false;
  processor.loadStereo(constant(100, 0.5f).data(), constant(100, 0.5f).data(), 100);
  processBlock(processor, 100, settings);
  processor.loadStereo(constant(480, 0.5f).data(), constant(480, 0.5f).data(), 480);
  const ProcessedBlock block = processBlock(processor, 480, settings);
  EXPECT_EQ(block.planes[0], constant(480, 0.5f));
  for (std::size_t p = 2; p < 18; ++p) EXPECT_EQ(block.planes[p], constant(480, 0)) << p;
}

TEST(LiveAudioSourceProcessor, AStripMutedFromItsFirstBlockIsSilentAndUnmutingRampsOverBlocks) {
  LiveAudioSourceProcessor processor = plainProcessor();
  EXPECT_EQ(processor.muteFadeFrames(), 4800);
  InputAudioSettings settings = strip();
  settings.isMuted = true;
  processor.loadStereo(constant(480, 1).data(), constant(480, 1).data(), 480);
  ProcessedBlock block = processBlock(processor, 480, settings);
  EXPECT_EQ(block.planes[0], constant(480, 0));
  EXPECT_EQ(processor.muteLevel(), 0.0f);

  settings.isMuted = false;
  for (int k = 1; k <= 12; ++k) {
    processor.loadStereo(constant(480, 1).data(), constant(480, 1).data(), 480);
    block = processBlock(processor, 480, settings);
    const float end = std::min(1.0f, 0.1f * static_cast<float>(k));
    EXPECT_NEAR(block.planes[0][479], end, 1e-5) << k;
    EXPECT_NEAR(*processor.muteLevel(), end, 1e-5) << k;
  }
  EXPECT_EQ(block.planes[0], constant(480, 1));
}

TEST(LiveAudioSourceProcessor, BalanceAndHeardChannel) {
  struct Case {
    double balance;
    std::optional<InputAudioSplitChannel> heard;
    float left, right;
  };
  const Case cases[] = {
      {0, std::nullopt, 0.5f, -0.25f},
      {-1, std::nullopt, 0.5f, 0.0f},
      {0.5, std::nullopt, 0.25f, -0.25f},
      {0, InputAudioSplitChannel::first, 0.5f, 0.5f},
      {0, InputAudioSplitChannel::second, -0.25f, -0.25f},
  };
  for (const Case& c : cases) {
    LiveAudioSourceProcessor processor = plainProcessor();
    InputAudioSettings settings = strip();
    settings.balance = c.balance;
    settings.heardChannel = c.heard;
    processor.loadStereo(constant(64, 0.5f).data(), constant(64, -0.25f).data(), 64);
    const ProcessedBlock block = processBlock(processor, 64, settings);
    EXPECT_EQ(block.planes[0], constant(64, c.left)) << c.balance;
    EXPECT_EQ(block.planes[1], constant(64, c.right)) << c.balance;
  }
}

TEST(LiveAudioSourceProcessor, ASoloedMutedStripIsHeardOnlyOnTheSoloMonitor) {
  LiveAudioSourceProcessor processor = plainProcessor();
  InputAudioSettings settings = strip();
  settings.isMuted = true;
  settings.gain.decibels = 6.0206;
  processor.loadStereo(constant(100, 0.25f).data(), constant(100, 0.25f).data(), 100);
  const ProcessedBlock block = processBlock(processor, 100, settings, 0.0, true);
  EXPECT_EQ(block.planes[0], constant(100, 0));
  ASSERT_EQ(block.soloLeft.size(), 100u);
  EXPECT_NEAR(block.soloLeft[50], 0.5f, 1e-5);
  EXPECT_NEAR(block.soloRight[99], 0.5f, 1e-5);
}

TEST(LiveAudioSourceProcessor, NonFiniteSamplesAreZeroedAndCounted) {
  LiveAudioSourceProcessor processor = plainProcessor();
  const std::vector<float> nan(480, std::nanf(""));
  processor.loadStereo(nan.data(), nan.data(), 480);
  const ProcessedBlock block = processBlock(processor, 480, strip());
  for (const std::vector<float>& plane : block.planes) EXPECT_EQ(plane, constant(480, 0));
  EXPECT_EQ(processor.nonFiniteInputSamples(), 960u);
  EXPECT_EQ(processor.nonFiniteEffectSamples(), 0u);
}

TEST(LiveAudioSourceProcessor, RetimingToADisciplinedCount) {
  LiveAudioSourceProcessor processor = plainProcessor();
  std::vector<float> ramp(480);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1024;
  processor.loadStereo(ramp.data(), ramp.data(), 480);
  EXPECT_EQ(processor.retime(480, 481), 481);
  EXPECT_EQ(processor.normalizedLeft()[480], 479.0f / 1024);
  EXPECT_EQ(processor.normalizedLeft()[0], 0.0f);
  EXPECT_TRUE(processor.clockRetimer().hasPrevious);
  const ProcessedBlock block = processBlock(processor, 481, strip());
  ASSERT_EQ(block.planes[0].size(), 481u);
  EXPECT_EQ(block.planes[0][480], 479.0f / 1024);
  // Counts that cannot be used leave the block as it is.
  for (const std::optional<std::int64_t> disciplined :
       {std::optional<std::int64_t>(), std::optional<std::int64_t>(0),
        std::optional<std::int64_t>(8194), std::optional<std::int64_t>(480)}) {
    EXPECT_EQ(processor.retime(480, disciplined), 480);
  }
}

TEST(LiveAudioSourceProcessor, BlocksThatCannotBeNormalisedAreSkipped) {
  LiveAudioSourceProcessor processor = plainProcessor();
  std::vector<float> planar(2 * 64, 0.5f);
  const auto load = [&](InputAudioChannelSelection::Mode mode, std::int64_t first) {
    return processor.loadPlanarFloat32(planar.data(), planar.size() * sizeof(float), 2, 64,
                                       64 * sizeof(float), {mode, first});
  };
  EXPECT_TRUE(load(InputAudioChannelSelection::Mode::stereo, 1));
  EXPECT_TRUE(load(InputAudioChannelSelection::Mode::mono, 2));
  EXPECT_FALSE(load(InputAudioChannelSelection::Mode::stereo, 2));
  EXPECT_FALSE(load(InputAudioChannelSelection::Mode::mono, 3));
  EXPECT_FALSE(load(InputAudioChannelSelection::Mode::mono, 0));
  EXPECT_FALSE(processor.loadStereo(planar.data(), planar.data(), 8194));

  // Decoded samples go only to processors made for them, with their channel count.
  const audio::AudioBlock block = *audio::AudioBlock::make(48000, 2, 64, 0, [](auto planes) {
    std::fill(planes[0], planes[0] + 64, 0.25f);
    std::fill(planes[1], planes[1] + 64, -0.25f);
  });
  EXPECT_FALSE(processor.loadMedia(block, {}));
  LiveAudioSourceProcessor media(48000, 2, 48000, AudioResamplingQuality::efficient, nullptr, 100,
                                 true);
  ASSERT_TRUE(media.loadMedia(block, {}));
  EXPECT_EQ(media.normalizedRight()[63], -0.25f);
  ASSERT_TRUE(media.loadMedia(block, {InputAudioChannelSelection::Mode::mono, 2}));
  EXPECT_EQ(media.normalizedLeft()[0], -0.25f);
  EXPECT_FALSE(media.loadMedia(block, {InputAudioChannelSelection::Mode::stereo, 2}));
  LiveAudioSourceProcessor sixChannels(48000, 6, 48000, AudioResamplingQuality::efficient, nullptr,
                                       100, true);
  EXPECT_FALSE(sixChannels.loadMedia(block, {}));
}

// Effects of our own that fail, throw or write NaN.
class TestEffect final : public VST3EffectProcessing {
 public:
  enum class Behaviour { pass, halve, fail, throwException, reportThrew, writeNaN };
  explicit TestEffect(Behaviour behaviour, std::uint64_t latency = 0)
      : behaviour_(behaviour), latency_(latency) {}

  std::uint64_t latencySampleCount() const noexcept override { return latency_; }
  VorlanticVST3Outcome processLeft(float* left, float* right, std::uint64_t frameCount,
                                   std::int64_t continuousSampleTime) override {
    ++calls;
    sampleTimes.push_back(continuousSampleTime);
    frameCounts.push_back(frameCount);
    switch (behaviour_) {
      case Behaviour::pass:
        return VorlanticVST3Outcome::succeeded;
      case Behaviour::halve:
        for (std::uint64_t i = 0; i < frameCount; ++i) {
          left[i] *= 0.5f;
          right[i] *= 0.5f;
        }
        return VorlanticVST3Outcome::succeeded;
      case Behaviour::fail:
        return VorlanticVST3Outcome::failed;
      case Behaviour::throwException:
        throw std::runtime_error("plug-in bug");
      case Behaviour::reportThrew:
        return VorlanticVST3Outcome::threw;
      case Behaviour::writeNaN:
        left[0] = std::nanf("");
        right[0] = std::numeric_limits<float>::infinity();
        return VorlanticVST3Outcome::succeeded;
    }
    return VorlanticVST3Outcome::failed;
  }
  VST3EffectStateSnapshot captureStateSnapshot() override { return {}; }
  VorlanticVST3Outcome resetProcessing() override {
    ++resets;
    return VorlanticVST3Outcome::succeeded;
  }

  int calls = 0;
  int resets = 0;
  std::vector<std::int64_t> sampleTimes;
  std::vector<std::uint64_t> frameCounts;

 private:
  Behaviour behaviour_;
  std::uint64_t latency_;
};

std::shared_ptr<LiveAudioVST3ProcessingPath> pathOf(
    const std::vector<std::shared_ptr<TestEffect>>& effects, std::int64_t maximumBlock = 512) {
  std::vector<VST3EffectChainProcessor::PreparedEffect> prepared;
  for (const auto& effect : effects) prepared.push_back({Uuid::random(), effect, false});
  return std::make_shared<LiveAudioVST3ProcessingPath>(
      48000, 0, 0, maximumBlock, std::make_unique<VST3EffectChainProcessor>(prepared, maximumBlock),
      0);
}

TEST(LiveAudioSourceProcessor, FailingAndThrowingEffectsAreSwitchedOff) {
  using B = TestEffect::Behaviour;
  const auto failing = std::make_shared<TestEffect>(B::fail);
  const auto throwing = std::make_shared<TestEffect>(B::throwException);
  const auto reporting = std::make_shared<TestEffect>(B::reportThrew);
  const auto halving = std::make_shared<TestEffect>(B::halve);
  const auto path = pathOf({failing, throwing, reporting, halving});
  LiveAudioSourceProcessor processor = plainProcessor(48000, path);
  for (int block = 0; block < 3; ++block) {
    processor.loadStereo(constant(480, 1).data(), constant(480, 1).data(), 480);
    const ProcessedBlock processed = processBlock(processor, 480, strip());
    EXPECT_NEAR(processed.planes[0][240], 0.5f, 1e-6) << block;
  }
  EXPECT_EQ(failing->calls, 1);
  EXPECT_EQ(throwing->calls, 1);
  EXPECT_EQ(reporting->calls, 1);
  EXPECT_EQ(halving->calls, 3);
  const auto& nodes = path->effectChain().nodes();
  EXPECT_TRUE(nodes[0]->failedDuringProcessing);
  EXPECT_FALSE(nodes[0]->threwDuringProcessing);
  EXPECT_TRUE(nodes[1]->threwDuringProcessing);
  EXPECT_TRUE(nodes[2]->threwDuringProcessing);
  EXPECT_TRUE(nodes[2]->encounteredProcessingFailure);

  // A reset switches the failed effect on again; the ones that threw stay off.
  processor.reset();
  EXPECT_EQ(failing->resets, 1);
  EXPECT_EQ(throwing->resets, 0);
  EXPECT_FALSE(nodes[0]->failedDuringProcessing);
  EXPECT_TRUE(nodes[1]->failedDuringProcessing);
  EXPECT_FALSE(path->resetProcessing());
  EXPECT_EQ(processor.nextVST3SampleTime(), 0);
}

TEST(LiveAudioSourceProcessor, EffectsRunInSlicesAtTheContinuousSampleTime) {
  const auto effect = std::make_shared<TestEffect>(TestEffect::Behaviour::pass);
  LiveAudioSourceProcessor processor = plainProcessor(48000, pathOf({effect}, 200));
  for (int block = 0; block < 2; ++block) {
    processor.loadStereo(constant(480, 0.1f).data(), constant(480, 0.1f).data(), 480);
    processBlock(processor, 480, strip());
  }
  EXPECT_EQ(effect->sampleTimes, (std::vector<std::int64_t>{0, 200, 400, 480, 680, 880}));
  EXPECT_EQ(effect->frameCounts, (std::vector<std::uint64_t>{200, 200, 80, 200, 200, 80}));
  EXPECT_EQ(processor.nextVST3SampleTime(), 960);
}

TEST(LiveAudioSourceProcessor, NonFiniteEffectOutputIsZeroedAndCounted) {
  LiveAudioSourceProcessor processor = plainProcessor(
      48000, pathOf({std::make_shared<TestEffect>(TestEffect::Behaviour::writeNaN)}));
  processor.loadStereo(constant(64, 0.5f).data(), constant(64, 0.5f).data(), 64);
  const ProcessedBlock block = processBlock(processor, 64, strip());
  EXPECT_EQ(block.planes[0][0], 0.0f);
  EXPECT_EQ(block.planes[1][0], 0.0f);
  EXPECT_EQ(block.planes[0][1], 0.5f);
  EXPECT_EQ(processor.nonFiniteEffectSamples(), 2u);
}

TEST(LiveAudioSourceProcessor, PlacementsAreCounted) {
  LiveAudioSourceProcessor processor = plainProcessor();
  processor.countPlacement(LiveAudioTimelinePlacement::kept, 480);
  processor.countPlacement(LiveAudioTimelinePlacement::late, 20);
  processor.countPlacement(LiveAudioTimelinePlacement::early, 7);
  EXPECT_EQ(processor.keptFrames(), 480u);
  EXPECT_EQ(processor.lateFrames(), 20u);
  EXPECT_EQ(processor.earlyFrames(), 7u);
}

// The frequency (from zero crossings) and RMS of a signal.
std::pair<double, double> frequencyAndRMS(const std::vector<float>& signal, double rate) {
  int crossings = 0;
  double first = -1, last = -1;
  double sum = 0;
  for (std::size_t i = 1; i < signal.size(); ++i) {
    sum += static_cast<double>(signal[i]) * signal[i];
    if (signal[i - 1] < 0 && signal[i] >= 0) {
      // Sub-sample position of the upward crossing.
      const double position =
          static_cast<double>(i - 1) + signal[i - 1] / (signal[i - 1] - signal[i]);
      if (first < 0) first = position;
      last = position;
      ++crossings;
    }
  }
  const double frequency = (crossings - 1) / ((last - first) / rate);
  return {frequency, std::sqrt(sum / static_cast<double>(signal.size() - 1))};
}

TEST(LiveAudioSourceProcessor, AToneFromA44kHzSourceKeepsItsFrequencyAndLevel) {
  LiveAudioSourceProcessor processor(44100, 2, 48000, AudioResamplingQuality::balancedLive,
                                     LiveAudioVST3ProcessingPath::builtInOnly(48000), 100);
  std::vector<float> heard;
  std::vector<float> left(441), right(441);
  std::int64_t frame = 0;
  for (int block = 0; block < 200; ++block) {
    for (std::size_t i = 0; i < 441; ++i, ++frame) {
      left[i] = right[i] =
          0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * frame / 44100.0));
    }
    ASSERT_TRUE(processor.loadStereo(left.data(), right.data(), 441));
    const ProcessedBlock out = processBlock(processor, 441, strip());
    if (out.hasOutput && block >= 20)
      heard.insert(heard.end(), out.planes[0].begin(), out.planes[0].end());
  }
  ASSERT_GT(heard.size(), 48000u * 17 / 10);
  const auto [frequency, rms] = frequencyAndRMS(heard, 48000);
  EXPECT_NEAR(frequency, 1000, 0.5);
  EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.005);
}

TEST(LiveAudioSourceProcessor, ConvertedSoundIsPlacedEndToEndFromItsRun) {
  // Without a converter a block goes where it is stamped.
  LiveAudioSourceProcessor same = plainProcessor();
  EXPECT_EQ(same.placedPresentationNanoseconds(1'234'567), 1'234'567);
  // With one, each block's sound follows what the run produced so far, whatever the
  // converter held back or handed out at once; a jump in the stamps starts a new run.
  LiveAudioSourceProcessor processor = plainProcessor(44100);
  const std::vector<float> left = constant(441, 0.25f), right = constant(441, 0.25f);
  const std::int64_t start = 1'000'000'000;
  std::int64_t produced = 0;
  for (std::int64_t block = 0; block < 50; ++block) {
    const std::int64_t stamp = start + block * 10'000'000;
    const std::int64_t placed = processor.placedPresentationNanoseconds(stamp);
    EXPECT_EQ(LiveAudioTimelineAccumulator::framePosition(placed, 48000), 48000 + produced)
        << block;
    ASSERT_TRUE(processor.loadStereo(left.data(), right.data(), 441));
    const ProcessedBlock out = processBlock(processor, 441, strip());
    if (out.hasOutput) produced += static_cast<std::int64_t>(out.planes[0].size());
  }
  EXPECT_GT(produced, 48 * 480);
  // Stamps a few nanoseconds off, as rounding leaves them, stay in the run.
  const std::int64_t next = start + 500'000'000 + 7;
  EXPECT_EQ(LiveAudioTimelineAccumulator::framePosition(
                processor.placedPresentationNanoseconds(next), 48000),
            48000 + produced);
  // A block 20 ms later than the run expects begins a new run at its own stamp.
  const std::int64_t later = start + 520'000'000;
  EXPECT_EQ(processor.placedPresentationNanoseconds(later) / 1000, later / 1000);
  // And so does the next block after a reset.
  processor.reset();
  EXPECT_EQ(processor.placedPresentationNanoseconds(start) / 1000, start / 1000);
}

TEST(LiveAudioSourceProcessor, ProcessingManyBlocksAllocatesNothing) {
  struct Case {
    std::int64_t rate;
    std::int64_t frames;
  };
  for (const Case c : {Case{48000, 480}, Case{44100, 441}}) {
    const auto path = LiveAudioVST3ProcessingPath::builtInOnly(48000);
    AudioBuiltInEffects effects;
    path->publishBuiltInEffects(engineParameters(effects));
    LiveAudioSourceProcessor processor(c.rate, 2, 48000, AudioResamplingQuality::balancedLive, path,
                                       100);
    InputAudioSettings settings = strip();
    settings.mixAssignments[AudioMix::busA] = true;
    settings.balance = 0.25;
    std::vector<float> left(static_cast<std::size_t>(c.frames), 0.3f);
    std::vector<float> right(static_cast<std::size_t>(c.frames), -0.3f);
    std::int64_t produced = 0;
    auto recording = [](std::span<const float>, std::span<const float>) {};
    auto activity = [](std::span<const float>, std::span<const float>,
                       const audio::SourceMeterPoint&) {};
    auto solo = [](std::span<const float>, std::span<const float>) {};
    auto output = [&](const LiveAudioMixPlanes& planes, std::uint32_t) {
      produced += planes.frameCount;
    };
    const auto run = [&] {
      processor.loadStereo(left.data(), right.data(), c.frames);
      const std::int64_t frames = processor.retime(c.frames, c.frames + 1);
      processor.processNormalized(frames, settings, 0.8,
                                  LiveAudioSourceProcessor::RecordingHandler(recording), activity,
                                  LiveAudioSourceProcessor::SoloHandler(solo), output);
    };
    // The converter sizes its buffers on the first block of a stream.
    run();
    const AllocationCounter counter;
    for (int i = 0; i < 2000; ++i) {
      settings.isMuted = (i / 50) % 2 == 1;
      run();
    }
    EXPECT_EQ(counter.allocations(), 0u) << c.rate;
    EXPECT_EQ(counter.frees(), 0u) << c.rate;
    // A restart: placing and resetting allocate nothing either.
    EXPECT_NO_ALLOCATION(processor.placedPresentationNanoseconds(1'000'000'000));
    EXPECT_NO_ALLOCATION(processor.reset());
    EXPECT_GT(produced, 2000 * 480 - 1000) << c.rate;
  }
}

}  // namespace
}  // namespace vorlantic
