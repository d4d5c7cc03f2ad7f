#include "model/overlay/overlay_font_rules.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "model/text/text_trimming.h"

namespace vorlantic {

bool OverlayFontRules::isUsableFontTarget(std::string_view selector) {
  const std::string_view trimmed = trimmingWhitespaceAndNewlines(selector);
  if (trimmed.empty()) return false;
  if (trimmed.find_first_of("{};<") != std::string_view::npos) return false;
  return trimmed.find("/*") == std::string_view::npos;
}

std::string OverlayFontRules::quoted(std::string_view text) {
  std::string result = "\"";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 scalar = 0;
    U8_NEXT(bytes, i, length, scalar);
    if (scalar >= 0) {
      const std::int8_t category = u_charType(scalar);
      if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR) continue;
      if (scalar == '\\' || scalar == '"') result += '\\';
    }
    // A malformed byte is kept as it stands; the page's decoder replaces it.
    result.append(
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  result += '"';
  return result;
}

std::string OverlayFontRules::css(
    const std::map<std::string, OverlayTextFont>& fonts, const std::vector<Target>& definitions,
    const std::set<std::string>& installed,
    const std::function<std::set<std::string>(const std::string&)>& installedFaces) {
  std::vector<const Target*> sorted;
  for (const Target& definition : definitions) sorted.push_back(&definition);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Target* a, const Target* b) { return a->id < b->id; });
  std::vector<std::string> rules;
  for (std::size_t position = 0; position < sorted.size(); ++position) {
    const Target& definition = *sorted[position];
    if (!definition.isText || !definition.fontTarget || !isUsableFontTarget(*definition.fontTarget))
      continue;
    const auto font = fonts.find(definition.id);
    if (font == fonts.end() || trimmingSpacesAndTabs(font->second.family).empty() ||
        !installed.contains(font->second.family))
      continue;
    const std::string target(trimmingWhitespaceAndNewlines(*definition.fontTarget));
    const std::string selector = ":is(" + target + "), :is(" + target + ") *";
    const std::string family = quoted(font->second.family);
    const auto& face = font->second.face;
    if (face && installedFaces && installedFaces(font->second.family).contains(*face)) {
      const std::string faceFamily = quoted("Vorlantic face " + std::to_string(position));
      rules.push_back("@font-face { font-family: " + faceFamily + "; src: local(" + quoted(*face) +
                      "); }");
      rules.push_back(selector + " { font-family: " + faceFamily + ", " + family +
                      ", sans-serif !important; font-weight: normal !important; font-style: "
                      "normal !important; font-stretch: normal !important; font-synthesis: "
                      "none !important; }");
    } else {
      rules.push_back(selector + " { font-family: " + family + ", sans-serif !important; }");
    }
  }
  std::string sheet;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) sheet += '\n';
    sheet += rules[i];
  }
  return sheet;
}

std::string OverlayFontRules::script(std::string_view css) {
  std::string literal;
  try {
    literal = nlohmann::json(std::string(css)).dump();
  } catch (const nlohmann::json::exception&) {
    literal = "\"\"";
  }
  return "(function (css) {\n"
         "  var style = document.getElementById(\"vorlantic-fonts\");\n"
         "  if (css === \"\") {\n"
         "    if (style) { style.remove(); }\n"
         "    return;\n"
         "  }\n"
         "  if (!style) {\n"
         "    style = document.createElement(\"style\");\n"
         "    style.id = \"vorlantic-fonts\";\n"
         "    (document.head || document.documentElement).appendChild(style);\n"
         "  }\n"
         "  if (style.textContent !== css) { style.textContent = css; }\n"
         "})(" +
         literal + ");";
}

}  // namespace vorlantic
