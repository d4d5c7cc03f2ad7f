#include "audio/engine/live/device_clock_drift_compensator.h"

#include <algorithm>
#include <cmath>

#include "audio/engine/live/wide_integer.h"

namespace vorlantic {

namespace {

using wide::Wide;

// (T div 10⁹) × R + ((T mod 10⁹) × R) div 10⁹; none when it overflows.
std::optional<std::int64_t> framePosition(std::int64_t nanoseconds, std::int64_t rate) {
  const Wide value = Wide{nanoseconds / 1'000'000'000} * rate +
                     Wide{nanoseconds % 1'000'000'000} * rate / 1'000'000'000;
  if (!wide::fitsInt64(value)) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace

DeviceClockDriftCompensator::DeviceClockDriftCompensator(std::int64_t outputSampleRate,
                                                         std::int64_t maximumInputFrameCount,
                                                         double maximumCorrectionRatio)
    : outputSampleRate_(std::max<std::int64_t>(1, outputSampleRate)),
      maximumInputFrameCount_(maximumInputFrameCount),
      maximumCorrectionRatio_(maximumCorrectionRatio) {
  const auto capacity = static_cast<std::size_t>(std::max<std::int64_t>(
      maximumOutputFrameCount, 2 * std::max<std::int64_t>(0, maximumInputFrameCount)));
  for (auto& buffer : buffers_) {
    buffer = std::make_shared<OutputBuffer>();
    buffer->left.assign(capacity, 0.0f);
    buffer->right.assign(capacity, 0.0f);
  }
}

std::int64_t DeviceClockDriftCompensator::durationNanoseconds(
    std::int64_t frameCount) const noexcept {
  const std::int64_t rate = outputSampleRate_;
  return (frameCount / rate) * 1'000'000'000 + ((frameCount % rate) * 1'000'000'000) / rate;
}

void DeviceClockDriftCompensator::resample(std::span<const float> samples, float next,
                                           std::span<float> output) noexcept {
  const std::size_t n = samples.size();
  const std::size_t m = output.size();
  if (m == 0 || n == 0) return;
  if (m == n) {
    std::copy(samples.begin(), samples.end(), output.begin());
    return;
  }
  const double step = static_cast<double>(n) / static_cast<double>(m);
  for (std::size_t i = 0; i < m; ++i) {
    const double p = step * static_cast<double>(i);
    const std::size_t b = std::min(n - 1, static_cast<std::size_t>(p));
    const float s0 = samples[b];
    const float s1 = b + 1 < n ? samples[b + 1] : next;
    output[i] = s0 + (s1 - s0) * static_cast<float>(p - static_cast<double>(b));
  }
}

void DeviceClockDriftCompensator::releaseAnswer(const DeviceAudioSample& answer) noexcept {
  if (answer.busyUntilRead != nullptr)
    answer.busyUntilRead->store(false, std::memory_order_release);
}

std::optional<DeviceAudioSample> DeviceClockDriftCompensator::process(
    const DeviceAudioSample& sample, MediaTimestamp presentationTime) {
  std::shared_ptr<const void> retired;
  return process(sample, presentationTime, retired);
}

std::optional<DeviceAudioSample> DeviceClockDriftCompensator::process(
    const DeviceAudioSample& sample, MediaTimestamp presentationTime,
    std::shared_ptr<const void>& retired) {
  const auto frames = static_cast<std::int64_t>(sample.left.size());
  if (frames < 1 || frames > maximumInputFrameCount_ || sample.right.size() != sample.left.size() ||
      sample.sampleRate <= 0) {
    if (pending_) retired = std::move(pending_->sample.storage);
    pending_.reset();
    return std::nullopt;
  }
  if (!pending_) {
    pending_ = PendingBlock{sample, presentationTime};
    return std::nullopt;
  }
  PendingBlock previous = std::move(*pending_);
  pending_ = PendingBlock{sample, presentationTime};
  // The previous block's storage leaves with the caller, whatever the answer.
  struct Retire {
    PendingBlock& block;
    std::shared_ptr<const void>& into;
    ~Retire() { into = std::move(block.sample.storage); }
  } retire{previous, retired};

  if (previous.sample.descriptor.sourceID != sample.descriptor.sourceID) return std::nullopt;
  const std::int64_t rate = outputSampleRate_;
  const auto start = framePosition(previous.presentationTime.nanoseconds(), rate);
  const auto end = framePosition(presentationTime.nanoseconds(), rate);
  if (!start || !end || *end <= *start) return std::nullopt;
  const std::int64_t available = *end - *start;
  const auto previousFrames = static_cast<std::int64_t>(previous.sample.left.size());
  const double nominal = static_cast<double>(rate) * static_cast<double>(previousFrames) /
                         static_cast<double>(previous.sample.sampleRate);
  const double tolerance = std::max(2.0, std::ceil(nominal * maximumCorrectionRatio_));
  if (available > 2 * maximumInputFrameCount_ ||
      std::abs(static_cast<double>(available) - nominal) > tolerance)
    return std::nullopt;

  DeviceAudioSample answer = previous.sample;
  answer.descriptor.timing.presentationTime = previous.presentationTime;
  answer.descriptor.timing.duration = MediaDuration(durationNanoseconds(available));
  answer.sampleRate = rate;
  if (available != previousFrames) {
    // Into the next free buffer pair; both still being read means the lane is behind.
    OutputBuffer* buffer = nullptr;
    for (std::size_t tried = 0; tried < buffers_.size() && buffer == nullptr; ++tried) {
      OutputBuffer& candidate = *buffers_[nextBuffer_];
      nextBuffer_ = (nextBuffer_ + 1) % buffers_.size();
      if (!candidate.isBusy.load(std::memory_order_acquire)) buffer = &candidate;
    }
    if (buffer == nullptr || static_cast<std::size_t>(available) > buffer->left.size())
      return std::nullopt;
    const auto count = static_cast<std::size_t>(available);
    resample(previous.sample.left, sample.left.front(), std::span(buffer->left.data(), count));
    resample(previous.sample.right, sample.right.front(), std::span(buffer->right.data(), count));
    buffer->isBusy.store(true, std::memory_order_release);
    answer.left = std::span<const float>(buffer->left.data(), count);
    answer.right = std::span<const float>(buffer->right.data(), count);
    answer.busyUntilRead = &buffer->isBusy;
    for (const auto& owned : buffers_)
      if (owned.get() == buffer) answer.storage = owned;
  }
  return answer;
}

}  // namespace vorlantic
