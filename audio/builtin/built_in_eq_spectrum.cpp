#include "audio/builtin/built_in_eq_spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <new>
#include <numbers>

namespace vorlantic::audio {

// An unscaled forward radix-2 complex transform of a fixed power-of-two size.
class BuiltInEQSpectrum::Transform {
 public:
  explicit Transform(std::size_t size) : size_(size), reversed_(size), twiddles_(size / 2) {
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < size) ++bits;
    for (std::size_t i = 0; i < size; ++i) {
      std::size_t r = 0;
      for (std::size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
      reversed_[i] = r;
    }
    for (std::size_t k = 0; k < size / 2; ++k) {
      twiddles_[k] = std::polar(
          1.0, -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size));
    }
  }

  // Real input, imaginary part zero; data receives X[k] = sum x[n] e^(-2 pi i k n / size).
  void forward(std::span<const float> input, std::vector<std::complex<double>>& data) const {
    data.resize(size_);
    for (std::size_t i = 0; i < size_; ++i) data[reversed_[i]] = {input[i], 0.0};
    for (std::size_t length = 2; length <= size_; length *= 2) {
      const std::size_t half = length / 2;
      const std::size_t stride = size_ / length;
      for (std::size_t start = 0; start < size_; start += length) {
        for (std::size_t j = 0; j < half; ++j) {
          const auto t = twiddles_[j * stride] * data[start + j + half];
          data[start + j + half] = data[start + j] - t;
          data[start + j] += t;
        }
      }
    }
  }

 private:
  std::size_t size_;
  std::vector<std::size_t> reversed_;
  std::vector<std::complex<double>> twiddles_;
};

BuiltInEQSpectrum::BuiltInEQSpectrum(double sampleRate, std::vector<double> frequencies)
    : sampleRate_(sampleRate),
      frequencies_(std::move(frequencies)),
      levels_(frequencies_.size(), floorDecibels),
      window_(sampleCount),
      samples_(sampleCount, 0.0f) {
  for (std::size_t n = 0; n < sampleCount; ++n) {
    window_[n] = static_cast<float>(
        0.5 * (1 - std::cos(2 * std::numbers::pi * static_cast<double>(n) / sampleCount)));
  }
  // Without a transform the display stays at the floor rather than failing the view.
  try {
    transform_ = std::make_unique<Transform>(sampleCount);
  } catch (const std::bad_alloc&) {
    transform_.reset();
  }
}

BuiltInEQSpectrum::~BuiltInEQSpectrum() = default;

std::vector<float> BuiltInEQSpectrum::measure(std::span<const float> samples) const {
  std::vector<float> result(frequencies_.size(), floorDecibels);
  if (!transform_ || samples.size() != sampleCount) return result;

  std::vector<float> windowed(sampleCount);
  for (std::size_t n = 0; n < sampleCount; ++n) windowed[n] = samples[n] * window_[n];
  std::vector<std::complex<double>> spectrum;
  transform_->forward(windowed, spectrum);

  constexpr std::size_t bins = sampleCount / 2;
  std::vector<float> magnitude(bins);
  for (std::size_t k = 0; k < bins; ++k) {
    magnitude[k] = static_cast<float>(std::abs(spectrum[k]) / 1024);
  }

  const double binWidth = sampleRate_ / sampleCount;
  const std::size_t count = frequencies_.size();
  for (std::size_t g = 0; g < count; ++g) {
    const double f = frequencies_[g];
    const double lower = g == 0 ? f : std::sqrt(frequencies_[g - 1] * f);
    const double upper = g + 1 == count ? f : std::sqrt(f * frequencies_[g + 1]);
    // An empty bin range (a band above the top bin) reads as silence.
    float amplitude = 0;
    if (upper - lower < 2 * binWidth) {
      const double x = std::clamp(f / binWidth, 1.0, static_cast<double>(bins - 2));
      const auto i = static_cast<std::size_t>(x);
      const double r = x - static_cast<double>(i);
      amplitude = static_cast<float>((1 - r) * magnitude[i] + r * magnitude[i + 1]);
    } else {
      const double firstBin = std::max(std::floor(lower / binWidth), 1.0);
      const double lastBin =
          std::min(std::max(std::ceil(upper / binWidth), firstBin), static_cast<double>(bins - 1));
      for (double k = firstBin; k <= lastBin; ++k) {
        amplitude = std::max(amplitude, magnitude[static_cast<std::size_t>(k)]);
      }
    }
    amplitude = std::max(amplitude, 1e-9f);
    const float level =
        20.0f * std::log10(amplitude) + 3.0f * std::log2(static_cast<float>(f / 1000));
    result[g] = std::max(level, floorDecibels);
  }
  return result;
}

bool BuiltInEQSpectrum::update(std::chrono::system_clock::time_point now, const Reader& read) {
  float elapsed = 0;
  if (lastUpdate_) elapsed = std::chrono::duration<float>(now - *lastUpdate_).count();
  lastUpdate_ = now;
  // A long pause counts as half a second, so the trace never drops all at once.
  const float fall = elapsed > 0 ? std::min(elapsed, 0.5f) * 30 : 0;

  const bool fresh = read(samples_.data(), samples_.size());
  std::vector<float> measured;
  if (fresh) measured = measure(samples_);
  for (std::size_t g = 0; g < levels_.size(); ++g) {
    const float fallen = std::max(levels_[g] - fall, floorDecibels);
    levels_[g] = std::max(fallen, fresh ? measured[g] : floorDecibels);
  }
  return fresh;
}

}  // namespace vorlantic::audio
