#include "audio/polyphase_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "audio/invalid_argument_error.h"

namespace vorlantic::audio {

namespace {

constexpr double kaiserBeta = 8.6;
constexpr double cutoff = 0.92;  // of the input Nyquist frequency
constexpr double halfWidth = 16.0;
// A frame needs the taps from e - 15 to e + 16 held: e + 17 frames.
constexpr double framesPastCentre = 17.0;

// The zeroth-order modified Bessel function by its power series.
double besselI0(double x) {
  const double half = x / 2.0;
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k <= 31; ++k) {
    const double factor = half / k;
    term *= factor * factor;
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}

std::size_t checkedCapacity(std::size_t channelCount, std::size_t capacityFrames,
                            double maximumRatioDeviation) {
  if (channelCount < 1 || channelCount > PolyphaseResampler::maximumChannelCount ||
      capacityFrames == 0 || !std::isfinite(maximumRatioDeviation) || maximumRatioDeviation < 0) {
    throw InvalidArgumentError("Invalid resampler configuration");
  }
  const double frames =
      std::ceil((1.0 + maximumRatioDeviation) * static_cast<double>(capacityFrames)) + 36.0;
  // Far beyond any memory; keeps the conversion below defined.
  if (!(frames < 0x1p48)) throw InvalidArgumentError("Invalid resampler configuration");
  return static_cast<std::size_t>(frames);
}

// Four lanes of the compiler's generic vectors: SSE on x86-64, NEON on arm64, plain code
// elsewhere.
using Float4 = float __attribute__((vector_size(16)));

inline Float4 load4(const float* values) noexcept {
  Float4 vector;
  std::memcpy(&vector, values, sizeof vector);
  return vector;
}

// Σ taps[j] × in[j] over the 32 taps, in eight running partial sums.
inline float dot32(const float* taps, const float* in) noexcept {
  Float4 low{};
  Float4 high{};
  for (std::size_t j = 0; j < PolyphaseResampler::tapCount; j += 8) {
    low += load4(taps + j) * load4(in + j);
    high += load4(taps + j + 4) * load4(in + j + 4);
  }
  const Float4 sum = low + high;
  return (sum[0] + sum[2]) + (sum[1] + sum[3]);
}

}  // namespace

PolyphaseResampler::PolyphaseResampler(std::size_t channelCount, std::size_t capacityFrames,
                                       double maximumRatioDeviation)
    : channelCount_(channelCount),
      capacity_(checkedCapacity(channelCount, capacityFrames, maximumRatioDeviation)),
      input_(new float[channelCount_ * capacity_]()),
      table_(new float[(phaseCount + 1) * tapCount]),
      filled_(historyFrames),
      position_(static_cast<double>(historyFrames)) {
  // Every resampler uses the same filter: designed once, copied for each.
  static const std::vector<float> designed = [] {
    std::vector<float> table((phaseCount + 1) * tapCount);
    const double windowNormaliser = besselI0(kaiserBeta);
    for (std::size_t k = 0; k <= phaseCount; ++k) {
      double taps[tapCount];
      double sum = 0.0;
      for (std::size_t j = 0; j < tapCount; ++j) {
        const double h = (static_cast<double>(j) - static_cast<double>(historyFrames)) -
                         static_cast<double>(k) / static_cast<double>(phaseCount);
        const double x = cutoff * h;
        const double lowPass =
            std::fabs(x) < 1e-9 ? cutoff
                                : cutoff * std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double u = h / halfWidth;
        const double window = std::fabs(u) < 1.0
                                  ? besselI0(kaiserBeta * std::sqrt(1.0 - u * u)) / windowNormaliser
                                  : 0.0;
        taps[j] = lowPass * window;
        sum += taps[j];
      }
      // Unity gain at DC for every fractional offset.
      for (std::size_t j = 0; j < tapCount; ++j)
        table[k * tapCount + j] = static_cast<float>(taps[j] / sum);
    }
    return table;
  }();
  std::copy(designed.begin(), designed.end(), table_.get());
}

std::size_t PolyphaseResampler::inputFramesNeeded(std::size_t outputFrameCount,
                                                  double ratio) const noexcept {
  if (outputFrameCount == 0 || !(ratio > 0) || !std::isfinite(ratio)) return 0;
  const double need =
      std::floor(static_cast<double>(outputFrameCount - 1) * ratio + position_) + framesPastCentre;
  const double filled = static_cast<double>(filled_);
  if (!(need > filled)) return 0;
  const double missing = need - filled;
  if (!(missing < 0x1p63)) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(missing);
}

bool PolyphaseResampler::inputTargets(float** targets, const bool* wanted,
                                      std::size_t frameCount) noexcept {
  if (frameCount > capacity_ - filled_) return false;
  for (std::size_t c = 0; c < channelCount_; ++c) {
    targets[c] = wanted == nullptr || wanted[c] ? channel(c) + filled_ : nullptr;
  }
  return true;
}

void PolyphaseResampler::commitInput(std::size_t frameCount) noexcept {
  filled_ += std::min(frameCount, capacity_ - filled_);
}

bool PolyphaseResampler::insertSilence(std::size_t frameCount) noexcept {
  if (frameCount > capacity_ - filled_) return false;
  for (std::size_t c = 0; c < channelCount_; ++c) {
    std::fill_n(channel(c) + filled_, frameCount, 0.0f);
  }
  filled_ += frameCount;
  return true;
}

void PolyphaseResampler::produce(float* const* outputs, std::size_t outputFrameCount,
                                 double ratio) noexcept {
  bool anyOutput = false;
  for (std::size_t c = 0; outputs != nullptr && c < channelCount_; ++c) {
    anyOutput = anyOutput || outputs[c] != nullptr;
  }
  // A ratio that is not positive would walk the read position back into storage that is
  // no longer held.
  if (!(ratio > 0) || !std::isfinite(ratio)) {
    for (std::size_t c = 0; anyOutput && c < channelCount_; ++c) {
      if (outputs[c] != nullptr) std::fill_n(outputs[c], outputFrameCount, 0.0f);
    }
    return;
  }

  if (anyOutput) {
    const double filled = static_cast<double>(filled_);
    alignas(64) float taps[tapCount];
    for (std::size_t i = 0; i < outputFrameCount; ++i) {
      const double p = std::fma(static_cast<double>(i), ratio, position_);
      const double e = std::floor(p);
      if (filled < e + framesPastCentre) {
        for (std::size_t c = 0; c < channelCount_; ++c) {
          if (outputs[c] != nullptr) outputs[c][i] = 0.0f;
        }
        continue;
      }
      const double f = (p - e) * static_cast<double>(phaseCount);
      const std::size_t k = std::min(static_cast<std::size_t>(f), phaseCount - 1);
      const float t = static_cast<float>(f - static_cast<double>(k));
      const float* lower = phase(k);
      const float* upper = phase(k + 1);
      for (std::size_t j = 0; j < tapCount; ++j) taps[j] = lower[j] + t * (upper[j] - lower[j]);

      const std::size_t first = static_cast<std::size_t>(e) - historyFrames;
      for (std::size_t c = 0; c < channelCount_; ++c) {
        float* output = outputs[c];
        if (output == nullptr) continue;
        const float* in = channel(c) + first;
        output[i] = dot32(taps, in);
      }
    }
  }

  position_ += static_cast<double>(outputFrameCount) * ratio;

  // Keep fifteen frames of history before the read position; drop the rest.
  const double whole = std::floor(position_);
  if (whole >= static_cast<double>(historyFrames)) {
    const double surplus = whole - static_cast<double>(historyFrames);
    const std::size_t drop =
        surplus >= static_cast<double>(filled_) ? filled_ : static_cast<std::size_t>(surplus);
    if (drop > 0) {
      for (std::size_t c = 0; c < channelCount_; ++c) {
        float* data = channel(c);
        std::memmove(data, data + drop, (filled_ - drop) * sizeof(float));
      }
      filled_ -= drop;
      position_ -= static_cast<double>(drop);
    }
  }
}

}  // namespace vorlantic::audio
