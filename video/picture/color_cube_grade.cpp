#include "video/picture/color_cube_grade.h"

#include <algorithm>
#include <cmath>

namespace vorlantic {

ColorCubeGrade::ColorCubeGrade(ColorCubeData data, int dimension, Mode mode)
    : data_(std::move(data)), dimension_(dimension), mode_(mode) {
  requireColorCubeDimension(dimension);
}

namespace {

struct Corner {
  int index;
  float fraction;
};

inline Corner corner(float value, int last) {
  // Not-a-number counts as 0.
  const float at = std::clamp(value == value ? value : 0.0f, 0.0f, 1.0f) * float(last);
  const int index = std::min(static_cast<int>(at), last - 1);
  return {index, at - float(index)};
}

}  // namespace

void ColorCubeGrade::apply(float* pixels, std::size_t count) const noexcept {
  const float* cube = data_->data();
  const int n = dimension_;
  const int last = n - 1;
  const std::size_t strideG = std::size_t(n) * 4;
  const std::size_t strideB = std::size_t(n) * n * 4;
  for (std::size_t i = 0; i < count; ++i, pixels += 4) {
    const float alpha = pixels[3];
    float red = 0, green = 0, blue = 0;
    if (alpha > 0) {
      const float unpremultiply = 1.0f / alpha;
      blue = pixels[0] * unpremultiply;
      green = pixels[1] * unpremultiply;
      red = pixels[2] * unpremultiply;
    } else if (mode_ == Mode::colour) {
      continue;  // nothing there to colour
    }
    const Corner r = corner(red, last), g = corner(green, last), b = corner(blue, last);
    const float* base = cube + std::size_t(r.index) * 4 + g.index * strideG + b.index * strideB;
    float out[4];
    for (int c = 0; c < 4; ++c) {
      const float c000 = base[c], c100 = base[4 + c];
      const float c010 = base[strideG + c], c110 = base[strideG + 4 + c];
      const float c001 = base[strideB + c], c101 = base[strideB + 4 + c];
      const float c011 = base[strideB + strideG + c], c111 = base[strideB + strideG + 4 + c];
      const float x00 = c000 + r.fraction * (c100 - c000);
      const float x10 = c010 + r.fraction * (c110 - c010);
      const float x01 = c001 + r.fraction * (c101 - c001);
      const float x11 = c011 + r.fraction * (c111 - c011);
      const float y0 = x00 + g.fraction * (x10 - x00);
      const float y1 = x01 + g.fraction * (x11 - x01);
      out[c] = y0 + b.fraction * (y1 - y0);
    }
    if (mode_ == Mode::colour) {
      pixels[0] = out[2] * alpha;
      pixels[1] = out[1] * alpha;
      pixels[2] = out[0] * alpha;
    } else {
      // alpha is 0…255, the cube's entries 0…1.
      pixels[0] = out[2] * alpha;
      pixels[1] = out[1] * alpha;
      pixels[2] = out[0] * alpha;
      pixels[3] = out[3] * alpha;
    }
  }
}

}  // namespace vorlantic
