#include "sources/overlay/installed_font_families.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "model/text/localized_standard_order.h"

namespace vorlantic {

namespace {

std::string text(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || value == nullptr)
    return {};
  return reinterpret_cast<const char*>(value);
}

// Every font fontconfig lists, read once.
const std::vector<InstalledFontFamilies::ListedFont>& listedFonts() {
  static const std::vector<InstalledFontFamilies::ListedFont> fonts = [] {
    std::vector<InstalledFontFamilies::ListedFont> listed;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return listed;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_STYLE, FC_SLANT, FC_WEIGHT, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    for (int i = 0; set != nullptr && i < set->nfont; ++i) {
      FcPattern* font = set->fonts[i];
      InstalledFontFamilies::ListedFont entry;
      FcChar8* family = nullptr;
      for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n)
        entry.families.emplace_back(reinterpret_cast<const char*>(family));
      entry.face.postScriptName = text(font, FC_POSTSCRIPT_NAME);
      entry.face.styleName = text(font, FC_STYLE);
      int slant = FC_SLANT_ROMAN;
      if (FcPatternGetInteger(font, FC_SLANT, 0, &slant) == FcResultMatch)
        entry.face.isItalic = slant != FC_SLANT_ROMAN;
      double weight = FC_WEIGHT_REGULAR;
      if (FcPatternGetDouble(font, FC_WEIGHT, 0, &weight) != FcResultMatch) {
        int whole = FC_WEIGHT_REGULAR;
        if (FcPatternGetInteger(font, FC_WEIGHT, 0, &whole) == FcResultMatch) weight = whole;
      }
      entry.face.weight = FcWeightToOpenType(static_cast<int>(weight));
      listed.push_back(std::move(entry));
    }
    if (set != nullptr) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return listed;
  }();
  return fonts;
}

}  // namespace

std::vector<OverlayFontFace> OverlayFontFace::ordered(std::vector<OverlayFontFace> faces) {
  const LocalizedStandardOrder order;
  std::stable_sort(faces.begin(), faces.end(),
                   [&order](const OverlayFontFace& a, const OverlayFontFace& b) {
                     if (a.weight != b.weight) return a.weight < b.weight;
                     if (a.isItalic != b.isItalic) return !a.isItalic;
                     return order.less(a.styleName, b.styleName);
                   });
  return faces;
}

std::vector<std::string> InstalledFontFamilies::familiesOf(const std::vector<ListedFont>& fonts) {
  std::set<std::string> unique;
  for (const ListedFont& font : fonts)
    if (!font.families.empty() && !font.families.front().starts_with("."))
      unique.insert(font.families.front());
  std::vector<std::string> sorted(unique.begin(), unique.end());
  LocalizedStandardOrder().sort(sorted);
  return sorted;
}

std::vector<OverlayFontFace> InstalledFontFamilies::facesOf(const std::vector<ListedFont>& fonts,
                                                            std::string_view family) {
  std::vector<OverlayFontFace> faces;
  std::set<std::string> seen;
  for (const ListedFont& font : fonts) {
    if (font.families.empty() || font.families.front() != family) continue;
    // A face without a PostScript name cannot be asked for by the page.
    if (font.face.postScriptName.empty() || font.face.styleName.empty()) continue;
    if (seen.insert(font.face.postScriptName).second) faces.push_back(font.face);
  }
  return OverlayFontFace::ordered(std::move(faces));
}

const std::vector<std::string>& InstalledFontFamilies::all() {
  static const std::vector<std::string> families = familiesOf(listedFonts());
  return families;
}

const std::set<std::string>& InstalledFontFamilies::names() {
  static const std::set<std::string> set(all().begin(), all().end());
  return set;
}

std::vector<OverlayFontFace> InstalledFontFamilies::faces(const std::string& of) {
  static std::mutex mutex;
  static std::map<std::string, std::vector<OverlayFontFace>> faceCache;
  const std::lock_guard lock(mutex);
  auto found = faceCache.find(of);
  if (found == faceCache.end()) found = faceCache.emplace(of, facesOf(listedFonts(), of)).first;
  return found->second;
}

std::set<std::string> InstalledFontFamilies::faceNames(const std::string& of) {
  std::set<std::string> names;
  for (const OverlayFontFace& face : faces(of)) names.insert(face.postScriptName);
  return names;
}

}  // namespace vorlantic
