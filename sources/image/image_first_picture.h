#pragma once

#include <filesystem>
#include <optional>

#include "video/image/pixel_buffer.h"

namespace vorlantic {

// The first picture of an image file, upright (EXIF orientation applied), fitted within
// a longest side. The decoder is chosen by the file's first bytes, with no demuxer, so a
// name is never read as a pattern. None when the file is no image we decode.
std::optional<PixelBuffer> decodeFirstImage(const std::filesystem::path& file, int longestSide);

}  // namespace vorlantic
