#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorlantic {

// A histogram of durations in nanoseconds behind every timing report of the live
// engines: 10 µs buckets below 2 ms, 100 µs buckets up to 20 ms and one bucket above.
// Recording is a few additions, cheap enough for every audio block and every stage of
// every frame, and never allocates. Not thread-safe by itself: its owner locks.
class AudioWorkloadMeter {
 public:
  static constexpr std::size_t bucketCount = 381;

  AudioWorkloadMeter() = default;

  void record(std::uint64_t nanoseconds) noexcept;
  // The upper bound of the bucket in which the running count reaches ⌈p × count⌉; the
  // largest duration for the last bucket; 0 with no recordings. p is taken within 0…1,
  // NaN as 0.
  std::uint64_t percentileNanoseconds(double p) const noexcept;
  void reset() noexcept;

  const std::array<std::uint32_t, bucketCount>& buckets() const noexcept { return buckets_; }
  std::uint64_t count() const noexcept { return count_; }
  std::uint64_t totalNanoseconds() const noexcept { return totalNanoseconds_; }
  std::uint64_t maximumNanoseconds() const noexcept { return maximumNanoseconds_; }

  // The bucket a duration is counted in.
  static std::size_t bucketIndex(std::uint64_t nanoseconds) noexcept;

 private:
  std::array<std::uint32_t, bucketCount> buckets_{};
  std::uint64_t count_ = 0;
  std::uint64_t totalNanoseconds_ = 0;
  std::uint64_t maximumNanoseconds_ = 0;
};

}  // namespace vorlantic
