#pragma once

// A colour cube applied to a picture by trilinear interpolation on encoded values: the
// grade of a graded image node and of the grading stage's own float passes.

#include "video/image/image.h"
#include "video/picture/color_cube.h"

namespace vorlantic {

class ColorCubeGrade final : public ImageGrade {
 public:
  enum class Mode {
    // The colour, unpremultiplied, looked up and premultiplied again; alpha kept.
    colour,
    // The cube holds premultiplied keyed entries: the entry of the unpremultiplied colour,
    // times the source's alpha.
    key,
  };

  ColorCubeGrade(ColorCubeData data, int dimension, Mode mode);

  void apply(float* pixels, std::size_t count) const noexcept override;

  int dimension() const { return dimension_; }
  const ColorCubeData& data() const { return data_; }

 private:
  ColorCubeData data_;
  int dimension_;
  Mode mode_;
};

}  // namespace vorlantic
