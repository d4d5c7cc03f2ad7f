#pragma once

// The still decoder of picture files: the format by the file's first bytes (never by a
// demuxer, so a name is never read as a pattern), the stored size from the header, and
// the first picture decoded upright (EXIF orientation applied, as FFmpeg reports it).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "video/image/pixel_buffer.h"

namespace vorlantic {

enum class ImageFileFormat { jpeg, png, gif, webp, bmp, tiff };

// The largest side decoded, the media reader's bound: a header that declares more makes
// the file unusable before anything is allocated for it.
inline constexpr int maximumImageSide = 16384;

// None when the bytes start no format we decode.
std::optional<ImageFileFormat> imageFileFormat(std::string_view firstBytes);

// Opens the file and reads its first bytes only: whether it starts a format we decode.
bool hasDecodableImageHeader(const char* file);
inline bool hasDecodableImageHeader(const std::filesystem::path& file) {
  return hasDecodableImageHeader(file.c_str());
}

// A whole picture file in memory, zero-padded as FFmpeg's readers need.
struct ImageFileBytes {
  std::vector<std::uint8_t> storage;
  std::size_t size = 0;

  const std::uint8_t* data() const { return storage.data(); }
  std::string_view view() const { return {reinterpret_cast<const char*>(storage.data()), size}; }
  // None for a file that is not regular, empty, above 512 MiB or unreadable.
  static std::optional<ImageFileBytes> read(const std::filesystem::path& file);
};

struct ImageFileHeader {
  ImageFileFormat format = ImageFileFormat::png;
  int storedWidth = 0;
  int storedHeight = 0;
  bool swapsSides = false;  // an EXIF orientation of a quarter turn
  bool isAnimatedWebP = false;

  bool operator==(const ImageFileHeader&) const = default;
  int uprightWidth() const { return swapsSides ? storedHeight : storedWidth; }
  int uprightHeight() const { return swapsSides ? storedWidth : storedHeight; }
};

// The header of a decodable file whose sides are positive and within the bound.
std::optional<ImageFileHeader> readImageFileHeader(std::string_view bytes);

// The first picture of the bytes, upright, fitted within a longest side (0: full size).
// None when it cannot be decoded.
std::optional<PixelBuffer> decodeFirstImage(const ImageFileBytes& bytes,
                                            const ImageFileHeader& header, int longestSide);

// The same from a file. None when the file is no image we decode.
std::optional<PixelBuffer> decodeFirstImage(const std::filesystem::path& file, int longestSide);

// A buffer fitted within a longest side by the video scaler; the buffer itself when it
// already fits.
std::optional<PixelBuffer> fittedWithin(const PixelBuffer& picture, int longestSide);
// A buffer scaled to a longest side, up or down.
std::optional<PixelBuffer> fittedTo(const PixelBuffer& picture, int longestSide);

}  // namespace vorlantic
