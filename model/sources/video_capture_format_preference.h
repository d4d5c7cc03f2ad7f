#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "model/coding/coding.h"
#include "model/show/video_settings.h"

namespace vorlantic {

enum class InputVideoScanMode { progressive, interlaced };

template <>
struct EnumStrings<InputVideoScanMode> {
  static constexpr std::pair<InputVideoScanMode, std::string_view> values[] = {
      {InputVideoScanMode::progressive, "progressive"},
      {InputVideoScanMode::interlaced, "interlaced"},
  };
};

// One capture format of a camera, by size, scan mode and rate. For an interlaced format
// the rate is the field rate, twice the device's frame rate (50/1 is 50i).
struct VideoCaptureFormatPreference {
  std::int64_t width = 0;
  std::int64_t height = 0;
  InputVideoScanMode scanMode = InputVideoScanMode::progressive;
  FrameRate frameRate;

  bool operator==(const VideoCaptureFormatPreference&) const = default;
};

VORLANTIC_CODABLE(VideoCaptureFormatPreference);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::InputVideoScanMode> {
  std::size_t operator()(vorlantic::InputVideoScanMode mode) const noexcept {
    return std::hash<std::string_view>{}(vorlantic::toString(mode));
  }
};

template <>
struct std::hash<vorlantic::VideoCaptureFormatPreference> {
  std::size_t operator()(const vorlantic::VideoCaptureFormatPreference& format) const noexcept;
};
