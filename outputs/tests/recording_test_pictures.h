#pragma once

// The pictures the recorder tests feed: a shade with a horizontal and a vertical ramp, so
// that each picture and each row differ.

#include <cstdint>

#include "video/image/pixel_buffer.h"

namespace vorlantic::testsupport {

inline PixelBuffer shadedPicture(int width, int height, std::uint8_t shade) {
  PixelBuffer buffer = *PixelBuffer::make(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = buffer.mutableRow(y);
    for (int x = 0; x < width; ++x) {
      row[x * 4] = static_cast<std::uint8_t>(shade + x);
      row[x * 4 + 1] = shade;
      row[x * 4 + 2] = static_cast<std::uint8_t>(y);
      row[x * 4 + 3] = 255;
    }
  }
  buffer.publish();
  return buffer;
}

}  // namespace vorlantic::testsupport
