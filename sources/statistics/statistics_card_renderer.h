#pragma once

// One statistics card: stream destinations, system load, recordings, disk space and the
// bus meters, each in its panel, drawn with cairo and Pango into BGRA memory. No state:
// equal arguments give equal pictures.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/meters/input_audio_activity_level.h"
#include "model/sources/statistics_input_settings.h"
#include "model/statistics/statistics_snapshot.h"

namespace vorlantic {

struct StatisticsCardRenderer {
  StatisticsCardRenderer() = delete;

  struct Meter {
    std::string label;
    audio::InputAudioActivityLevel level;
    bool operator==(const Meter&) const = default;
  };

  // Draws the whole card, opaque, into `pixels` (premultiplied BGRA rows `stride` bytes
  // apart) in sRGB; with `toBT709` every pixel then goes through the sRGB to BT.709 table,
  // as stills on Program do. False when cairo cannot draw into the memory.
  static bool draw(std::uint8_t* pixels, int width, int height, std::size_t stride,
                   const StatisticsInputSettings& settings, const StatisticsSnapshot& snapshot,
                   const std::vector<Meter>& meters, bool toBT709 = true);

  // "01:02:05": hours not wrapped at 24, negative as 0.
  static std::string elapsed(double seconds);
  // "1,234,567".
  static std::string grouped(std::int64_t value);
  // "0 MB", "1.5 GB", "25 GB", "2.5 TB".
  static std::string bytes(std::int64_t count);
};

}  // namespace vorlantic
