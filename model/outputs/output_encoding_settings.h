#pragma once

// The encoding values shared by every encoded output: the stream and its destinations,
// the Program recording and the replay ring.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "model/coding/coding.h"

namespace vorlantic {

struct OutputVideoEncodingSettings {
  // Set together or not at all; both absent means the show's canvas size.
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::int64_t bitrateKilobitsPerSecond = 0;
  double keyframeIntervalSeconds = 2.0;

  // 500 to 60000 kbit/s, a key frame interval above 0 and at most 10 s, and either no
  // size or an even width and height of 128 to 8192 each.
  bool isValid() const;

  bool operator==(const OutputVideoEncodingSettings&) const = default;
};

struct OutputAudioEncodingSettings {
  std::int64_t bitrateKilobitsPerSecond = 0;

  bool operator==(const OutputAudioEncodingSettings&) const = default;
};

enum class StreamVideoCodecSetting { h264, hevc };

// How the landscape Program picture is shaped into a stream's frame.
enum class StreamPicture { landscape, portraitRotated, portraitFitted, portraitCropped };

template <>
struct EnumStrings<StreamVideoCodecSetting> {
  static constexpr std::pair<StreamVideoCodecSetting, std::string_view> values[] = {
      {StreamVideoCodecSetting::h264, "h264"},
      {StreamVideoCodecSetting::hevc, "hevc"},
  };
};

template <>
struct EnumStrings<StreamPicture> {
  static constexpr std::pair<StreamPicture, std::string_view> values[] = {
      {StreamPicture::landscape, "landscape"},
      {StreamPicture::portraitRotated, "portraitRotated"},
      {StreamPicture::portraitFitted, "portraitFitted"},
      {StreamPicture::portraitCropped, "portraitCropped"},
  };
};

inline constexpr std::array<StreamVideoCodecSetting, 2> allStreamVideoCodecSettings = {
    StreamVideoCodecSetting::h264, StreamVideoCodecSetting::hevc};

inline constexpr std::array<StreamPicture, 4> allStreamPictures = {
    StreamPicture::landscape, StreamPicture::portraitRotated, StreamPicture::portraitFitted,
    StreamPicture::portraitCropped};

VORLANTIC_CODABLE(OutputVideoEncodingSettings);
VORLANTIC_CODABLE(OutputAudioEncodingSettings);

}  // namespace vorlantic
