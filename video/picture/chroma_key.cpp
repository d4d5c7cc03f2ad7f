#include "video/picture/chroma_key.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace vorlantic::ChromaKey {

namespace {

using InputColorTransform::RGB;

double luma(double red, double green, double blue) {
  return 0.2126 * red + 0.7152 * green + 0.0722 * blue;
}

// Held to 0…1, a non-finite value giving 0.
double finiteUnit(double x) { return std::isfinite(x) ? (x > 0 ? (x < 1 ? x : 1) : 0) : 0; }

}  // namespace

Parameters Parameters::of(const InputChromaKey& key) {
  return {{key.keyColour.red, key.keyColour.green, key.keyColour.blue},
          key.tolerance,
          key.softness,
          key.spill};
}

Keyed evaluate(const RGB& colour, const Parameters& p) {
  const RGB& key = p.keyColour;
  const double yk = luma(key.red, key.green, key.blue);
  const double nk = std::max(yk, 0.08);
  const double kb = (key.blue - yk) / 1.8556 / nk;
  const double kr = (key.red - yk) / 1.5748 / nk;
  const double g = std::sqrt(kb * kb + kr * kr);
  // Too close to grey to tell from the picture (not-a-number included).
  if (!(g >= 0.08)) return {colour, 1};

  const double y = luma(colour.red, colour.green, colour.blue);
  double cb = (colour.blue - y) / 1.8556;
  double cr = (colour.red - y) / 1.5748;
  const double n = std::max(y, 0.08);
  const double db = cb / n - kb;
  const double dr = cr / n - kr;
  const double distance = std::sqrt(db * db + dr * dr) / g;

  double alpha = 1;
  if (std::isfinite(distance)) {
    const double edge = p.tolerance + std::max(p.softness, 0.000001);
    const double a = (distance - p.tolerance) / (edge - p.tolerance);
    const double t = a > 0 ? (a < 1 ? a : 1) : 0;
    alpha = t * t * (3 - 2 * t);
  }

  if (p.spill > 0) {
    const double spill = std::min(p.spill, 1.0);
    const double u = cb * kb / g + cr * kr / g;
    if (u > 0) {
      cr -= (kr / g) * u * spill;
      cb -= (kb / g) * u * spill;
    }
  }

  const double red = y + cr * 1.5748;
  const double blue = y + cb * 1.8556;
  const double green = (y - 0.2126 * red - 0.0722 * blue) / 0.7152;
  return {{finiteUnit(red), finiteUnit(green), finiteUnit(blue)}, alpha};
}

void fillCubePlanes(const Parameters& parameters, int dimension, int firstBlue, int endBlue,
                    std::span<float> cube) {
  requireColorCubeDimension(dimension);
  if (firstBlue < 0 || firstBlue > endBlue || endBlue > dimension ||
      cube.size() != colorCubeFloats(dimension)) {
    std::fprintf(stderr,
                 "Blue planes %d to %d do not fit a colour cube of %zu floats and dimension %d.\n",
                 firstBlue, endBlue, cube.size(), dimension);
    std::abort();
  }
  const auto n = static_cast<std::size_t>(dimension);
  std::vector<double> lattice(n);
  for (std::size_t i = 0; i < n; ++i)
    lattice[i] = static_cast<double>(i) / static_cast<double>(n - 1);
  for (auto b = static_cast<std::size_t>(firstBlue); b < static_cast<std::size_t>(endBlue); ++b) {
    float* entry = cube.data() + 4 * n * n * b;
    for (std::size_t g = 0; g < n; ++g) {
      for (std::size_t r = 0; r < n; ++r, entry += 4) {
        const Keyed keyed = evaluate({lattice[r], lattice[g], lattice[b]}, parameters);
        entry[0] = static_cast<float>(keyed.colour.red * keyed.alpha);
        entry[1] = static_cast<float>(keyed.colour.green * keyed.alpha);
        entry[2] = static_cast<float>(keyed.colour.blue * keyed.alpha);
        entry[3] = static_cast<float>(keyed.alpha);
      }
    }
  }
}

ColorCubeData cubeData(const Parameters& parameters, int dimension) {
  requireColorCubeDimension(dimension);
  std::vector<float> cube(colorCubeFloats(dimension));
  fillCubePlanes(parameters, dimension, 0, dimension, cube);
  return std::make_shared<const std::vector<float>>(std::move(cube));
}

}  // namespace vorlantic::ChromaKey
