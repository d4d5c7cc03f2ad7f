#include "video/picture/color_cube_grade.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
  // Four channels of a lattice entry as one vector.
  typedef float Lanes __attribute__((vector_size(16)));
  const float* cube = data_->data();
  const int n = dimension_;
  const int last = n - 1;
  const std::size_t strideG = std::size_t(n) * 4;
  const std::size_t strideB = std::size_t(n) * n * 4;
  auto load = [](const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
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
    const Lanes x00 = load(base) + r.fraction * (load(base + 4) - load(base));
    const Lanes x10 =
        load(base + strideG) + r.fraction * (load(base + strideG + 4) - load(base + strideG));
    const float* high = base + strideB;
    const Lanes x01 = load(high) + r.fraction * (load(high + 4) - load(high));
    const Lanes x11 =
        load(high + strideG) + r.fraction * (load(high + strideG + 4) - load(high + strideG));
    const Lanes y0 = x00 + g.fraction * (x10 - x00);
    const Lanes y1 = x01 + g.fraction * (x11 - x01);
    // alpha is 0…255, the cube's entries 0…1.
    const Lanes out = (y0 + b.fraction * (y1 - y0)) * alpha;
    pixels[0] = out[2];
    pixels[1] = out[1];
    pixels[2] = out[0];
    if (mode_ == Mode::key) pixels[3] = out[3];
  }
}

}  // namespace vorlantic
