#pragma once

// The text of a feed's bytes: UTF-8 when they are UTF-8, UTF-16 only when a byte order
// mark starts them, and otherwise Latin-1, which takes every byte.

#include <optional>
#include <string>
#include <string_view>

namespace vorlantic::DataTextDecoding {

// UTF-8 text of the bytes, a leading byte order mark kept as U+FEFF when UTF-8 and dropped
// when UTF-16.
std::string decodeText(std::string_view bytes);

// UTF-16 or UTF-32 that starts with its byte order mark, as UTF-8; none for anything else
// (including a malformed sequence in such text).
std::optional<std::string> wideToUTF8(std::string_view bytes);

}  // namespace vorlantic::DataTextDecoding
