#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace vorlantic {
class PixelBuffer;
}

namespace vorlantic::tools {

// The picture as an RGBA PNG through FFmpeg's encoder, alpha unpremultiplied.
bool writePNG(const PixelBuffer& picture, const std::filesystem::path& file);

std::string_view mediaCommandUsage();
int mediaCommand(const std::vector<std::string_view>& args);

}  // namespace vorlantic::tools
