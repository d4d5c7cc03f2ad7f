#pragma once

// The font families and faces fontconfig knows, asked once per run: fonts installed while
// the program runs are seen after it is started again.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vorlantic {

struct OverlayFontFace {
  std::string postScriptName;
  std::string styleName;
  std::int64_t weight = 400;  // OpenType scale, for ordering only
  bool isItalic = false;

  bool operator==(const OverlayFontFace&) const = default;

  // Lighter first, upright before italic, then by style name as a file browser sorts.
  static std::vector<OverlayFontFace> ordered(std::vector<OverlayFontFace> faces);
};

struct InstalledFontFamilies {
  InstalledFontFamilies() = delete;

  // Each font's first family name, hidden ones (a leading ".") left out, in the order a
  // file browser sorts names ("Font 2" before "Font 10").
  static const std::vector<std::string>& all();
  static const std::set<std::string>& names();

  // The fonts whose first family is `family`; cached per family. Safe from any thread.
  static std::vector<OverlayFontFace> faces(const std::string& of);
  static std::set<std::string> faceNames(const std::string& of);

  // The same, over a list of (families, face) as fontconfig gives them: what `all` and
  // `faces` make of the system's list.
  struct ListedFont {
    std::vector<std::string> families;
    OverlayFontFace face;
  };
  static std::vector<std::string> familiesOf(const std::vector<ListedFont>& fonts);
  static std::vector<OverlayFontFace> facesOf(const std::vector<ListedFont>& fonts,
                                              std::string_view family);
};

}  // namespace vorlantic
