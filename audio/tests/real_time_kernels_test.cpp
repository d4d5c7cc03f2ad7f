// The kernels that run on real-time threads, run over many blocks under the allocation
// counter: none may allocate or free once set up.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/audio_mixer_core.h"
#include "audio/builtin/processor.h"
#include "audio/builtin/vorlantic_built_in_audio_effects.h"
#include "audio/crossfade_audio_mixer.h"
#include "audio/crossfade_audio_stream.h"
#include "audio/loudness/live_loudness_measure.h"
#include "audio/loudness/loudness_meter.h"
#include "audio/loudness/true_peak_detector.h"
#include "audio/polyphase_resampler.h"
#include "audio/stereo_audio_ring_buffer.h"
#include "audio/vorlantic_audio_resampler.h"
#include "platform/testing/allocation_counter.h"

namespace vorlantic::audio {
namespace {

constexpr std::size_t blockFrames = 256;
constexpr int blockCount = 2000;
constexpr std::uint64_t ms = 1'000'000;

// Block b of a 997 Hz tone at 48 kHz, loud enough to reach every dynamics stage.
std::vector<float> tone(int b, float amplitude = 0.9f) {
  std::vector<float> samples(blockFrames);
  for (std::size_t i = 0; i < blockFrames; ++i) {
    const double t = static_cast<double>(b * blockFrames + i) / 48000;
    samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 997 * t));
  }
  return samples;
}

TEST(RealTimeKernels, TheBuiltInProcessorAllocatesNothingWhileItsRecordsChange) {
  builtin::Processor processor(48000);
  processor.setSpectrumTapEnabled(true);
  std::atomic<bool> done{false};
  // The control thread publishes new records all the while.
  std::thread control([&] {
    for (int k = 0; !done; ++k) {
      auto record = VorlanticBuiltInEffectsNeutralParameters();
      record.eq.isOn = true;
      record.eq.bands[2] = {true, VorlanticEQBandType::bell, 500.0 + k % 2000, 9, 1.5, 24};
      record.compressor.isOn = k % 3 != 0;
      record.limiter.isOn = k % 5 != 0;
      processor.publish(record);
      std::this_thread::yield();
    }
  });
  std::vector<float> left = tone(0);
  std::vector<float> right = tone(1);
  {
    AllocationCounter counter;
    for (int b = 0; b < blockCount; ++b) processor.process(left.data(), right.data(), blockFrames);
    (void)processor.compressorGainReductionDecibels();
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.frees(), 0u);
  }
  done = true;
  control.join();
}

TEST(RealTimeKernels, TheMixKernelsAllocateNothing) {
  std::vector<std::vector<float>> planes(18, std::vector<float>(blockFrames));
  std::vector<StereoMixBuffer> mixes;
  for (std::size_t k = 0; k < 9; ++k)
    mixes.push_back({planes[2 * k].data(), planes[2 * k + 1].data()});
  const std::vector<float> left = tone(0);
  const std::vector<float> right = tone(1);
  std::vector<float> capture(4 * blockFrames, 0.25f);
  AllocationCounter counter;
  for (int b = 0; b < blockCount; ++b) {
    for (const StereoMixBuffer& mix : mixes) AudioMixerCore::clear(mix, blockFrames);
    const SourceMixParameters parameters{0.5f, 1.0f, 1.0f, b % 2 ? 0.0f : 1.0f, 0x1ffu};
    AudioMixerCore::mix({left.data(), right.data()}, blockFrames, parameters, mixes.data(),
                        mixes.size());
    AudioMixerCore::mix({left.data(), right.data()}, blockFrames, parameters, mixes[0], mixes[1],
                        mixes[2]);
    AudioMixerCore::send({left.data(), right.data()}, blockFrames, 0.5f, mixes[3]);
    AudioMixerCore::sanitize(mixes[0], blockFrames);
    normalizePlanarFloat32(capture.data(), capture.size() * sizeof(float), 4, blockFrames,
                           blockFrames * sizeof(float), 2, false, mixes[4]);
  }
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
}

