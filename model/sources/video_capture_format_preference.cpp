#include "model/sources/video_capture_format_preference.h"

namespace vorlantic {

VideoCaptureFormatPreference Coding<VideoCaptureFormatPreference>::decode(const Decoder& d) {
  const auto c = d.keyed();
  VideoCaptureFormatPreference format;
  format.width = c.require<std::int64_t>("width");
  format.height = c.require<std::int64_t>("height");
  format.scanMode = c.require<InputVideoScanMode>("scanMode");
  format.frameRate = c.require<FrameRate>("frameRate");
  return format;
}

void Coding<VideoCaptureFormatPreference>::encode(Encoder& e,
                                                  const VideoCaptureFormatPreference& format) {
  auto c = e.keyed();
  c.put("width", format.width);
  c.put("height", format.height);
  c.put("scanMode", format.scanMode);
  c.put("frameRate", format.frameRate);
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::VideoCaptureFormatPreference>::operator()(
    const vorlantic::VideoCaptureFormatPreference& format) const noexcept {
  std::size_t seed = 0;
  const auto combine = [&seed](std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  combine(std::hash<std::int64_t>{}(format.width));
  combine(std::hash<std::int64_t>{}(format.height));
  combine(std::hash<vorlantic::InputVideoScanMode>{}(format.scanMode));
  combine(std::hash<vorlantic::FrameRate>{}(format.frameRate));
  return seed;
}
