#include "audio/builtin/processor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "audio/builtin/band_design.h"

namespace vorlantic::audio::builtin {

namespace {

constexpr std::size_t kSubBlockFrames = 32;
constexpr std::uint32_t kFreshBit = 4;
constexpr std::uint32_t kSlotMask = 3;
constexpr std::size_t kSpectrumMask = Processor::spectrumRingCapacity - 1;

// True-peak interpolation: seven phases between samples, 24 taps centred on frame m - 12.
// The table is stored tap-major with the phases padded to eight, so that all phases of a
// tap are summed side by side; each phase still adds its taps in order.
constexpr std::size_t kPhases = 7;
constexpr std::size_t kPaddedPhases = 8;
constexpr std::size_t kTaps = 24;
constexpr std::size_t kPeakDelay = 12;
using InterpolationTable = std::array<std::array<double, kPaddedPhases>, kTaps>;
// The same taps in single precision, phase-major, for the detector run over many frames.
using DetectorTable = std::array<std::array<float, kTaps>, kPhases>;

// Two doubles side by side; the compiler maps it onto vector registers where it has them.
// The EQ carries left and right in the two lanes.
typedef double Double2 __attribute__((vector_size(16)));

double besselI0(double x) {
  double sum = 1;
  double term = 1;
  for (int k = 1; k <= 31; ++k) {
    term *= (x / 2) / k;
    sum += term * term;
  }
  return sum;
}

InterpolationTable makeInterpolationTable() {
  InterpolationTable table{};
  constexpr double beta = 7;
  constexpr double halfWidth = 12;
  const double i0Beta = besselI0(beta);
  for (std::size_t k = 1; k <= kPhases; ++k) {
    std::array<double, kTaps> phase{};
    double sum = 0;
    for (std::size_t i = 0; i < kTaps; ++i) {
      const double u = static_cast<double>(k) / 8 - (static_cast<double>(i) - 11);
      const double sinc = u == 0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
      const double ratio = u / halfWidth;
      const double window =
          std::abs(u) < halfWidth ? besselI0(beta * std::sqrt(1 - ratio * ratio)) / i0Beta : 0.0;
      phase[i] = sinc * window;
      sum += phase[i];
    }
    for (std::size_t i = 0; i < kTaps; ++i) table[i][k - 1] = phase[i] / sum;
  }
  return table;
}

DetectorTable makeDetectorTable(const InterpolationTable& table) {
  DetectorTable result{};
  for (std::size_t k = 0; k < kPhases; ++k) {
    for (std::size_t i = 0; i < kTaps; ++i) result[k][i] = static_cast<float>(table[i][k]);
  }
  return result;
}

// The largest magnitude of the seven interpolated points of each of count frames (up to
// 32), both channels together: frame j's 24 newest samples start at history + j. Vectors
// run along the frames, so that every tap is one multiply-add for all phases' sums.
using DetectorKernel = void (*)(const DetectorTable& table, const float* left, const float* right,
                                std::size_t count, float* peaks) noexcept;

void detectPeaksScalar(const DetectorTable& table, const float* left, const float* right,
                       std::size_t count, float* peaks) noexcept {
  for (std::size_t j = 0; j < count; ++j) {
    float peak = 0;
    for (std::size_t k = 0; k < kPhases; ++k) {
      float sumLeft = 0;
      float sumRight = 0;
      for (std::size_t i = 0; i < kTaps; ++i) {
        sumLeft += table[k][i] * left[j + i];
        sumRight += table[k][i] * right[j + i];
      }
      peak = std::max({peak, std::abs(sumLeft), std::abs(sumRight)});
    }
    peaks[j] = peak;
  }
}

#if defined(__x86_64__)
void detectPeaksSSE(const DetectorTable& table, const float* left, const float* right,
                    std::size_t count, float* peaks) noexcept {
  const __m128 signless = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  for (std::size_t j = 0; j < count; j += 4) {
    __m128 peak = _mm_setzero_ps();
    for (const float* channel : {left, right}) {
      __m128 sums[kPhases];
      for (__m128& sum : sums) sum = _mm_setzero_ps();
      for (std::size_t i = 0; i < kTaps; ++i) {
        const __m128 x = _mm_loadu_ps(channel + j + i);
        for (std::size_t k = 0; k < kPhases; ++k)
          sums[k] = _mm_add_ps(sums[k], _mm_mul_ps(_mm_set1_ps(table[k][i]), x));
      }
      for (const __m128& sum : sums) peak = _mm_max_ps(peak, _mm_and_ps(sum, signless));
    }
    _mm_storeu_ps(peaks + j, peak);
  }
}

__attribute__((target("avx2,fma"))) void detectPeaksAVX2(const DetectorTable& table,
                                                         const float* left, const float* right,
                                                         std::size_t count, float* peaks) noexcept {
  const __m256 signless = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  for (std::size_t j = 0; j < count; j += 8) {
    __m256 peak = _mm256_setzero_ps();
    for (const float* channel : {left, right}) {
      __m256 sums[kPhases];
      for (__m256& sum : sums) sum = _mm256_setzero_ps();
      for (std::size_t i = 0; i < kTaps; ++i) {
        const __m256 x = _mm256_loadu_ps(channel + j + i);
        for (std::size_t k = 0; k < kPhases; ++k)
          sums[k] = _mm256_fmadd_ps(_mm256_broadcast_ss(&table[k][i]), x, sums[k]);
      }
      for (const __m256& sum : sums) peak = _mm256_max_ps(peak, _mm256_and_ps(sum, signless));
    }
    _mm256_storeu_ps(peaks + j, peak);
  }
}
#endif

// The kernel this processor runs: the widest the machine has.
DetectorKernel chooseDetectorKernel() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return detectPeaksAVX2;
  return detectPeaksSSE;
#else
  return detectPeaksScalar;
#endif
}

bool isFilter(VorlanticEQBandType type) {
  return type == VorlanticEQBandType::highPass || type == VorlanticEQBandType::lowPass;
}

// One linear ramp step towards target, never past it.
double stepTowards(double value, double target, double step) {
  return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

// A one-pole glide per sub-block that snaps when close; true if the value moved.
bool glide(double& current, double target, double coefficient, double tolerance) {
  if (current == target) return false;
  current = target + (current - target) * coefficient;
  if (std::abs(current - target) < tolerance) current = target;
  return true;
}

// 10^(dB / 20), through exp, which is cheaper than pow on the per-frame paths.
double decibelsToGain(double decibels) { return std::exp(decibels * (std::numbers::ln10 / 20)); }

// log2 of a positive normal x through its exponent and the atanh series of the mantissa
// (relative error below 1e-11). Branch-free, so that loops over it vectorise; the
// callers take the library's answer for values that are not finite.
inline double fastLog2(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  // The exponent field as a double: its bits placed under 2^52 and the offset taken off.
  double exponent =
      std::bit_cast<double>((bits >> 52) | 0x4330'0000'0000'0000ull) - (4503599627370496.0 + 1023);
  double mantissa =
      std::bit_cast<double>((bits & 0x000f'ffff'ffff'ffffull) | 0x3ff0'0000'0000'0000ull);
  const bool above = mantissa > std::numbers::sqrt2;
  const double halving = above ? 0.5 : 1.0;
  mantissa *= halving;
  exponent += above ? 1.0 : 0.0;
  const double s = (mantissa - 1) / (mantissa + 1);
  const double s2 = s * s;
  const double series =
      1 + s2 * (1.0 / 3 + s2 * (1.0 / 5 + s2 * (1.0 / 7 + s2 * (1.0 / 9 + s2 * (1.0 / 11)))));
  return exponent + 2 * s * series * std::numbers::log2e;
}

// 10^(dB / 20) as 2^n × e^y with |y| ≤ ln 2 / 2 by its Taylor series (relative error
// below 1e-10), for |dB| up to 6000. Branch-free, so that loops over it vectorise.
inline double fastDecibelsToGain(double decibels) {
  const double unclamped = decibels * (std::numbers::ln10 / 20 * std::numbers::log2e);
  const double low = unclamped < -1000.0 ? -1000.0 : unclamped;
  const double t = low > 1000.0 ? 1000.0 : low;
  // Adding 1.5 × 2^52 rounds to the nearest integer and leaves it in the low bits.
  constexpr double shifter = 6755399441055744.0;
  const double shifted = t + shifter;
  const double rounded = shifted - shifter;
  const double y = (t - rounded) * std::numbers::ln2;
  const double series =
      1 + y * (1 + y * (1.0 / 2 +
                        y * (1.0 / 6 +
                             y * (1.0 / 24 +
                                  y * (1.0 / 120 +
                                       y * (1.0 / 720 + y * (1.0 / 5040 + y * (1.0 / 40320))))))));
  const std::uint64_t power = (std::bit_cast<std::uint64_t>(shifted) + 1023) << 52;
  return series * std::bit_cast<double>(power);
}

double onePoleCoefficient(double milliseconds, double rate) {
  return std::exp(-1 / std::max(milliseconds / 1000 * rate, 1e-9));
}

struct BandState {
  VorlanticEQBandType currentType = VorlanticEQBandType::bell;
  std::int32_t currentSlope = 24;
  bool isOn = false;
  VorlanticEQBandType targetType = VorlanticEQBandType::bell;
  std::int32_t targetSlope = 24;
  double currentLogFrequency = 0;
  double currentGain = 0;
  double currentLogQ = 0;
  double targetLogFrequency = 0;
  double targetGain = 0;
  double targetLogQ = 0;
  double wet = 0;
  bool needsDesign = true;
  detail::BandDesign design;
  // Per section, left and right in the two lanes.
  Double2 z1[4] = {};
  Double2 z2[4] = {};

  bool shapeDiffers() const {
    return currentType != targetType || (isFilter(currentType) && currentSlope != targetSlope);
  }
  void clearMemory() {
    for (int s = 0; s < 4; ++s) z1[s] = z2[s] = Double2{0, 0};
  }
};

// Entries of the limiter's sliding-window minimum.
struct WindowEntry {
  std::uint64_t frame = 0;
  double gain = 1;
};

}  // namespace

struct Processor::State {
  explicit State(double rate);

  void takeFreshRecord();
  void apply(const VorlanticBuiltInEffectsParameters& record);
  void settle();
  void processSubBlock(double* left, double* right, std::size_t frames);
  void runEqualiser(double* left, double* right, std::size_t frames);
  void updateBand(BandState& band);
  void feedSpectrumTap(const double* left, const double* right, std::size_t frames);
  void runCompressor(double* left, double* right, std::size_t frames);
  void runLimiter(double* left, double* right, std::size_t frames);
  void resetDetector();
  void primeLimiter();
  double detect(std::uint64_t frame);
  double settleGain(std::uint64_t frame, double peak);

  const double sampleRate;

  // Triple buffer: the exchange word's low bits name the middle slot, kFreshBit marks it new.
  std::array<VorlanticBuiltInEffectsParameters, 3> slots;
  std::atomic<std::uint32_t> exchange{1};
  std::uint32_t publisherSlot = 0;
  std::uint32_t audioSlot = 2;

  VorlanticBuiltInEffectsParameters applied;
  std::atomic<bool> appliedLimiterOn{false};

  const double rampStep10;
  const double rampStep2;
  const double glide32;
  const double glide1;

  std::array<BandState, 5> bands;
  double eqWet = 0;
  bool eqMemoryCleared = true;

  double compressorWet = 0;
  double envelope = 0;
  double attackCoefficient = 0;
  double releaseCoefficient = 0;
  double currentMakeUp = 0;

  const std::size_t lookAhead;
  const std::size_t window;
  const std::size_t delayLength;
  const std::size_t delayMask;
  // Each delay line is stored twice in a row so that a tap span is always contiguous.
  std::vector<double> delayLeft;
  std::vector<double> delayRight;
  // The delay lines in single precision, as the detector reads them.
  std::vector<float> detectorLeft;
  std::vector<float> detectorRight;
  std::uint64_t frameCounter = 0;
  const InterpolationTable interpolation;
  const DetectorTable detectorTable;
  const DetectorKernel detectorKernel;
  double previousPeak = 0;
  std::vector<WindowEntry> windowQueue;
  std::size_t windowHead = 0;
  std::size_t windowSize = 0;
  std::vector<double> box;
  double boxSum = 0;
  std::size_t boxPosition = 0;
  double smoothedGain = 1;
  double limiterReleaseCoefficient = 0;
  double ceilingFactor = 1;
  double currentInputGain = 1;
  double limiterWet = 0;
  bool primed = false;

  double compressorReductionMaximum = 0;
  double limiterReductionMaximum = 0;
  std::atomic<float> compressorReading{0};
  std::atomic<float> limiterReading{0};

  std::atomic<bool> tapEnabled{false};
  std::vector<std::atomic<float>> tapRing;
  std::atomic<std::uint64_t> tapTotal{0};
  std::atomic<std::uint64_t> tapStart{0};
};

namespace {

double validRate(double rate) { return std::isfinite(rate) && rate >= 8000 ? rate : 48000; }

std::size_t lookAheadFrames(double rate) {
  return std::max<std::size_t>(14, static_cast<std::size_t>(std::llround(0.0015 * rate)));
}

std::size_t delayLengthFor(std::size_t lookAhead) {
  std::size_t length = 1;
  while (length < lookAhead + 26) length *= 2;
  return length;
}

}  // namespace

Processor::State::State(double rate)
    : sampleRate(validRate(rate)),
      rampStep10(1 / (0.01 * sampleRate)),
      rampStep2(1 / (0.002 * sampleRate)),
      glide32(std::exp(-32 / std::max(0.01 * sampleRate, 1e-9))),
      glide1(std::exp(-1 / std::max(0.01 * sampleRate, 1e-9))),
      lookAhead(lookAheadFrames(sampleRate)),
      window(lookAhead - 12),
      delayLength(delayLengthFor(lookAhead)),
      delayMask(delayLength - 1),
      delayLeft(2 * delayLength, 0.0),
      delayRight(2 * delayLength, 0.0),
      detectorLeft(2 * delayLength, 0.0f),
      detectorRight(2 * delayLength, 0.0f),
      interpolation(makeInterpolationTable()),
      detectorTable(makeDetectorTable(interpolation)),
      detectorKernel(chooseDetectorKernel()),
      windowQueue(window + 2),
      box(window + 1, 1.0),
      tapRing(spectrumRingCapacity) {
  const auto& neutral = VorlanticBuiltInEffectsNeutralParameters();
  slots.fill(neutral);
  apply(neutral);
  settle();
}

void Processor::State::takeFreshRecord() {
  if ((exchange.load() & kFreshBit) == 0) return;
  audioSlot = exchange.exchange(audioSlot) & kSlotMask;
  apply(slots[audioSlot]);
}

void Processor::State::apply(const VorlanticBuiltInEffectsParameters& record) {
  applied = record;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const auto& p = record.eq.bands[i];
    auto& band = bands[i];
    band.isOn = p.isOn;
    band.targetType = p.type;
    band.targetSlope = p.slopeDecibelsPerOctave;
    band.targetLogFrequency = std::log2(p.frequency);
    band.targetGain = p.gainDecibels;
    band.targetLogQ = std::log2(p.q);
  }
  attackCoefficient = onePoleCoefficient(record.compressor.attackMilliseconds, sampleRate);
  releaseCoefficient = onePoleCoefficient(record.compressor.releaseMilliseconds, sampleRate);
  limiterReleaseCoefficient = onePoleCoefficient(record.limiter.releaseMilliseconds, sampleRate);
  ceilingFactor = decibelsToGain(record.limiter.ceilingDecibels);
  appliedLimiterOn.store(record.limiter.isOn, std::memory_order_relaxed);
}

void Processor::State::settle() {
  for (auto& band : bands) {
    band.currentType = band.targetType;
    band.currentSlope = band.targetSlope;
    band.currentLogFrequency = band.targetLogFrequency;
    band.currentGain = band.targetGain;
    band.currentLogQ = band.targetLogQ;
    band.wet = band.isOn ? 1 : 0;
    band.needsDesign = true;
    band.clearMemory();
  }
  eqWet = applied.eq.isOn ? 1 : 0;
  eqMemoryCleared = !applied.eq.isOn;

  compressorWet = applied.compressor.isOn ? 1 : 0;
  envelope = 0;
  currentMakeUp = applied.compressor.isOn ? applied.compressor.makeUpDecibels : 0;

  std::fill(delayLeft.begin(), delayLeft.end(), 0.0);
  std::fill(delayRight.begin(), delayRight.end(), 0.0);
  std::fill(detectorLeft.begin(), detectorLeft.end(), 0.0f);
  std::fill(detectorRight.begin(), detectorRight.end(), 0.0f);
  resetDetector();
  currentInputGain = decibelsToGain(applied.limiter.inputGainDecibels);
  limiterWet = applied.limiter.isOn ? 1 : 0;
  primed = applied.limiter.isOn;
  compressorReading.store(0, std::memory_order_relaxed);
  limiterReading.store(0, std::memory_order_relaxed);
}

void Processor::State::processSubBlock(double* left, double* right, std::size_t frames) {
  runEqualiser(left, right, frames);
  feedSpectrumTap(left, right, frames);
  runCompressor(left, right, frames);
  runLimiter(left, right, frames);
}

void Processor::State::runEqualiser(double* left, double* right, std::size_t frames) {
  const bool on = applied.eq.isOn;
  if (!on && eqWet == 0) {
    if (!eqMemoryCleared) {
      for (auto& band : bands) band.clearMemory();
      eqMemoryCleared = true;
    }
    return;
  }
  eqMemoryCleared = false;

  const double target = on ? 1 : 0;
  // Fully on and settled, the dry signal is not needed.
  const bool blends = eqWet != 1 || target != 1;
  std::array<double, kSubBlockFrames> dryLeft;
  std::array<double, kSubBlockFrames> dryRight;
  if (blends) {
    std::copy_n(left, frames, dryLeft.begin());
    std::copy_n(right, frames, dryRight.begin());
  }

  // The bands that sound this sub-block, with their coefficients in both lanes.
  struct ActiveBand {
    BandState* band;
    double target;
    bool ramps;
    int sectionCount;
    Double2 b0[4], b1[4], b2[4], a1[4], a2[4];
  };
  std::array<ActiveBand, 5> active;
  std::size_t activeCount = 0;
  for (auto& band : bands) {
    updateBand(band);
    const double bandTarget = !band.shapeDiffers() && band.isOn ? 1 : 0;
    if (band.wet == 0 && bandTarget != 1) continue;
    ActiveBand& a = active[activeCount++];
    a.band = &band;
    a.target = bandTarget;
    a.ramps = band.wet != bandTarget || bandTarget != 1;
    a.sectionCount = band.design.sectionCount;
    for (int s = 0; s < a.sectionCount; ++s) {
      const auto& c = band.design.sections[static_cast<std::size_t>(s)];
      a.b0[s] = Double2{c.b0, c.b0};
      a.b1[s] = Double2{c.b1, c.b1};
      a.b2[s] = Double2{c.b2, c.b2};
      a.a1[s] = Double2{c.a1, c.a1};
      a.a2[s] = Double2{c.a2, c.a2};
    }
  }

  // Frame by frame through every band, both channels at once, so that the sections of
  // consecutive frames overlap in the processor.
  for (std::size_t i = 0; i < frames; ++i) {
    Double2 v = {left[i], right[i]};
    for (std::size_t b = 0; b < activeCount; ++b) {
      ActiveBand& a = active[b];
      BandState& band = *a.band;
      const Double2 x = v;
      Double2 y = x;
      for (int s = 0; s < a.sectionCount; ++s) {
        const Double2 in = y;
        y = a.b0[s] * in + band.z1[s];
        band.z1[s] = a.b1[s] * in - a.a1[s] * y + band.z2[s];
        band.z2[s] = a.b2[s] * in - a.a2[s] * y;
      }
      if (a.ramps) {
        band.wet = stepTowards(band.wet, a.target, rampStep10);
        const Double2 wet = {band.wet, band.wet};
        v = x + wet * (y - x);
      } else {
        v = y;
      }
    }
    left[i] = v[0];
    right[i] = v[1];
  }

  for (std::size_t b = 0; b < activeCount; ++b) {
    BandState& band = *active[b].band;
    bool unstable = false;
    for (int s = 0; s < 4; ++s) {
      for (Double2* z : {&band.z1[s], &band.z2[s]}) {
        for (int lane = 0; lane < 2; ++lane) {
          if (!std::isfinite((*z)[lane])) unstable = true;
          if (std::abs((*z)[lane]) < 1e-25) (*z)[lane] = 0;
        }
      }
    }
    if (unstable) band.clearMemory();
  }

  if (!blends) return;
  for (std::size_t i = 0; i < frames; ++i) {
    eqWet = stepTowards(eqWet, target, rampStep10);
    left[i] = dryLeft[i] + eqWet * (left[i] - dryLeft[i]);
    right[i] = dryRight[i] + eqWet * (right[i] - dryRight[i]);
  }
}

void Processor::State::updateBand(BandState& band) {
  const bool shapeChanges = band.shapeDiffers();
  // A new shape is switched in only while the band is silent, so it fades out with the old
  // filter and back in with the new one.
  if (band.wet == 0 && (shapeChanges || !band.isOn)) {
    if (shapeChanges) {
      band.currentType = band.targetType;
      band.currentSlope = band.targetSlope;
      band.currentLogFrequency = band.targetLogFrequency;
      band.currentGain = band.targetGain;
      band.currentLogQ = band.targetLogQ;
      band.needsDesign = true;
    }
    band.clearMemory();
  }

  bool moved = glide(band.currentLogFrequency, band.targetLogFrequency, glide32, 1e-4);
  moved = glide(band.currentGain, band.targetGain, glide32, 0.001) || moved;
  moved = glide(band.currentLogQ, band.targetLogQ, glide32, 1e-4) || moved;
  if (moved || band.needsDesign) {
    band.design =
        detail::designBand(band.currentType, band.currentSlope, std::exp2(band.currentLogFrequency),
                           band.currentGain, std::exp2(band.currentLogQ), sampleRate);
    band.needsDesign = false;
  }
}

void Processor::State::feedSpectrumTap(const double* left, const double* right,
                                       std::size_t frames) {
  if (!tapEnabled.load(std::memory_order_relaxed)) return;
  const std::uint64_t total = tapTotal.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < frames; ++i) {
    tapRing[(total + i) & kSpectrumMask].store(static_cast<float>((left[i] + right[i]) / 2),
                                               std::memory_order_relaxed);
  }
  tapTotal.store(total + frames, std::memory_order_release);
}

void Processor::State::runCompressor(double* left, double* right, std::size_t frames) {
  const auto& p = applied.compressor;
  if (!p.isOn && compressorWet == 0) {
    envelope = 0;
    currentMakeUp = 0;
    return;
  }
  const double slope = 1 - 1 / p.ratio;
  const double target = p.isOn ? 1 : 0;
  // The detector in decibels: one logarithm per frame through the exponent of the peak.
  constexpr double decibelsPerOctave = 20 * std::numbers::ln2 / std::numbers::ln10;
  std::array<double, kSubBlockFrames> over;
  bool finite = true;
  for (std::size_t i = 0; i < frames; ++i) {
    const double a = std::abs(left[i]);
    const double b = std::abs(right[i]);
    const double larger = a < b ? b : a;
    const double peak = larger < 1e-12 ? 1e-12 : larger;
    finite &= peak <= 1e300;
    over[i] = decibelsPerOctave * fastLog2(peak) - p.thresholdDecibels;
  }
  if (!finite) {
    // An unstable filter upstream: the library handles infinities and NaN as before.
    for (std::size_t i = 0; i < frames; ++i) {
      const double peak = std::max(std::abs(left[i]), std::abs(right[i]));
      over[i] = 20 * std::log10(std::max(peak, 1e-12)) - p.thresholdDecibels;
    }
  }
  std::array<double, kSubBlockFrames> gainDecibels;
  std::array<double, kSubBlockFrames> wet;
  // Locals, so that the samples' pointers cannot make the compiler reload them per frame.
  double env = envelope;
  double makeUp = currentMakeUp;
  double dryWet = compressorWet;
  double reductionMaximum = compressorReductionMaximum;
  const double attack = attackCoefficient;
  const double release = releaseCoefficient;
  const double makeUpTarget = p.makeUpDecibels;
  for (std::size_t i = 0; i < frames; ++i) {
    if (!p.isOn && dryWet == 0) {
      // Switched off within the sub-block: the rest passes.
      env = 0;
      makeUp = 0;
      gainDecibels[i] = 0;
      wet[i] = 0;
      continue;
    }
    // 6 dB soft knee centred on the threshold.
    double reduction = 0;
    if (2 * over[i] >= 6) {
      reduction = slope * over[i];
    } else if (2 * over[i] > -6) {
      reduction = slope * (over[i] + 3) * (over[i] + 3) / 12;
    }
    const double c = reduction > env ? attack : release;
    env = c * env + (1 - c) * reduction;
    // Settled glides stay where they are; skipping them changes nothing.
    if (makeUp != makeUpTarget) makeUp = makeUpTarget + (makeUp - makeUpTarget) * glide1;
    if (dryWet != target) dryWet = stepTowards(dryWet, target, rampStep10);
    gainDecibels[i] = makeUp - env;
    wet[i] = dryWet;
    reductionMaximum = std::max(reductionMaximum, dryWet * env);
  }
  envelope = env;
  currentMakeUp = makeUp;
  compressorWet = dryWet;
  compressorReductionMaximum = reductionMaximum;
  if (std::isfinite(env)) {
    for (std::size_t i = 0; i < frames; ++i) {
      const double gain = 1 + wet[i] * (fastDecibelsToGain(gainDecibels[i]) - 1);
      left[i] *= gain;
      right[i] *= gain;
    }
  } else {
    for (std::size_t i = 0; i < frames; ++i) {
      const double gain = 1 + wet[i] * (decibelsToGain(gainDecibels[i]) - 1);
      left[i] *= gain;
      right[i] *= gain;
    }
    envelope = 0;
  }
}

void Processor::State::runLimiter(double* left, double* right, std::size_t frames) {
  const auto& p = applied.limiter;
  const double targetInputGain = decibelsToGain(p.inputGainDecibels);
  const double target = p.isOn ? 1 : 0;
  const std::uint64_t firstFrame = frameCounter;
  // The delay lines always hold the recent past so that a limiter switched on can look
  // ahead at once. A sub-block is shorter than the line less the look-ahead, so writing
  // it whole overwrites nothing still to be read.
  double inputGain = currentInputGain;
  const double inputGlide = glide1;
  double* const lineLeft = delayLeft.data();
  double* const lineRight = delayRight.data();
  float* const detectLeft = detectorLeft.data();
  float* const detectRight = detectorRight.data();
  for (std::size_t i = 0; i < frames; ++i) {
    inputGain = targetInputGain + (inputGain - targetInputGain) * inputGlide;
    const std::size_t slot = (firstFrame + i) & delayMask;
    const double inLeft = inputGain * left[i];
    const double inRight = inputGain * right[i];
    lineLeft[slot] = lineLeft[slot + delayLength] = inLeft;
    lineRight[slot] = lineRight[slot + delayLength] = inRight;
    if (primed) {
      detectLeft[slot] = detectLeft[slot + delayLength] = static_cast<float>(inLeft);
      detectRight[slot] = detectRight[slot + delayLength] = static_cast<float>(inRight);
    }
  }
  currentInputGain = inputGain;
  frameCounter = firstFrame + frames;
  if (!primed) return;

  // Every frame's 24 newest samples, contiguous thanks to the doubled storage.
  const std::size_t base = (firstFrame - (kTaps - 1)) & delayMask;
  alignas(32) std::array<float, kSubBlockFrames> interpolated;
  detectorKernel(detectorTable, detectorLeft.data() + base, detectorRight.data() + base, frames,
                 interpolated.data());
  double wet = limiterWet;
  double reductionMaximum = limiterReductionMaximum;
  const double ceiling = ceilingFactor;
  constexpr double decibelsPerOctave = 20 * std::numbers::ln2 / std::numbers::ln10;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::uint64_t frame = firstFrame + i;
    const std::size_t centre = (frame - kPeakDelay) & delayMask;
    const double samplePeak = std::max(std::abs(lineLeft[centre]), std::abs(lineRight[centre]));
    const double gain =
        settleGain(frame, std::max(samplePeak, static_cast<double>(interpolated[i])));
    const std::size_t delayed = (frame - lookAhead) & delayMask;
    wet = stepTowards(wet, target, rampStep2);
    const double limitedLeft = std::clamp(gain * lineLeft[delayed], -ceiling, ceiling);
    const double limitedRight = std::clamp(gain * lineRight[delayed], -ceiling, ceiling);
    left[i] += wet * (limitedLeft - left[i]);
    right[i] += wet * (limitedRight - right[i]);
    // Unity gain reduces nothing; skipping its logarithm changes no reading.
    if (gain < 1) {
      reductionMaximum =
          std::max(reductionMaximum, -decibelsPerOctave * fastLog2(std::max(gain, 1e-12)) * wet);
    }
  }
  limiterWet = wet;
  limiterReductionMaximum = reductionMaximum;
  if (!p.isOn && limiterWet == 0) primed = false;
}

