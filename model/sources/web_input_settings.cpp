#include "model/sources/web_input_settings.h"

#include <boost/url.hpp>

#include "model/text/text_trimming.h"

namespace vorlantic {

std::optional<std::string> WebInputSettings::url() const {
  const std::string_view text = trimmingWhitespaceAndNewlines(urlString);
  if (text.empty()) return std::nullopt;
  const auto parsed = boost::urls::parse_uri_reference(text);
  if (!parsed || !parsed->has_scheme()) return std::nullopt;
  return std::string(text);
}

WebInputSettings Coding<WebInputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  const WebInputSettings defaults;
  WebInputSettings s;
  s.urlString = c.require<std::string>("urlString");
  s.viewportWidth = c.read("viewportWidth", defaults.viewportWidth);
  s.viewportHeight = c.read("viewportHeight", defaults.viewportHeight);
  s.frameRate = c.read("frameRate", defaults.frameRate);
  s.hasTransparentBackground =
      c.read("hasTransparentBackground", defaults.hasTransparentBackground);
  return s;
}

void Coding<WebInputSettings>::encode(Encoder& e, const WebInputSettings& s) {
  auto c = e.keyed();
  c.put("urlString", s.urlString);
  c.put("viewportWidth", s.viewportWidth);
  c.put("viewportHeight", s.viewportHeight);
  c.put("frameRate", s.frameRate);
  c.put("hasTransparentBackground", s.hasTransparentBackground);
}

}  // namespace vorlantic
