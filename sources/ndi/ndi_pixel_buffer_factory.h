#pragma once

// Turns NDI pictures into pixel buffers from a pool of its own, sized to the last
// picture. One owner thread.

#include <cstdint>
#include <memory>
#include <optional>

#include "video/hub/ndi_video_sample.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

class NDIPixelBufferFactory {
 public:
  static constexpr std::size_t allocationThreshold = 12;

  NDIPixelBufferFactory();
  ~NDIPixelBufferFactory();
  NDIPixelBufferFactory(const NDIPixelBufferFactory&) = delete;
  NDIPixelBufferFactory& operator=(const NDIPixelBufferFactory&) = delete;

  // Copies the sample row by row. Nothing for a size below 1, a stride shorter than
  // 4 bytes a pixel, data shorter than height × stride, a code other than BGRX or
  // BGRA, or no free buffer.
  std::optional<PixelBuffer> makePixelBuffer(const NDIVideoSample& sample);

 private:
  std::unique_ptr<PixelBufferPool> pool_;
};

}  // namespace vorlantic
