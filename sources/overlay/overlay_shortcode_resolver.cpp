#include "sources/overlay/overlay_shortcode_resolver.h"

namespace vorlantic {

std::set<std::string> OverlayShortcodeResolver::shortcodeParameterIDs(
    const std::map<std::string, OverlayParameterValue>& in,
    const std::map<std::string, LocalHTMLOverlayParameterDefinition::Kind>& kinds) {
  std::set<std::string> ids;
  for (const auto& [id, value] : in) {
    const auto kind = kinds.find(id);
    if (kind == kinds.end() || kind->second != LocalHTMLOverlayParameterDefinition::Kind::text)
      continue;
    const auto* text = std::get_if<OverlayParameterValue::Text>(&value.value);
    if (text == nullptr || !OverlayTextShortcodes::mayHoldShortcodes(text->value)) continue;
    if (!OverlayTextShortcodes::shortcodes(text->value).empty()) ids.insert(id);
  }
  return ids;
}

std::map<std::string, std::string> OverlayShortcodeResolver::resolvedTexts(
    const std::set<std::string>& of, const std::map<std::string, OverlayParameterValue>& in,
    const OverlayTextShortcodes::Context& context) {
  std::map<std::string, std::string> texts;
  for (const std::string& id : of) {
    const auto value = in.find(id);
    if (value == in.end()) continue;
    if (const auto* text = std::get_if<OverlayParameterValue::Text>(&value->second.value))
      texts.emplace(id, OverlayTextShortcodes::resolving(text->value, context));
  }
  return texts;
}

}  // namespace vorlantic
