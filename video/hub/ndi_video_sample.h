#pragma once

// One NDI picture as received, carried unchanged to whoever converts it (the input
// recorder converts it on its own queue, not on the receiving thread).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/media/media_timing.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

struct NDIVideoSample {
  static constexpr std::uint32_t fourCCBGRA = 0x41524742;  // 'B','G','R','A' in memory order
  static constexpr std::uint32_t fourCCBGRX = 0x58524742;  // 'B','G','R','X'

  TimestampedMediaSampleDescriptor descriptor;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t fourCC = 0;
  std::int64_t frameRateNumerator = 0;
  std::int64_t frameRateDenominator = 0;
  std::int64_t frameFormat = 0;  // progressive, interleaved or a field
  std::int64_t lineStrideBytes = 0;
  std::int64_t ndiTimecode = 0;
  std::optional<std::int64_t> ndiTimestamp;
  std::shared_ptr<const std::vector<std::uint8_t>> data;
  std::optional<PixelBuffer> filteredPicture;

  bool operator==(const NDIVideoSample&) const = default;
};

}  // namespace vorlantic
