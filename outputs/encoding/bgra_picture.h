#pragma once

// The pictures the program encoders take: a view of one BGRA 8-bit picture (rows top
// down, alpha premultiplied), which a pooled pixel buffer of the image pipeline hands
// over as it is, and the planar Y'CbCr pictures the encoders are fed.

#include <cstddef>
#include <cstdint>

namespace vorlantic {

struct BGRAPictureView {
  const std::uint8_t* data = nullptr;
  std::ptrdiff_t bytesPerRow = 0;
  int width = 0;
  int height = 0;
};

// Three planes of 8-bit samples; Cb and Cr at half width and half height (rounded up).
struct YUV420PlanesView {
  std::uint8_t* y = nullptr;
  std::ptrdiff_t yBytesPerRow = 0;
  std::uint8_t* cb = nullptr;
  std::ptrdiff_t cbBytesPerRow = 0;
  std::uint8_t* cr = nullptr;
  std::ptrdiff_t crBytesPerRow = 0;
};

// Three planes of 16-bit samples holding 10 bits; Cb and Cr at half width (rounded up).
struct YUV422P10PlanesView {
  std::uint16_t* y = nullptr;
  std::ptrdiff_t yBytesPerRow = 0;
  std::uint16_t* cb = nullptr;
  std::ptrdiff_t cbBytesPerRow = 0;
  std::uint16_t* cr = nullptr;
  std::ptrdiff_t crBytesPerRow = 0;
};

// BT.709 matrix, limited range (Y' 16…235, Cb and Cr 16…240); chroma is the mean of
// each 2×2 block (a last odd column or row repeats itself). Alpha is ignored: a
// premultiplied picture is encoded as it shows over black. Vectorised, allocation free.
void convertBGRAToYUV420(const BGRAPictureView& source,
                         const YUV420PlanesView& destination) noexcept;

// The same matrix in 10 bits (Y' 64…940, Cb and Cr 64…960), chroma the mean of each
// horizontal pair; for the intermediate codec.
void convertBGRAToYUV422P10(const BGRAPictureView& source,
                            const YUV422P10PlanesView& destination) noexcept;

}  // namespace vorlantic
