#pragma once

#include <string_view>

namespace vorlantic {

// The two trimming rules of the show's texts, over UTF-8 text. Both look at whole
// Unicode scalars; a malformed byte sequence counts as text and stops the trimming.

// White space and line breaks: space, line and paragraph separators (Zs, Zl, Zp),
// U+0009 to U+000D and U+0085.
std::string_view trimmingWhitespaceAndNewlines(std::string_view text);

// Spaces and tabs only: space separators (Zs) and U+0009.
std::string_view trimmingSpacesAndTabs(std::string_view text);

}  // namespace vorlantic
