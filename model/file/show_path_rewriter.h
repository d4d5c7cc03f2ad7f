#pragma once

// One rule for all paths of a show: relative to the show's folder in a show file,
// absolute in memory. Neither direction looks at the disk.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vorlantic {

struct Show;

namespace ShowPathRewriter {

// The show with every path, whatever its role, replaced by `transform` of it.
Show mapping(const Show& show, const std::function<std::string(const std::string&)>& transform);

// The show with the paths under `folder` made relative to it, for a show file written
// there; every other path is kept as it is.
Show relativising(const Show& show, const std::filesystem::path& folder);

// The show with its relative paths made absolute in `folder`, for a show file read
// from there; empty and absolute paths are kept.
Show resolving(const Show& show, const std::filesystem::path& folder);

// The rule of relativising for one path: the standardized path without the folder's
// part when it lies strictly inside the folder, else the path byte for byte.
std::string relativePath(std::string_view path, const std::filesystem::path& folder);

// The rule of resolving for one path: a relative path appended to the folder and
// standardized; empty and absolute paths unchanged.
std::string absolutePath(std::string_view path, const std::filesystem::path& folder);

}  // namespace ShowPathRewriter

}  // namespace vorlantic