// A writer (a normal thread) feeds the stream; the real-time reader drains it.
TEST(RealTimeKernels, TheCrossfadeStreamDrainsWithoutAllocatingOrWaiting) {
  CrossfadeAudioStream stream(48000, 2);
  const Uuid writer = Uuid::random();
  constexpr std::uint64_t start = 1'000 * ms;
  constexpr int blocks = 150;  // of 10 ms, less than the two seconds the stream holds
  std::atomic<int> written{0};
  std::thread player([&] {
    for (int b = 0; b < blocks; ++b) {
      const auto block = AudioBlock::make(48000, 2, 480, 0, [](std::span<float* const> planes) {
        for (float* plane : planes) std::fill_n(plane, 480, 0.5f);
      });
      const std::uint64_t due = start + static_cast<std::uint64_t>(b) * 10 * ms;
      ASSERT_TRUE(stream.write(*block, due, 1.0, 1.0, writer, due));
      written = b + 1;
    }
  });
  std::int64_t drained = 0;
  bool allHalf = true;
  {
    AllocationCounter counter;
    for (int b = 1; drained < blocks * 480; ++b) {
      // Due up to the writer's progress: the drain never runs ahead of what is written.
      const std::uint64_t now = start + static_cast<std::uint64_t>(written.load()) * 10 * ms;
      const CrossfadeAudioStream::Frames frames = stream.drainFrames(now);
      for (std::int64_t i = 0; i < frames.frameCount; ++i)
        allHalf = allHalf && frames.planes[0][i] == 0.5f && frames.planes[1][i] == 0.5f;
      drained += frames.frameCount;
      if (frames.frameCount == 0) std::this_thread::yield();
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.frees(), 0u);
  }
  player.join();
  EXPECT_EQ(drained, blocks * 480);
  EXPECT_TRUE(allHalf);
}

TEST(RealTimeKernels, TheCrossfadeMixerDrainsIntoPlanesWithoutAllocating) {
  CrossfadeAudioMixer mixer(48000, 2);
  std::vector<std::vector<float>> out(2, std::vector<float>(mixer.capacityFrames()));
  std::vector<float*> targets{out[0].data(), out[1].data()};
  const FloatPlanes block(2, std::vector<float>(blockFrames, 0.25f));
  const Uuid a = Uuid::random();
  std::int64_t total = 0;
  for (int b = 0; b < 100; ++b) {
    const std::uint64_t now = static_cast<std::uint64_t>(b) * ms;
    ASSERT_TRUE(mixer.add(block, blockFrames, b * static_cast<std::int64_t>(blockFrames), 1.0, 1.0,
                          a, now));
    EXPECT_NO_ALLOCATION(
        total += mixer.drainInto((b + 1) * static_cast<std::int64_t>(blockFrames), now, targets));
    EXPECT_EQ(out[1][blockFrames - 1], 0.25f);
  }
  EXPECT_EQ(total, 100 * static_cast<std::int64_t>(blockFrames));
}

TEST(RealTimeKernels, TheRingHandsOverWithoutAllocatingOnEitherSide) {
  StereoAudioRingBuffer ring(4 * blockFrames, blockFrames, 3);
  const std::vector<float> left = tone(0);
  const std::vector<float> right = tone(1);
  std::thread producer([&] {
    AllocationCounter counter;
    for (int b = 0; b < blockCount;)
      if (ring.enqueueMixes(left.data(), right.data(), left.data(), right.data(), left.data(),
                            right.data(), blockFrames))
        ++b;
      else
        std::this_thread::yield();
    EXPECT_EQ(counter.allocations() + counter.frees(), 0u);
  });
  std::vector<std::vector<float>> out(6, std::vector<float>(blockFrames));
  std::uint64_t rendered = 0;
  {
    AllocationCounter counter;
    while (rendered < blockCount * blockFrames) {
      if (ring.renderMixes(out[0].data(), out[1].data(), out[2].data(), out[3].data(),
                           out[4].data(), out[5].data(), blockFrames))
        rendered += blockFrames;
      else
        std::this_thread::yield();
    }
    (void)ring.statistics();
    EXPECT_EQ(counter.allocations() + counter.frees(), 0u);
  }
  producer.join();
  EXPECT_EQ(rendered, blockCount * blockFrames);
}

