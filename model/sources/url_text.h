#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlantic {

// Percent-encoding of a value placed in a URL query: only the characters that a
// query may hold stay as they are, less "&", "=", "+", "?" and "#", so that the value
// can neither end its item nor start another one. Other bytes become "%XX".
std::string percentEncodedQueryValue(std::string_view text);

// Percent-encoding that keeps only letters, digits and "-._~": for a value placed in
// a path segment or a host, where any other character could change how the URL is
// split.
std::string percentEncodedUnreserved(std::string_view text);

// The scheme of a text that parses as a URL (absolute or relative, as RFC 3986
// reads it); absent when it does not parse or has no scheme.
std::optional<std::string> urlScheme(std::string_view text);

}  // namespace vorlantic
