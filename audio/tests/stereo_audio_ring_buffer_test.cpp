#include "audio/stereo_audio_ring_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "audio/invalid_argument_error.h"
#include "platform/error.h"

namespace vorlantic::audio {
namespace {

// Frames counting up from a start value, so that any misplaced frame shows.
std::vector<float> ringRamp(std::size_t frames, float start) {
  std::vector<float> values(frames);
  std::iota(values.begin(), values.end(), start);
  return values;
}

TEST(StereoAudioRingBuffer, RefusesInvalidConstruction) {
  struct Case {
    std::uint64_t capacity, priming;
    std::size_t pairs;
  };
  for (const Case& c : {Case{0, 1, 1}, Case{100, 0, 1}, Case{100, 101, 1}, Case{100, 50, 0}}) {
    try {
      StereoAudioRingBuffer ring(c.capacity, c.priming, c.pairs);
      ADD_FAILURE() << c.capacity << " " << c.priming << " " << c.pairs;
    } catch (const InvalidArgumentError& error) {
      EXPECT_EQ("Invalid stereo audio ring-buffer capacity", error.description());
    }
  }
  EXPECT_NO_THROW(StereoAudioRingBuffer(100, 100, 1));
}

TEST(StereoAudioRingBuffer, RefusesABlockThatDoesNotFitWholeAndKeepsWhatIsBuffered) {
  StereoAudioRingBuffer ring(1000, 1, 1);
  const std::vector<float> first = ringRamp(900, 1.0f);
  ASSERT_TRUE(ring.enqueue(first.data(), first.data(), 900));

  const std::vector<float> more = ringRamp(101, 5000.0f);
  EXPECT_FALSE(ring.enqueue(more.data(), more.data(), 101));
  EXPECT_EQ(1u, ring.statistics().overflowCount);
  EXPECT_EQ(900u, ring.statistics().availableFrameCount);
  EXPECT_TRUE(ring.enqueue(more.data(), more.data(), 100));
  EXPECT_EQ(1000u, ring.statistics().availableFrameCount);
  EXPECT_EQ(1000u, ring.statistics().enqueuedFrameCount);

  std::vector<float> left(1000), right(1000);
  ASSERT_TRUE(ring.render(left.data(), right.data(), 1000));
  EXPECT_EQ(1.0f, left[0]);
  EXPECT_EQ(900.0f, left[899]);
  EXPECT_EQ(5000.0f, left[900]);
  EXPECT_EQ(5099.0f, right[999]);
}

TEST(StereoAudioRingBuffer, WaitsForPrimingWithoutCountingAnUnderflow) {
  StereoAudioRingBuffer ring(2048, 480, 1);
  const std::vector<float> block = ringRamp(300, 1.0f);
  ASSERT_TRUE(ring.enqueue(block.data(), block.data(), 300));

  std::vector<float> left(256, 9.0f), right(256, 9.0f);
  EXPECT_FALSE(ring.render(left.data(), right.data(), 256));
  EXPECT_EQ(std::vector<float>(256, 0.0f), left);
  EXPECT_EQ(std::vector<float>(256, 0.0f), right);
  auto statistics = ring.statistics();
  EXPECT_EQ(0u, statistics.underflowCount);
  EXPECT_FALSE(statistics.isPrimed);
  EXPECT_EQ(300u, statistics.availableFrameCount);

  ASSERT_TRUE(ring.enqueue(block.data(), block.data(), 180));
  EXPECT_TRUE(ring.render(left.data(), right.data(), 256));
  EXPECT_EQ(1.0f, left[0]);
  EXPECT_EQ(256.0f, right[255]);
  statistics = ring.statistics();
  EXPECT_TRUE(statistics.isPrimed);
  EXPECT_EQ(224u, statistics.availableFrameCount);
  EXPECT_EQ(256u, statistics.renderedFrameCount);
}

TEST(StereoAudioRingBuffer, AShortfallWhilePlayingCountsOnceAndRequiresPrimingAgain) {
  StereoAudioRingBuffer ring(4096, 1024, 1);
  const std::vector<float> block = ringRamp(1024 + 511, 1.0f);
  ASSERT_TRUE(ring.enqueue(block.data(), block.data(), block.size()));
  std::vector<float> left(1024), right(1024);
  ASSERT_TRUE(ring.render(left.data(), right.data(), 1024));

  std::vector<float> shortLeft(512, 9.0f), shortRight(512, 9.0f);
  EXPECT_FALSE(ring.render(shortLeft.data(), shortRight.data(), 512));
  EXPECT_EQ(std::vector<float>(512, 0.0f), shortLeft);
  auto statistics = ring.statistics();
  EXPECT_EQ(1u, statistics.underflowCount);
  EXPECT_FALSE(statistics.isPrimed);
  EXPECT_EQ(511u, statistics.availableFrameCount);

  // Still priming: neither the next request nor its silence counts again.
  EXPECT_FALSE(ring.render(shortLeft.data(), shortRight.data(), 256));
  EXPECT_EQ(1u, ring.statistics().underflowCount);

  // 511 + 512 is still below the priming amount; one more frame starts playback.
  const std::vector<float> more = ringRamp(513, 2000.0f);
  ASSERT_TRUE(ring.enqueue(more.data(), more.data(), 512));
  EXPECT_FALSE(ring.render(shortLeft.data(), shortRight.data(), 512));
  ASSERT_TRUE(ring.enqueue(more.data() + 512, more.data() + 512, 1));
  EXPECT_TRUE(ring.render(shortLeft.data(), shortRight.data(), 512));
  EXPECT_EQ(1025.0f, shortLeft[0]);
  EXPECT_EQ(1u, ring.statistics().underflowCount);
}

TEST(StereoAudioRingBuffer, MissingPlanesAndOutputsAreSilence) {
  StereoAudioRingBuffer three(64, 8, 3);
  EXPECT_EQ(6u, three.planeCount());
  const std::vector<float> left = ringRamp(16, 1.0f);
  const std::vector<float> right = ringRamp(16, 101.0f);
  ASSERT_TRUE(three.enqueue(left.data(), right.data(), 16));
  std::vector<std::vector<float>> outputs(6, std::vector<float>(16, 9.0f));
  ASSERT_TRUE(three.renderMixes(outputs[0].data(), outputs[1].data(), outputs[2].data(),
                                outputs[3].data(), outputs[4].data(), outputs[5].data(), 16));
  EXPECT_EQ(left, outputs[0]);
  EXPECT_EQ(right, outputs[1]);
  for (std::size_t p = 2; p < 6; ++p) EXPECT_EQ(std::vector<float>(16, 0.0f), outputs[p]) << p;

  StereoAudioRingBuffer one(64, 8, 1);
  ASSERT_TRUE(one.enqueueMixes(left.data(), right.data(), left.data(), left.data(), left.data(),
                               left.data(), 16));
  std::vector<std::vector<float>> six(6, std::vector<float>(16, 9.0f));
  ASSERT_TRUE(one.renderMixes(six[0].data(), six[1].data(), six[2].data(), six[3].data(),
                              six[4].data(), six[5].data(), 16));
  EXPECT_EQ(right, six[1]);
  for (std::size_t p = 2; p < 6; ++p) EXPECT_EQ(std::vector<float>(16, 0.0f), six[p]) << p;

  // A null source plane writes silence.
  const float* planes[] = {left.data(), nullptr};
  ASSERT_TRUE(one.enqueuePlanes(planes, 2, 16));
  std::vector<float> l(16), r(16, 9.0f);
  ASSERT_TRUE(one.render(l.data(), r.data(), 16));
  EXPECT_EQ(left, l);
  EXPECT_EQ(std::vector<float>(16, 0.0f), r);
}

TEST(StereoAudioRingBuffer, NullOutputsSkipTheirPlaneButConsumeFrames) {
  StereoAudioRingBuffer ring(64, 4, 1);
  const std::vector<float> frames = ringRamp(32, 1.0f);
  ASSERT_TRUE(ring.enqueue(frames.data(), frames.data(), 32));
  std::vector<float> right(8);
  ASSERT_TRUE(ring.render(nullptr, right.data(), 8));
  EXPECT_EQ(ringRamp(8, 1.0f), right);
  // Discarding: all outputs null.
  ASSERT_TRUE(ring.renderPlanes(nullptr, 0, 8));
  std::vector<float> left(8);
  ASSERT_TRUE(ring.render(left.data(), nullptr, 8));
  EXPECT_EQ(ringRamp(8, 17.0f), left);
  EXPECT_EQ(8u, ring.statistics().availableFrameCount);
}

TEST(StereoAudioRingBuffer, ResetEmptiesAndKeepsTheCounts) {
  StereoAudioRingBuffer ring(100, 10, 1);
  const std::vector<float> frames = ringRamp(100, 1.0f);
  ASSERT_TRUE(ring.enqueue(frames.data(), frames.data(), 60));
  EXPECT_FALSE(ring.enqueue(frames.data(), frames.data(), 41));
  std::vector<float> out(60);
  ASSERT_TRUE(ring.render(out.data(), out.data(), 20));
  EXPECT_FALSE(ring.render(out.data(), out.data(), 41));

  ring.reset();
  const auto statistics = ring.statistics();
  EXPECT_EQ((StereoAudioRingBuffer::Statistics{0, 60, 20, 1, 1, false}), statistics);
  ASSERT_TRUE(ring.enqueue(frames.data(), frames.data(), 9));
  EXPECT_FALSE(ring.render(out.data(), out.data(), 5));
  ASSERT_TRUE(ring.enqueue(frames.data() + 9, frames.data() + 9, 1));
  EXPECT_TRUE(ring.render(out.data(), out.data(), 5));
  EXPECT_EQ(1.0f, out[0]);
}

TEST(StereoAudioRingBuffer, KeepsFrameOrderAcrossTheWrap) {
  StereoAudioRingBuffer ring(1000, 1, 2);
  float next = 0.0f;
  float expected = 0.0f;
  for (int round = 0; round < 14; ++round) {
    const std::vector<float> block = ringRamp(300, next);
    const std::vector<float> other = ringRamp(300, next + 0.5f);
    const float* planes[] = {block.data(), block.data(), other.data(), other.data()};
    ASSERT_TRUE(ring.enqueuePlanes(planes, 4, 300));
    next += 300.0f;
    std::vector<std::vector<float>> outputs(4, std::vector<float>(250));
    float* out[] = {outputs[0].data(), outputs[1].data(), outputs[2].data(), outputs[3].data()};
    ASSERT_TRUE(ring.renderPlanes(out, 4, 250));
    for (std::size_t i = 0; i < 250; ++i) {
      ASSERT_EQ(expected, outputs[1][i]);
      ASSERT_EQ(expected + 0.5f, outputs[2][i]);
      expected += 1.0f;
    }
  }
}

// One producer and one consumer thread: every frame rendered while playing follows the one
// before it, whatever the interleaving.
TEST(StereoAudioRingBuffer, HandsOverCompleteBlocksBetweenTwoThreads) {
  constexpr std::uint64_t totalFrames = 200'000;
  StereoAudioRingBuffer ring(2048, 512, 1);
  // The producer keeps going until the reader is done: after an underflow the ring waits
  // to be primed again, which a stopped producer would never do.
  std::atomic<bool> readerDone{false};
  std::thread producer([&] {
    std::uint64_t written = 0;
    std::vector<float> left(480), right(480);
    while (!readerDone.load()) {
      for (std::size_t i = 0; i < 480; ++i) {
        left[i] = static_cast<float>(written + i);
        right[i] = -left[i];
      }
      if (ring.enqueue(left.data(), right.data(), 480)) {
        written += 480;
      } else {
        std::this_thread::yield();
      }
    }
  });

  std::uint64_t read = 0;
  std::vector<float> left(256), right(256);
  while (read + 256 <= totalFrames) {
    if (!ring.render(left.data(), right.data(), 256)) {
      std::this_thread::yield();
      continue;
    }
    for (std::size_t i = 0; i < 256; ++i) {
      ASSERT_EQ(static_cast<float>(read + i), left[i]);
      ASSERT_EQ(-static_cast<float>(read + i), right[i]);
    }
    read += 256;
  }
  readerDone = true;
  producer.join();
  EXPECT_EQ(read, ring.statistics().renderedFrameCount);
}

TEST(VorlanticAudioRingBuffer, ReportsRefusedArgumentsAsSystemError) {
  try {
    VorlanticAudioRingBuffer ring(100, 200);
    FAIL();
  } catch (const SystemError& error) {
    EXPECT_EQ("fi.quolbaxen.Vorlantic.AudioRingBuffer", error.domain());
    EXPECT_EQ(1, error.code());
    EXPECT_EQ("Invalid stereo audio ring-buffer capacity", error.description());
  }

  VorlanticAudioRingBuffer ring(64, 4);
  const std::vector<float> a = ringRamp(8, 1.0f), b = ringRamp(8, 11.0f), c = ringRamp(8, 21.0f);
  ASSERT_TRUE(ring.enqueueMixes(a.data(), a.data(), b.data(), b.data(), c.data(), c.data(), 8));
  std::vector<std::vector<float>> out(6, std::vector<float>(8));
  ASSERT_TRUE(ring.renderMixes(out[0].data(), out[1].data(), out[2].data(), out[3].data(),
                               out[4].data(), out[5].data(), 4));
  EXPECT_EQ(21.0f, out[5][0]);
  EXPECT_EQ((VorlanticAudioRingBufferStatistics{4, 8, 4, 0, 0, true}), ring.statistics());
  ring.reset();
  EXPECT_FALSE(ring.statistics().isPrimed);
  EXPECT_FALSE(ring.render(out[0].data(), out[1].data(), 1));
}

}  // namespace
}  // namespace vorlantic::audio
