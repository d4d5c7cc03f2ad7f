#include "sources/ndi/ndi_pixel_buffer_factory.h"

#include <cstring>

namespace vorlantic {

NDIPixelBufferFactory::NDIPixelBufferFactory() = default;
NDIPixelBufferFactory::~NDIPixelBufferFactory() = default;

std::optional<PixelBuffer> NDIPixelBufferFactory::makePixelBuffer(const NDIVideoSample& sample) {
  const std::int64_t width = sample.width;
  const std::int64_t height = sample.height;
  if (width <= 0 || height <= 0) return std::nullopt;
  if (sample.lineStrideBytes < width * 4) return std::nullopt;
  if (sample.fourCC != NDIVideoSample::fourCCBGRA && sample.fourCC != NDIVideoSample::fourCCBGRX)
    return std::nullopt;
  if (!sample.data ||
      static_cast<std::uint64_t>(sample.data->size()) <
          static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(sample.lineStrideBytes))
    return std::nullopt;
  if (!pool_ || pool_->width() != width || pool_->height() != height) {
    try {
      pool_ = std::make_unique<PixelBufferPool>(width, height, allocationThreshold);
    } catch (...) {
      pool_.reset();
      return std::nullopt;
    }
  }
  std::optional<PixelBuffer> buffer = pool_->makePixelBuffer();
  if (!buffer) return std::nullopt;
  const bool opaque = sample.fourCC == NDIVideoSample::fourCCBGRX;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* from =
        sample.data->data() + static_cast<std::size_t>(y * sample.lineStrideBytes);
    std::uint8_t* to = buffer->mutableRow(static_cast<int>(y));
    std::memcpy(to, from, rowBytes);
    // BGRX leaves its fourth byte undefined; our pictures carry alpha there.
    if (opaque)
      for (std::size_t x = 3; x < rowBytes; x += 4) to[x] = 0xFF;
  }
  buffer->setOpaque(opaque);
  return buffer;
}

}  // namespace vorlantic