TEST(RealTimeKernels, TheResamplersAllocateNothingOnceSetUp) {
  PolyphaseResampler polyphase(2, 4 * blockFrames, 0.01);
  std::vector<std::vector<float>> out(2, std::vector<float>(blockFrames));
  float* outputs[] = {out[0].data(), out[1].data()};
  const std::vector<float> input = tone(0);
  {
    AllocationCounter counter;
    for (int b = 0; b < blockCount; ++b) {
      const double ratio = 1.0 + 0.005 * std::sin(b * 0.01);
      std::size_t needed = polyphase.inputFramesNeeded(blockFrames, ratio);
      while (needed > 0) {
        const std::size_t frames = std::min(needed, blockFrames);
        float* targets[2];
        ASSERT_TRUE(polyphase.inputTargets(targets, nullptr, frames));
        std::copy_n(input.data(), frames, targets[0]);
        std::copy_n(input.data(), frames, targets[1]);
        polyphase.commitInput(frames);
        needed -= frames;
      }
      polyphase.produce(outputs, blockFrames, ratio);
    }
    EXPECT_EQ(counter.allocations() + counter.frees(), 0u);
  }

  for (const auto quality :
       {VorlanticAudioResamplerQuality::efficient, VorlanticAudioResamplerQuality::balancedLive,
        VorlanticAudioResamplerQuality::highQuality}) {
    VorlanticAudioResampler soxr(44100, 48000, quality);
    std::vector<float> left(blockFrames * 2);
    std::vector<float> right(blockFrames * 2);
    std::size_t consumed = 0;
    std::size_t produced = 0;
    // The first block of the stream's size sets the converter up.
    ASSERT_EQ(0, soxr.process(input.data(), input.data(), blockFrames, left.data(), right.data(),
                              left.size(), consumed, produced));
    AllocationCounter counter;
    for (int b = 0; b < blockCount; ++b)
      ASSERT_EQ(0, soxr.process(input.data(), input.data(), blockFrames, left.data(), right.data(),
                                left.size(), consumed, produced));
    EXPECT_EQ(counter.allocations() + counter.frees(), 0u) << static_cast<int>(quality);
  }
}

TEST(RealTimeKernels, TheLoudnessMeasuresAllocateNothing) {
  const std::vector<float> left = tone(0, 0.3f);
  const std::vector<float> right = tone(1, 0.3f);
  LiveLoudnessMeasure live(48000);
  TruePeakDetector fresh;  // its first add must find the tables built
  LoudnessMeter file(48000, blockCount * blockFrames);
  {
    AllocationCounter counter;
    fresh.add(0.5, -0.5);
    for (int b = 0; b < blockCount; ++b) {
      live.add(left, right, static_cast<std::int64_t>(b * blockFrames));
      (void)live.shortTermLUFS();
      (void)live.blocks.integratedLUFS();
      file.add(left, right);
    }
    EXPECT_EQ(counter.allocations() + counter.frees(), 0u);
  }
  EXPECT_GT(fresh.peak, 0.0);
  EXPECT_TRUE(live.shortTermLUFS().has_value());
  EXPECT_TRUE(file.integratedLoudness().has_value());
  EXPECT_GT(file.peakDetector.peak, 0.29);
}

CrossfadeAudioStream* allocatingStream = nullptr;

void drainAsABlock() { (void)allocatingStream->drain(1'010 * ms); }

TEST(RealTimeKernels, TheCounterFailsAKernelThatAllocates) {
  CrossfadeAudioStream stream(48000, 2);
  const auto block = AudioBlock::make(48000, 2, 480, 0, [](std::span<float* const>) {});
  ASSERT_TRUE(stream.write(*block, 1'000 * ms, 1.0, 1.0, Uuid::random(), 1'000 * ms));
  allocatingStream = &stream;
  // Drained as an AudioBlock, the stream allocates: the check fails the test.
  EXPECT_NONFATAL_FAILURE(EXPECT_NO_ALLOCATION(drainAsABlock()), "must not allocate");
  allocatingStream = nullptr;
}

}  // namespace
}  // namespace vorlantic::audio
