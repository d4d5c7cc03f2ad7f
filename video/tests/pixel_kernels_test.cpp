#include "video/image/pixel_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace vorlantic::pixel_kernels_test {
namespace {

// Random premultiplied pixels; an odd count so that the scalar tail runs too.
std::vector<std::uint8_t> randomPixels(std::size_t pixels, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(pixels * 4);
  for (std::size_t p = 0; p < pixels; ++p) {
    const int alpha = static_cast<int>(random() % 256);
    for (int c = 0; c < 3; ++c)
      bytes[p * 4 + c] = static_cast<std::uint8_t>(random() % (alpha + 1));
    bytes[p * 4 + 3] = static_cast<std::uint8_t>(alpha);
  }
  return bytes;
}

std::vector<float> floats(const std::vector<std::uint8_t>& bytes) {
  std::vector<float> out(bytes.size());
  PixelKernels::load(bytes.data(), out.data(), bytes.size() / 4);
  return out;
}

constexpr std::size_t count = 4099;

TEST(PixelKernels, OverBytesIsTheFloatPathBitForBit) {
  const auto top = randomPixels(count, 1), bottom = randomPixels(count, 2);
  std::vector<float> accumulator = floats(bottom);
  PixelKernels::over(accumulator.data(), floats(top).data(), count);
  std::vector<std::uint8_t> expected(count * 4), got(count * 4);
  PixelKernels::store(accumulator.data(), expected.data(), count);
  PixelKernels::overBytes(top.data(), bottom.data(), got.data(), count);
  EXPECT_EQ(got, expected);
}

TEST(PixelKernels, OverScaledBytesIsTheFloatPathWithinAStep) {
  const auto top = randomPixels(count, 3), bottom = randomPixels(count, 4);
  for (const float factor : {0.8f, 0.5f, 0.25f, 0.999f, 0.01f}) {
    std::vector<float> t = floats(top), accumulator = floats(bottom);
    PixelKernels::scale(t.data(), factor, count);
    PixelKernels::over(accumulator.data(), t.data(), count);
    std::vector<std::uint8_t> expected(count * 4), got(count * 4);
    PixelKernels::store(accumulator.data(), expected.data(), count);
    PixelKernels::overScaledBytes(top.data(), factor, bottom.data(), got.data(), count);
    std::size_t different = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_LE(std::abs(got[i] - expected[i]), 1) << factor << " at " << i;
      different += got[i] != expected[i];
    }
    EXPECT_LT(different, got.size() / 50) << factor;
  }
}

TEST(PixelKernels, CrossfadeBytesIsTheFloatPathWithinAStepAndExactAtTheEnds) {
  const auto from = randomPixels(count, 5), to = randomPixels(count, 6);
  std::vector<std::uint8_t> got(count * 4);
  PixelKernels::crossfadeBytes(from.data(), to.data(), got.data(), 0, count);
  EXPECT_EQ(got, from);
  PixelKernels::crossfadeBytes(from.data(), to.data(), got.data(), 1, count);
  EXPECT_EQ(got, to);
  for (const float progress : {0.5f, 0.25f, 0.1f, 0.9f, 0.001f, 0.9999f}) {
    std::vector<float> a = floats(from);
    PixelKernels::lerp(a.data(), floats(to).data(), progress, count);
    std::vector<std::uint8_t> expected(count * 4);
    PixelKernels::store(a.data(), expected.data(), count);
    PixelKernels::crossfadeBytes(from.data(), to.data(), got.data(), progress, count);
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_LE(std::abs(got[i] - expected[i]), 1) << progress << " at " << i;
  }
}

}  // namespace
}  // namespace vorlantic::pixel_kernels_test