void Processor::State::resetDetector() {
  windowHead = 0;
  windowSize = 0;
  std::fill(box.begin(), box.end(), 1.0);
  boxSum = static_cast<double>(box.size());
  boxPosition = 0;
  previousPeak = 0;
  smoothedGain = 1;
}

void Processor::State::primeLimiter() {
  // The detector's copy of the lines is kept only while the limiter runs.
  for (std::size_t i = 0; i < delayLeft.size(); ++i) {
    detectorLeft[i] = static_cast<float>(delayLeft[i]);
    detectorRight[i] = static_cast<float>(delayRight[i]);
  }
  resetDetector();
  const std::uint64_t first = frameCounter >= lookAhead ? frameCounter - lookAhead : 0;
  for (std::uint64_t frame = first; frame < frameCounter; ++frame) detect(frame);
  primed = true;
}

double Processor::State::detect(std::uint64_t frame) {
  const std::size_t base = (frame - (kTaps - 1)) & delayMask;
  float interpolated = 0;
  detectPeaksScalar(detectorTable, detectorLeft.data() + base, detectorRight.data() + base, 1,
                    &interpolated);
  const std::size_t centre = (frame - kPeakDelay) & delayMask;
  const double samplePeak = std::max(std::abs(delayLeft[centre]), std::abs(delayRight[centre]));
  return settleGain(frame, std::max(samplePeak, static_cast<double>(interpolated)));
}

