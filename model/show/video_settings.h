#pragma once

// The video format of a show: canvas, frame rate, scan mode, colour space and how
// incoming pictures are conformed to it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "model/coding/coding.h"

namespace vorlantic {

enum class ScanMode { progressive };
enum class VideoColorSpace { rec709 };
// fit: one factor until the whole picture fits, centred; fill: one factor until the
// canvas is covered, centred and cut; stretch: each axis on its own.
enum class VideoPresentationMode { fit, fill, stretch };
// Frames are dropped or repeated, keeping latency low.
enum class FrameRateConversionMode { lowLatencyDropRepeat };
enum class DeinterlaceMode { motionAdaptive, bob };
enum class FieldOrderSelection { automatic, topFieldFirst, bottomFieldFirst };

template <>
struct EnumStrings<ScanMode> {
  static constexpr std::pair<ScanMode, std::string_view> values[] = {
      {ScanMode::progressive, "progressive"},
  };
};
template <>
struct EnumStrings<VideoColorSpace> {
  static constexpr std::pair<VideoColorSpace, std::string_view> values[] = {
      {VideoColorSpace::rec709, "rec709"},
  };
};
template <>
struct EnumStrings<VideoPresentationMode> {
  static constexpr std::pair<VideoPresentationMode, std::string_view> values[] = {
      {VideoPresentationMode::fit, "fit"},
      {VideoPresentationMode::fill, "fill"},
      {VideoPresentationMode::stretch, "stretch"},
  };
};
template <>
struct EnumStrings<FrameRateConversionMode> {
  static constexpr std::pair<FrameRateConversionMode, std::string_view> values[] = {
      {FrameRateConversionMode::lowLatencyDropRepeat, "lowLatencyDropRepeat"},
  };
};
template <>
struct EnumStrings<DeinterlaceMode> {
  static constexpr std::pair<DeinterlaceMode, std::string_view> values[] = {
      {DeinterlaceMode::motionAdaptive, "motionAdaptive"},
      {DeinterlaceMode::bob, "bob"},
  };
};
template <>
struct EnumStrings<FieldOrderSelection> {
  static constexpr std::pair<FieldOrderSelection, std::string_view> values[] = {
      {FieldOrderSelection::automatic, "automatic"},
      {FieldOrderSelection::topFieldFirst, "topFieldFirst"},
      {FieldOrderSelection::bottomFieldFirst, "bottomFieldFirst"},
  };
};

// numerator ÷ denominator frames per second, kept exactly as set: 100/2 is not 50/1.
struct FrameRate {
  std::int64_t numerator = 0;
  std::int64_t denominator = 0;

  bool operator==(const FrameRate&) const = default;
};

struct InputVideoConversionDefaults {
  VideoPresentationMode presentationMode = VideoPresentationMode::fit;
  FrameRateConversionMode frameRateMode = FrameRateConversionMode::lowLatencyDropRepeat;
  DeinterlaceMode deinterlaceMode = DeinterlaceMode::motionAdaptive;
  FieldOrderSelection fieldOrder = FieldOrderSelection::automatic;

  bool operator==(const InputVideoConversionDefaults&) const = default;
};

struct VideoSettings {
  std::int64_t width = 0;
  std::int64_t height = 0;
  FrameRate frameRate;
  ScanMode scanMode = ScanMode::progressive;
  VideoColorSpace colorSpace = VideoColorSpace::rec709;
  InputVideoConversionDefaults inputConversion;

  bool operator==(const VideoSettings&) const = default;
};

VORLANTIC_CODABLE(FrameRate);
VORLANTIC_CODABLE(InputVideoConversionDefaults);
VORLANTIC_CODABLE(VideoSettings);

// The colour space every picture-processing context works in. Picture values stay
// as encoded (no linearisation); the code points are those of ITU-T H.273.
struct VideoColorSpaceDescriptor {
  std::string_view name;
  // CIE 1931 xy chromaticities of the primaries and the white point.
  double redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
  // Luma weights of red, green and blue (they sum to 1).
  double lumaRed, lumaGreen, lumaBlue;
  int colourPrimaries;
  int transferCharacteristics;
  int matrixCoefficients;

  bool operator==(const VideoColorSpaceDescriptor&) const = default;
};

namespace VideoWorkingColorSpace {
// Made once on first use; renderers make their contexts only when it is present.
const std::optional<VideoColorSpaceDescriptor>& rec709();
}  // namespace VideoWorkingColorSpace

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::FrameRate> {
  std::size_t operator()(const vorlantic::FrameRate& rate) const noexcept {
    const std::size_t a = std::hash<std::int64_t>{}(rate.numerator);
    const std::size_t b = std::hash<std::int64_t>{}(rate.denominator);
    return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
  }
};
