#pragma once

#include <cstdint>
#include <optional>

#include "model/audio/audio_resampling_quality.h"
#include "model/coding/coding.h"

namespace vorlantic {

// The rate every mix, device output and processed source of the show runs at.
struct AudioSampleRate {
  std::int64_t hertz = 0;

  // Frames that cover `milliseconds` at this rate, rounded up: the playout frame count and
  // the compensated latency limit in frames. Absent when the count does not fit in 64 bits,
  // so that callers fail instead of working with a wrapped size.
  std::optional<std::int64_t> framesRoundedUp(std::int64_t milliseconds) const;

  bool operator==(const AudioSampleRate&) const = default;
};

// How much sound the output devices keep queued ahead of playback.
struct AudioPlayoutBufferDuration {
  // The longest a show may ask for: the mix timeline holds about four times the buffer
  // (about 400 bytes a frame), 90 MB at 48 kHz and 740 MB at 384 kHz.
  static constexpr std::int64_t maximumMilliseconds = 5000;
  std::int64_t milliseconds = 0;
  bool operator==(const AudioPlayoutBufferDuration&) const = default;
};

// The I/O buffer size asked of each output device; absent asks for none.
struct AudioHardwareBufferSettings {
  std::optional<std::int64_t> requestedFrameCount;
  bool operator==(const AudioHardwareBufferSettings&) const = default;
};

// The largest block handed to a VST3 effect in one call, and the largest total effect
// latency the engine compensates.
struct VST3HostingSettings {
  std::int64_t maximumBlockFrameCount = 0;
  std::int64_t maximumCompensatedLatencyMilliseconds = 0;
  bool operator==(const VST3HostingSettings&) const = default;
};

VORLANTIC_CODABLE(AudioSampleRate);
VORLANTIC_CODABLE(AudioPlayoutBufferDuration);
VORLANTIC_CODABLE(AudioHardwareBufferSettings);
VORLANTIC_CODABLE(VST3HostingSettings);

}  // namespace vorlantic