double Processor::State::settleGain(std::uint64_t frame, double peak) {
  const double held = std::max(peak, previousPeak);
  previousPeak = peak;
  const double required = held > ceilingFactor ? ceilingFactor / held : 1.0;

  // Sliding minimum over the last window + 1 frames; indices wrap without a division.
  const std::size_t capacity = windowQueue.size();
  const auto wrapped = [capacity](std::size_t index) {
    return index >= capacity ? index - capacity : index;
  };
  while (windowSize > 0 && windowQueue[wrapped(windowHead + windowSize - 1)].gain >= required) {
    --windowSize;
  }
  windowQueue[wrapped(windowHead + windowSize)] = {frame, required};
  ++windowSize;
  while (windowQueue[windowHead].frame + window < frame) {
    windowHead = wrapped(windowHead + 1);
    --windowSize;
  }
  const double minimum = windowQueue[windowHead].gain;

  // A box average of the minima turns the gain steps into ramps across the look-ahead.
  boxSum += minimum - box[boxPosition];
  box[boxPosition] = minimum;
  if (++boxPosition == box.size()) {
    boxPosition = 0;
    boxSum = 0;
    for (double value : box) boxSum += value;
  }
  const double average = boxSum / static_cast<double>(box.size());

  if (average < smoothedGain) {
    smoothedGain = average;
  } else {
    smoothedGain += (average - smoothedGain) * (1 - limiterReleaseCoefficient);
  }
  return smoothedGain;
}

