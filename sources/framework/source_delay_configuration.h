#pragma once

// Which input a delay line serves, how long it delays and the bounds it keeps.

#include <cstdint>
#include <string_view>

#include "model/media/media_timing.h"
#include "platform/media_host_clock.h"
#include "platform/uuid.h"

namespace vorlantic {

struct SourceDelayLimits {
  MediaDuration maximumDelay;
  std::int64_t maximumBufferedBytes = 0;

  bool operator==(const SourceDelayLimits&) const = default;
};

struct SourceDelayConfiguration {
  Uuid inputID;
  MediaDuration delay;
  SourceDelayLimits limits;

  // The descriptor with its presentation time moved by the delay. Throws
  // SourceDelayConfigurationError (another input's sample) or MediaTimingError.
  TimestampedMediaSampleDescriptor apply(const TimestampedMediaSampleDescriptor& to) const;

  // The configuration of a requested delay in milliseconds. Throws
  // SourceDelayConfigurationError or MediaTimingError.
  static SourceDelayConfiguration make(const Uuid& inputID, std::int64_t requestedMilliseconds,
                                       const SourceDelayLimits& limits);

  bool operator==(const SourceDelayConfiguration&) const = default;
};

// The numbers every delay line and delay preview is built with.
struct SourceDelayProofConfiguration {
  std::int64_t maximumDelayMilliseconds = 4000;
  std::int64_t maximumBufferedBytes = 2'684'354'560;  // 2.5 GiB
  std::int64_t pollIntervalMilliseconds = 5;
  std::uint64_t statisticsIntervalMilliseconds = 100;

  static const SourceDelayProofConfiguration& default_();

  // Throws SourceDelayProofConfigurationError, SourceDelayConfigurationError or
  // MediaTimingError, checked in that order.
  SourceDelayLimits makeLimits() const;

  bool operator==(const SourceDelayProofConfiguration&) const = default;
};

// The labels of the delay lines' queues, each followed by the input's UUID.
namespace SourceDelayQueueLabel {
inline constexpr std::string_view camera = "fi.quolbaxen.Vorlantic.operator.avf.delay.";
inline constexpr std::string_view audioDevice = "fi.quolbaxen.Vorlantic.operator.core-audio.delay.";
inline constexpr std::string_view blackmagic = "fi.quolbaxen.Vorlantic.operator.decklink.delay.";
inline constexpr std::string_view windowCapture = "fi.quolbaxen.Vorlantic.operator.window.delay.";
inline constexpr std::string_view ndi = "fi.quolbaxen.Vorlantic.operator.ndi.delay.";
inline constexpr std::string_view networkStream = "fi.quolbaxen.Vorlantic.operator.network.delay.";
inline constexpr std::string_view mediaFile = "fi.quolbaxen.Vorlantic.operator.media.delay.";
}  // namespace SourceDelayQueueLabel

}  // namespace vorlantic
