#include "audio/builtin/processor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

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

// Two doubles side by side; the compiler maps it onto vector registers where it has them.
typedef double Double2 __attribute__((vector_size(16)));

// The largest magnitude of the seven interpolated points of both channels' 24 newest
// frames; each phase adds its taps in order.
double interpolatedPeak(const InterpolationTable& table, const double* left, const double* right) {
  constexpr std::size_t pairs = kPaddedPhases / 2;
  Double2 sumLeft[pairs] = {};
  Double2 sumRight[pairs] = {};
  for (std::size_t i = 0; i < kTaps; ++i) {
    const Double2 l = {left[i], left[i]};
    const Double2 r = {right[i], right[i]};
    for (std::size_t k = 0; k < pairs; ++k) {
      const Double2 taps = {table[i][2 * k], table[i][2 * k + 1]};
      sumLeft[k] += taps * l;
      sumRight[k] += taps * r;
    }
  }
  double peak = 0;
  for (std::size_t k = 0; k < kPhases; ++k) {
    peak = std::max({peak, std::abs(sumLeft[k / 2][k % 2]), std::abs(sumRight[k / 2][k % 2])});
  }
  return peak;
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
  // Per section: left z1, z2, right z1, z2.
  std::array<std::array<double, 4>, 4> memory{};

  bool shapeDiffers() const {
    return currentType != targetType || (isFilter(currentType) && currentSlope != targetSlope);
  }
  void clearMemory() { memory = {}; }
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
  void filterBand(BandState& band, double target, double* left, double* right, std::size_t frames);
  void feedSpectrumTap(const double* left, const double* right, std::size_t frames);
  void runCompressor(double* left, double* right, std::size_t frames);
  void runLimiter(double* left, double* right, std::size_t frames);
  void resetDetector();
  void primeLimiter();
  double detect(std::uint64_t frame);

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
  std::uint64_t frameCounter = 0;
  const InterpolationTable interpolation;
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
      interpolation(makeInterpolationTable()),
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

  std::array<double, kSubBlockFrames> dryLeft;
  std::array<double, kSubBlockFrames> dryRight;
  std::copy_n(left, frames, dryLeft.begin());
  std::copy_n(right, frames, dryRight.begin());

  for (auto& band : bands) {
    updateBand(band);
    const double target = !band.shapeDiffers() && band.isOn ? 1 : 0;
    if (band.wet != 0 || target == 1) filterBand(band, target, left, right, frames);
  }

  const double target = on ? 1 : 0;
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

void Processor::State::filterBand(BandState& band, double target, double* left, double* right,
                                  std::size_t frames) {
  const int count = band.design.sectionCount;
  for (std::size_t i = 0; i < frames; ++i) {
    const double xl = left[i];
    const double xr = right[i];
    double yl = xl;
    double yr = xr;
    for (int s = 0; s < count; ++s) {
      const auto& c = band.design.sections[static_cast<std::size_t>(s)];
      auto& z = band.memory[static_cast<std::size_t>(s)];
      const double inL = yl;
      yl = c.b0 * inL + z[0];
      z[0] = c.b1 * inL - c.a1 * yl + z[1];
      z[1] = c.b2 * inL - c.a2 * yl;
      const double inR = yr;
      yr = c.b0 * inR + z[2];
      z[2] = c.b1 * inR - c.a1 * yr + z[3];
      z[3] = c.b2 * inR - c.a2 * yr;
    }
    band.wet = stepTowards(band.wet, target, rampStep10);
    left[i] = xl + band.wet * (yl - xl);
    right[i] = xr + band.wet * (yr - xr);
  }

  bool unstable = false;
  for (auto& section : band.memory) {
    for (double& value : section) {
      if (!std::isfinite(value)) unstable = true;
      if (std::abs(value) < 1e-25) value = 0;
    }
  }
  if (unstable) band.clearMemory();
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
  const double slope = 1 - 1 / p.ratio;
  const double target = p.isOn ? 1 : 0;
  for (std::size_t i = 0; i < frames; ++i) {
    if (!p.isOn && compressorWet == 0) {
      envelope = 0;
      currentMakeUp = 0;
      continue;
    }
    const double peak = std::max(std::abs(left[i]), std::abs(right[i]));
    const double over = 20 * std::log10(std::max(peak, 1e-12)) - p.thresholdDecibels;
    // 6 dB soft knee centred on the threshold.
    double reduction = 0;
    if (2 * over >= 6) {
      reduction = slope * over;
    } else if (2 * over > -6) {
      reduction = slope * (over + 3) * (over + 3) / 12;
    }
    const double c = reduction > envelope ? attackCoefficient : releaseCoefficient;
    envelope = c * envelope + (1 - c) * reduction;
    currentMakeUp = p.makeUpDecibels + (currentMakeUp - p.makeUpDecibels) * glide1;
    compressorWet = stepTowards(compressorWet, target, rampStep10);
    const double gain = 1 + compressorWet * (decibelsToGain(currentMakeUp - envelope) - 1);
    left[i] *= gain;
    right[i] *= gain;
    compressorReductionMaximum = std::max(compressorReductionMaximum, compressorWet * envelope);
  }
  if (!std::isfinite(envelope)) envelope = 0;
}

void Processor::State::runLimiter(double* left, double* right, std::size_t frames) {
  const auto& p = applied.limiter;
  const double targetInputGain = decibelsToGain(p.inputGainDecibels);
  const double target = p.isOn ? 1 : 0;
  for (std::size_t i = 0; i < frames; ++i) {
    currentInputGain = targetInputGain + (currentInputGain - targetInputGain) * glide1;
    // The delay lines always hold the recent past so that a limiter switched on can look
    // ahead at once.
    const std::uint64_t frame = frameCounter++;
    const std::size_t slot = frame & delayMask;
    delayLeft[slot] = delayLeft[slot + delayLength] = currentInputGain * left[i];
    delayRight[slot] = delayRight[slot + delayLength] = currentInputGain * right[i];
    if (!primed) continue;

    const double gain = detect(frame);
    const std::size_t delayed = (frame - lookAhead) & delayMask;
    limiterWet = stepTowards(limiterWet, target, rampStep2);
    const double limitedLeft = std::clamp(gain * delayLeft[delayed], -ceilingFactor, ceilingFactor);
    const double limitedRight =
        std::clamp(gain * delayRight[delayed], -ceilingFactor, ceilingFactor);
    left[i] += limiterWet * (limitedLeft - left[i]);
    right[i] += limiterWet * (limitedRight - right[i]);
    // Unity gain reduces nothing; skipping its logarithm changes no reading.
    if (gain < 1) {
      limiterReductionMaximum =
          std::max(limiterReductionMaximum, -20 * std::log10(std::max(gain, 1e-12)) * limiterWet);
    }
  }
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
  resetDetector();
  const std::uint64_t first = frameCounter >= lookAhead ? frameCounter - lookAhead : 0;
  for (std::uint64_t frame = first; frame < frameCounter; ++frame) detect(frame);
  primed = true;
}

double Processor::State::detect(std::uint64_t frame) {
  // Frames frame - 23 ... frame, contiguous thanks to the doubled storage.
  const std::size_t base = (frame - (kTaps - 1)) & delayMask;
  const double* historyLeft = delayLeft.data() + base;
  const double* historyRight = delayRight.data() + base;

  const std::size_t centre = kTaps - 1 - kPeakDelay;
  double peak = std::max(std::abs(historyLeft[centre]), std::abs(historyRight[centre]));
  peak = std::max(peak, interpolatedPeak(interpolation, historyLeft, historyRight));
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