Processor::Processor(double sampleRate) : state_(std::make_unique<State>(sampleRate)) {}

Processor::~Processor() = default;

void Processor::publish(const VorlanticBuiltInEffectsParameters& parameters) {
  State& s = *state_;
  s.slots[s.publisherSlot] = sanitized(parameters, s.sampleRate);
  s.publisherSlot = s.exchange.exchange(s.publisherSlot | kFreshBit) & kSlotMask;
}

void Processor::process(float* left, float* right, std::size_t frameCount) noexcept {
  if (left == nullptr || right == nullptr) return;
  State& s = *state_;
  s.takeFreshRecord();
  if (s.applied.limiter.isOn && !s.primed) s.primeLimiter();
  s.compressorReductionMaximum = 0;
  s.limiterReductionMaximum = 0;

  std::array<double, kSubBlockFrames> l;
  std::array<double, kSubBlockFrames> r;
  for (std::size_t offset = 0; offset < frameCount; offset += kSubBlockFrames) {
    const std::size_t frames = std::min(kSubBlockFrames, frameCount - offset);
    for (std::size_t i = 0; i < frames; ++i) {
      const double sl = left[offset + i];
      const double sr = right[offset + i];
      l[i] = std::isfinite(sl) ? sl : 0.0;
      r[i] = std::isfinite(sr) ? sr : 0.0;
    }
    s.processSubBlock(l.data(), r.data(), frames);
    for (std::size_t i = 0; i < frames; ++i) {
      left[offset + i] = static_cast<float>(l[i]);
      right[offset + i] = static_cast<float>(r[i]);
    }
  }

  s.compressorReading.store(static_cast<float>(s.compressorReductionMaximum),
                            std::memory_order_relaxed);
  s.limiterReading.store(static_cast<float>(s.limiterReductionMaximum), std::memory_order_relaxed);
}

