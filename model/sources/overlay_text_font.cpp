#include "model/sources/overlay_text_font.h"

#include "model/text/text_trimming.h"

namespace vorlantic {

OverlayTextFont::OverlayTextFont(std::string family, std::optional<std::string> face)
    : family(std::move(family)) {
  if (face) {
    const std::string_view trimmed = trimmingSpacesAndTabs(*face);
    if (!trimmed.empty()) this->face = std::string(trimmed);
  }
}

// Without a face the font is stored as its family text alone.
OverlayTextFont Coding<OverlayTextFont>::decode(const Decoder& d) {
  if (d.isString()) return OverlayTextFont(d.stringValue(), std::nullopt);
  const auto c = d.keyed();
  return OverlayTextFont(c.require<std::string>("family"), c.optional<std::string>("face"));
}

void Coding<OverlayTextFont>::encode(Encoder& e, const OverlayTextFont& font) {
  if (!font.face) {
    e.setString(font.family);
    return;
  }
  auto c = e.keyed();
  c.put("family", font.family);
  c.put("face", font.face);
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::OverlayTextFont>::operator()(
    const vorlantic::OverlayTextFont& font) const noexcept {
  const std::size_t family = std::hash<std::string>{}(font.family);
  const std::size_t face = std::hash<std::optional<std::string>>{}(font.face);
  return family ^ (face + 0x9e3779b97f4a7c15ULL + (family << 6) + (family >> 2));
}
