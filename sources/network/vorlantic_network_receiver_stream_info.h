#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorlantic {

// What an opened network stream carries, as its demuxer describes it.
struct VorlanticNetworkReceiverStreamInfo {
  std::optional<std::string> videoCodec;  // FFmpeg's codec name; absent without video
  std::int64_t width = 0;
  std::int64_t height = 0;
  double framesPerSecond = 0;  // 0 when the stream states none
  std::optional<std::string> audioCodec;
  std::int64_t audioSampleRate = 0;
  std::int64_t audioChannels = 0;

  bool operator==(const VorlanticNetworkReceiverStreamInfo&) const = default;
};

}  // namespace vorlantic
