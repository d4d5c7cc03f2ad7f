#pragma once

// The operator's fonts for an overlay's text parameters, as a style sheet that overrides
// the page's own fonts for each parameter's target elements, and the script that puts it
// into the page.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/sources/overlay_text_font.h"

namespace vorlantic {

struct OverlayFontRules {
  OverlayFontRules() = delete;

  // What the rules need of one declared parameter.
  struct Target {
    std::string id;
    bool isText = false;
    std::optional<std::string> fontTarget;
  };

  static std::string css(
      const std::map<std::string, OverlayTextFont>& fonts, const std::vector<Target>& definitions,
      const std::set<std::string>& installed,
      const std::function<std::set<std::string>(const std::string&)>& installedFaces);
  static std::string script(std::string_view css);
  // A CSS string in double quotes; control and format characters are dropped.
  static std::string quoted(std::string_view text);
  // A selector that cannot break out of its rule: not blank, no braces, semicolons,
  // less-than signs or comment starts.
  static bool isUsableFontTarget(std::string_view selector);
};

}  // namespace vorlantic
