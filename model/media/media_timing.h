#pragma once

// The one media clock of a running show and the values stamped with it. Every span
// and point is in nanoseconds; the arithmetic is checked and never wraps or clamps.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "model/coding/enum_strings.h"
#include "platform/media_host_clock.h"
#include "platform/uuid.h"

namespace vorlantic {

struct MediaSampleTiming {
  MediaTimestamp presentationTime;
  MediaDuration duration;
  std::uint64_t sequenceNumber = 0;  // the producer's running number within its stream

  bool operator==(const MediaSampleTiming&) const = default;
};

enum class MediaStreamKind { video, audio };

template <>
struct EnumStrings<MediaStreamKind> {
  static constexpr std::pair<MediaStreamKind, std::string_view> values[] = {
      {MediaStreamKind::video, "video"},
      {MediaStreamKind::audio, "audio"},
  };
};

// Travels with a sample through its input's delay line, which moves the presentation
// time later and keeps the rest.
struct TimestampedMediaSampleDescriptor {
  Uuid sourceID;
  MediaStreamKind streamKind = MediaStreamKind::video;
  MediaSampleTiming timing;

  bool operator==(const TimestampedMediaSampleDescriptor&) const = default;
};

// A rational time as media frameworks carry it: value ÷ timescale seconds, with flags
// for validity, infinities and indefinite times.
struct MediaTime {
  static constexpr std::uint32_t valid = 1u << 0;
  static constexpr std::uint32_t hasBeenRounded = 1u << 1;
  static constexpr std::uint32_t positiveInfinity = 1u << 2;
  static constexpr std::uint32_t negativeInfinity = 1u << 3;
  static constexpr std::uint32_t indefinite = 1u << 4;

  std::int64_t value = 0;
  std::int32_t timescale = 0;
  std::uint32_t flags = 0;
  std::int64_t epoch = 0;

  bool isValid() const noexcept { return (flags & valid) != 0; }
  // NaN for invalid and indefinite times, ±infinity for the infinities.
  double seconds() const noexcept;

  bool operator==(const MediaTime&) const = default;
};

namespace MediaPlaybackDeadline {
// Zero for NaN, infinite, zero or negative seconds; at most one day.
std::uint64_t clampedNanoseconds(double forSeconds) noexcept;
// Absent for an invalid, zero-timescale or non-finite time, or one outside 64 bits.
std::optional<std::int64_t> nanoseconds(const MediaTime& time) noexcept;
// A deadline on the uptime clock `afterSeconds` (0 to one day) after `anchor`; absent
// for seconds out of range and for a deadline past the clock's 64-bit range.
std::optional<std::uint64_t> uptime(std::uint64_t anchor, double afterSeconds) noexcept;
}  // namespace MediaPlaybackDeadline

}  // namespace vorlantic
