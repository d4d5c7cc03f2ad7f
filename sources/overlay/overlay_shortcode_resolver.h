#pragma once

// Which text parameters of an overlay hold time shortcodes, and their texts as they read
// now: the page is sent these in place of the stored texts.

#include <map>
#include <set>
#include <string>

#include "model/overlay/overlay_text_shortcodes.h"
#include "model/sources/overlay_parameter_value.h"
#include "sources/overlay/local_html_overlay_manifest.h"

namespace vorlantic {

struct OverlayShortcodeResolver {
  OverlayShortcodeResolver() = delete;

  // Declared text parameters (a choice never) whose text holds a valid shortcode.
  static std::set<std::string> shortcodeParameterIDs(
      const std::map<std::string, OverlayParameterValue>& in,
      const std::map<std::string, LocalHTMLOverlayParameterDefinition::Kind>& kinds);
  static std::map<std::string, std::string> resolvedTexts(
      const std::set<std::string>& of, const std::map<std::string, OverlayParameterValue>& in,
      const OverlayTextShortcodes::Context& context);
};

}  // namespace vorlantic
