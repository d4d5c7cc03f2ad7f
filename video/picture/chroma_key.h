#pragma once

// The chroma key's colour mathematics: the alpha and de-spilled colour of one pixel,
// and the key's colour cube.

#include <span>

#include "model/picture/input_chroma_key.h"
#include "video/picture/color_cube.h"
#include "video/picture/color_rgb.h"

namespace vorlantic::ChromaKey {

// What keys a picture; whether the key is switched on is not part of it.
struct Parameters {
  InputColorTransform::RGB keyColour;
  double tolerance = 0;
  double softness = 0;
  double spill = 0;

  static Parameters of(const InputChromaKey& key);

  bool operator==(const Parameters&) const = default;
};

struct Keyed {
  InputColorTransform::RGB colour;
  double alpha = 1;

  bool operator==(const Keyed&) const = default;
};

// An encoded colour keyed: alpha 0 within the tolerance of the key colour, rising
// smoothly to 1 over the softness, with the key colour's spill taken out of what stays.
// A key colour too close to grey keys nothing and leaves the colour as it came.
Keyed evaluate(const InputColorTransform::RGB& colour, const Parameters& parameters);

// The key at every lattice point, premultiplied: (red·alpha, green·alpha, blue·alpha,
// alpha). A dimension below 2 stops the program.
ColorCubeData cubeData(const Parameters& parameters, int dimension);
// The same for the blue planes first ≤ b < end only, into a whole cube of the dimension.
void fillCubePlanes(const Parameters& parameters, int dimension, int firstBlue, int endBlue,
                    std::span<float> cube);

}  // namespace vorlantic::ChromaKey
