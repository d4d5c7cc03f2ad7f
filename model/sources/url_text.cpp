#include "model/sources/url_text.h"

#include <boost/url.hpp>

namespace vorlantic {

namespace {

namespace urls = boost::urls;

constexpr urls::grammar::lut_chars queryValueChars = urls::unreserved_chars + "@!$'()*,;:/";

}  // namespace

std::string percentEncodedQueryValue(std::string_view text) {
  return urls::encode(urls::string_view(text.data(), text.size()), queryValueChars);
}

std::string percentEncodedUnreserved(std::string_view text) {
  return urls::encode(urls::string_view(text.data(), text.size()), urls::unreserved_chars);
}

std::optional<std::string> urlScheme(std::string_view text) {
  const auto parsed = urls::parse_uri_reference(urls::string_view(text.data(), text.size()));
  if (!parsed || !parsed->has_scheme()) return std::nullopt;
  return std::string(parsed->scheme());
}

}  // namespace vorlantic
