#pragma once

namespace vorlantic::InputColorTransform {

// A colour, a table's domain bound or a sampled colour: three 64-bit components.
struct RGB {
  double red = 0;
  double green = 0;
  double blue = 0;

  bool operator==(const RGB&) const = default;
};

}  // namespace vorlantic::InputColorTransform
