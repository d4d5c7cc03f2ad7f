#pragma once

// A colour cube: n³ entries of four 32-bit floats (red, green, blue, alpha), the entry of
// lattice point (r, g, b) at r + n·g + n²·b, computed for the colour (r, g, b) / (n − 1).
// One immutable buffer that stages and caches share without copying.

#include <cstddef>
#include <memory>
#include <vector>

namespace vorlantic {

using ColorCubeData = std::shared_ptr<const std::vector<float>>;

// The number of floats of a cube of the dimension.
inline std::size_t colorCubeFloats(int dimension) {
  const auto n = static_cast<std::size_t>(dimension);
  return n * n * n * 4;
}

// Ends the program, in every build, when a cube smaller than 2 is asked for: a
// programming error that no caller can recover from.
void requireColorCubeDimension(int dimension);

}  // namespace vorlantic
