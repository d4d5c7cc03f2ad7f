#pragma once

#include <string>
#include <string_view>

namespace vorlantic {

// A file path in standard form, worked out from the text alone: the disk and the working
// directory are never consulted. Repeated "/" are joined and a trailing one dropped, "."
// components are removed, and ".." removes the component before it ("/.." is "/"). A
// relative path stays relative and keeps its leading ".." components, since what lies
// above it is unknown; "." is what is left of a relative path that cancels out.
std::string standardizedPath(std::string_view path);

// A stored file path as the duplicate-file rules compare it: trimmed of white space and
// line breaks, then standardized.
std::string standardizedFilePath(std::string_view storedPath);

// A key that is equal for two standardized paths exactly when they name one file:
// canonically equivalent Unicode (a precomposed "é" or "e" with a combining accent) is
// one name. Bytes that are not UTF-8 are their own key.
std::string pathIdentityKey(std::string_view standardized);

// Whether two standardized paths name one file, by their identity keys.
bool isSamePath(std::string_view a, std::string_view b);

}  // namespace vorlantic
