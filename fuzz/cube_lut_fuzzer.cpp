// The text of a .cube look file: parsed, and when it parses, every table sampled at its
// corners and in between. Every outcome but a crash is fine.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "video/picture/cube_lut.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vorlantic::CubeLUT;
  CubeLUT lut;
  try {
    lut = CubeLUT::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const CubeLUT::ReadError&) {
    return 0;
  }
  for (const double value : {-1.0, 0.0, 0.37, 1.0, 2.0}) {
    const vorlantic::InputColorTransform::RGB colour{value, 1.0 - value, value * 0.5};
    if (lut.oneDimensional) (void)CubeLUT::sample1D(*lut.oneDimensional, colour);
    if (lut.threeDimensional) (void)CubeLUT::sample3D(*lut.threeDimensional, colour);
  }
  (void)lut.bakeDimension();
  return 0;
}
