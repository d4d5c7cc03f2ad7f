#include "video/picture/color_cube.h"

#include <cstdio>
#include <cstdlib>

namespace vorlantic {

void requireColorCubeDimension(int dimension) {
  if (dimension >= 2) return;
  std::fprintf(stderr, "A colour cube needs a dimension of at least 2, not %d.\n", dimension);
  std::abort();
}

}  // namespace vorlantic
