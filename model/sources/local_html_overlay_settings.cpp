#include "model/sources/local_html_overlay_settings.h"

namespace vorlantic {

namespace {

template <class T>
void keepDeclared(std::map<std::string, T>& entries, const std::set<std::string>& declaring) {
  std::erase_if(entries,
                [&declaring](const auto& entry) { return !declaring.contains(entry.first); });
}

}  // namespace

LocalHTMLOverlaySettings LocalHTMLOverlaySettings::repointed(
    std::string packageDirectoryPath, const std::set<std::string>& declaring) const {
  LocalHTMLOverlaySettings settings = *this;
  settings.packageDirectoryPath = std::move(packageDirectoryPath);
  keepDeclared(settings.parameterValues, declaring);
  keepDeclared(settings.parameterBindings, declaring);
  keepDeclared(settings.parameterFonts, declaring);
  return settings;
}

LocalHTMLOverlaySettings Coding<LocalHTMLOverlaySettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  LocalHTMLOverlaySettings s;
  s.packageDirectoryPath = c.read<std::string>("packageDirectoryPath", "");
  s.factoryOverlayID = c.optional<std::string>("factoryOverlayID");
  s.parameterValues = c.read<std::map<std::string, OverlayParameterValue>>("parameterValues", {});
  s.parameterBindings =
      c.read<std::map<std::string, OverlayParameterBinding>>("parameterBindings", {});
  s.parameterFonts = c.read<std::map<std::string, OverlayTextFont>>("parameterFonts", {});
  return s;
}

// A built-in package is stored by its identifier alone: its folder inside the
// application may differ from one installation to the next.
void Coding<LocalHTMLOverlaySettings>::encode(Encoder& e, const LocalHTMLOverlaySettings& s) {
  auto c = e.keyed();
  if (s.factoryOverlayID)
    c.put("factoryOverlayID", *s.factoryOverlayID);
  else
    c.put("packageDirectoryPath", s.packageDirectoryPath);
  c.put("parameterValues", s.parameterValues);
  if (!s.parameterBindings.empty()) c.put("parameterBindings", s.parameterBindings);
  if (!s.parameterFonts.empty()) c.put("parameterFonts", s.parameterFonts);
}

}  // namespace vorlantic
