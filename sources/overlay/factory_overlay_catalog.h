#pragma once

// The ready-made overlay packages that ship beside the program: listed with their
// category, summary and thumbnail, searched, and grouped by category for the gallery.
// Every call reads the folder afresh; nothing fails, what cannot be read is left out.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/coding/coding.h"
#include "model/sources/overlay_parameter_value.h"

namespace vorlantic {

enum class FactoryOverlayCategory {
  lowerThirds,
  logosAndBadges,
  textAndQuotes,
  dataAndTables,
  titlesAndFullScreen,
  scrollersAndCredits,
  other,
  yourOwn,
};

std::string_view title(FactoryOverlayCategory category);

struct FactoryOverlay {
  std::string id;
  std::filesystem::path directoryURL;
  FactoryOverlayCategory category = FactoryOverlayCategory::other;
  std::string summary;
  std::optional<std::filesystem::path> thumbnailURL;

  bool operator==(const FactoryOverlay&) const = default;
};

struct FactoryOverlaySection {
  FactoryOverlayCategory category = FactoryOverlayCategory::other;
  std::vector<FactoryOverlay> overlays;

  bool operator==(const FactoryOverlaySection&) const = default;
};

// "vorlantic-preview.json" of a built-in package.
struct FactoryOverlayPreview {
  std::int64_t schemaVersion = 1;
  std::string categoryName;
  std::string summary;
  std::map<std::string, OverlayParameterValue> values;

  bool operator==(const FactoryOverlayPreview&) const = default;
};

VORLANTIC_CODABLE(FactoryOverlayPreview);

struct FactoryOverlayCatalog {
  FactoryOverlayCatalog() = delete;

  static constexpr std::string_view previewFileName = "vorlantic-preview.json";
  static constexpr std::string_view thumbnailFileName = "thumbnail.png";

  // The folder when it exists and is a folder. Without an argument, the installed
  // data folder's "FactoryOverlays".
  static std::optional<std::filesystem::path> directoryURL();
  static std::optional<std::filesystem::path> directoryURL(const std::filesystem::path& folder);

  // The folders that load as packages, sorted by id in the user's locale, ignoring case.
  static std::vector<FactoryOverlay> overlays(const std::filesystem::path& inDirectory);

  // The packages where every word of `matching` is found, ignoring case and accents, in
  // the id, the category's title or the summary; one section per category that has one.
  static std::vector<FactoryOverlaySection> sections(const std::vector<FactoryOverlay>& of,
                                                     std::string_view matching);

  static std::optional<std::filesystem::path> thumbnailURL(
      const std::filesystem::path& inPackageAt);
};

}  // namespace vorlantic