void Processor::reset() { state_->settle(); }

void Processor::setSpectrumTapEnabled(bool enabled) {
  State& s = *state_;
  if (enabled && !s.tapEnabled.load()) s.tapStart.store(s.tapTotal.load());
  s.tapEnabled.store(enabled);
}

bool Processor::copySpectrumSamples(float* destination, std::size_t count) const {
  const State& s = *state_;
  if (destination == nullptr || count == 0 || count > maximumSpectrumCopyCount) return false;
  const std::uint64_t total = s.tapTotal.load(std::memory_order_acquire);
  if (total - s.tapStart.load() < count) return false;
  const std::uint64_t first = total - count;
  for (std::size_t i = 0; i < count; ++i) {
    destination[i] = s.tapRing[(first + i) & kSpectrumMask].load(std::memory_order_relaxed);
  }
  // Orders the copy before the second look at the writer, as a sequence lock would.
  std::atomic_thread_fence(std::memory_order_acquire);
  const std::uint64_t after = s.tapTotal.load(std::memory_order_relaxed);
  return after - total <= spectrumRingCapacity - count;
}

double Processor::sampleRate() const noexcept { return state_->sampleRate; }

std::size_t Processor::lookAheadFrameCount() const noexcept { return state_->lookAhead; }

std::size_t Processor::activeLatencyFrameCount() const noexcept {
  return state_->appliedLimiterOn.load(std::memory_order_relaxed) ? state_->lookAhead : 0;
}

float Processor::compressorGainReductionDecibels() const noexcept {
  return state_->compressorReading.load(std::memory_order_relaxed);
}

float Processor::limiterGainReductionDecibels() const noexcept {
  return state_->limiterReading.load(std::memory_order_relaxed);
}

}  // namespace vorlantic::audio::builtin
