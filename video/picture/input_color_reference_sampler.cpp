#include "video/picture/input_color_reference_sampler.h"

#include <algorithm>
#include <cmath>

namespace vorlantic {

std::optional<SourcePixel> InputColorSampleLocator::sourcePixel(double x, double y) const {
  if (!(pictureWidth > 0) || !(pictureHeight > 0) || !(viewWidth > 0) || !(viewHeight > 0))
    return std::nullopt;
  const double scale = std::min(viewHeight / pictureHeight, viewWidth / pictureWidth);
  const double width = pictureWidth * scale, height = pictureHeight * scale;
  const double left = (viewWidth - width) / 2, top = (viewHeight - height) / 2;
  if (!(width > 0) || !(height > 0)) return std::nullopt;
  // Minimum edges inside, maximum edges outside.
  if (!(x >= left && x < left + width && y >= top && y < top + height)) return std::nullopt;
  const auto column = static_cast<long long>(std::trunc((x - left) / width * pictureWidth));
  const auto row = static_cast<long long>(std::trunc((y - top) / height * pictureHeight));
  return SourcePixel{static_cast<int>(std::clamp<long long>(column, 0, pictureWidth - 1)),
                     static_cast<int>(std::clamp<long long>(row, 0, pictureHeight - 1))};
}

std::optional<InputColorReferenceSampler::Average> InputColorReferenceSampler::average(
    const LiveVideoFrameSurface& surface, SourcePixel pixel) const {
  const std::uint8_t* base = nullptr;
  std::size_t bytesPerRow = 0;
  int width = 0, height = 0;
  bool bgra = true;
  if (const StillImage* still = surface.still()) {
    base = still->pixels.data();
    bytesPerRow = still->bytesPerRow;
    width = still->width;
    height = still->height;
    bgra = false;
  } else if (const PixelBuffer* buffer = surface.buffer(); buffer && *buffer) {
    base = buffer->data();
    bytesPerRow = buffer->bytesPerRow();
    width = buffer->width();
    height = buffer->height();
  }
  if (!base || width < 1 || height < 1) return std::nullopt;
  const long long left = std::max<long long>(0, static_cast<long long>(pixel.x) - 2);
  const long long right = std::min<long long>(width, static_cast<long long>(pixel.x) + 3);
  const long long top = std::max<long long>(0, static_cast<long long>(pixel.y) - 2);
  const long long bottom = std::min<long long>(height, static_cast<long long>(pixel.y) + 3);
  if (right <= left || bottom <= top) return std::nullopt;
  double sums[4] = {0, 0, 0, 0};
  for (long long y = top; y < bottom; ++y) {
    const std::uint8_t* row = base + std::size_t(y) * bytesPerRow;
    for (long long x = left; x < right; ++x)
      for (int c = 0; c < 4; ++c) sums[c] += row[std::size_t(x) * 4 + std::size_t(c)];
  }
  const double scale = 1.0 / (double((right - left) * (bottom - top)) * 255);
  const double red = (bgra ? sums[2] : sums[0]) * scale;
  const double blue = (bgra ? sums[0] : sums[2]) * scale;
  return Average{{red, sums[1] * scale, blue}, sums[3] * scale};
}

namespace InputColorReferenceQuality {

Result classify(const InputColorTransform::RGB& colour, double alpha) {
  const double channels[] = {colour.red, colour.green, colour.blue};
  if (!std::isfinite(alpha) || std::any_of(std::begin(channels), std::end(channels),
                                           [](double v) { return !std::isfinite(v); }))
    return Unreadable{};
  if (alpha < 0.99) return Transparent{};
  if (std::any_of(std::begin(channels), std::end(channels), [](double v) { return v >= 0.96; }))
    return Clipped{};
  if (std::any_of(std::begin(channels), std::end(channels), [](double v) { return v <= 0.08; }))
    return TooDark{};
  return Usable{colour};
}

}  // namespace InputColorReferenceQuality
}  // namespace vorlantic
