#include "platform/audio_workload_meter.h"

#include <algorithm>
#include <cmath>

namespace vorlantic {

std::size_t AudioWorkloadMeter::bucketIndex(std::uint64_t nanoseconds) noexcept {
  if (nanoseconds < 2'000'000) return static_cast<std::size_t>(nanoseconds / 10'000);
  if (nanoseconds < 20'000'000)
    return 200 + static_cast<std::size_t>((nanoseconds - 2'000'000) / 100'000);
  return bucketCount - 1;
}

void AudioWorkloadMeter::record(std::uint64_t nanoseconds) noexcept {
  ++count_;
  totalNanoseconds_ += nanoseconds;
  maximumNanoseconds_ = std::max(maximumNanoseconds_, nanoseconds);
  ++buckets_[bucketIndex(nanoseconds)];
}

std::uint64_t AudioWorkloadMeter::percentileNanoseconds(double p) const noexcept {
  if (count_ == 0) return 0;
  // Above 1 the target would lie past the count and never be reached; NaN would make
  // the conversion below undefined.
  const double fraction = std::isnan(p) ? 0.0 : std::clamp(p, 0.0, 1.0);
  const double wanted = std::ceil(fraction * static_cast<double>(count_));
  // Counts beyond 2^53 round up in double; the target is never more than the count.
  const std::uint64_t target =
      wanted >= static_cast<double>(count_) ? count_ : static_cast<std::uint64_t>(wanted);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < bucketCount; ++i) {
    sum += buckets_[i];
    if (sum >= target) {
      if (i < 200) return (i + 1) * 10'000;
      if (i < bucketCount - 1) return (i - 179) * 100'000;
      return maximumNanoseconds_;
    }
  }
  // Only bucket counters that wrapped past 2^32 leave the sum short of the count.
  return maximumNanoseconds_;
}

void AudioWorkloadMeter::reset() noexcept {
  buckets_.fill(0);
  count_ = 0;
  totalNanoseconds_ = 0;
  maximumNanoseconds_ = 0;
}

}  // namespace vorlantic
