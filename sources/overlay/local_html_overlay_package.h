#pragma once

// An HTML overlay package folder on disk: its page, and its checked manifest when it has
// one. Loading reads the file system on the caller's thread and keeps nothing.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/sources/overlay_parameter_value.h"
#include "sources/overlay/local_html_overlay_manifest.h"

namespace vorlantic {

struct LocalHTMLOverlayPackage {
  std::filesystem::path directoryURL;  // absolute, without "." and ".." components
  std::filesystem::path entryURL;      // directoryURL / "index.html"
  std::optional<LocalHTMLOverlayManifest> manifest;
  // The folder with every link resolved, as it was at loading: what the page may read is
  // judged against this, so that a link inside the package cannot lead out of it.
  std::filesystem::path canonicalDirectory;

  bool operator==(const LocalHTMLOverlayPackage&) const = default;

  static constexpr std::string_view entryFileName = "index.html";
  static constexpr std::string_view manifestFileName = "vorlantic-overlay.json";

  // Throws LocalHTMLOverlayPackageError.
  static LocalHTMLOverlayPackage load(std::string_view directoryPath);

  // One value per declared parameter: the stored one where the parameter accepts it, its
  // default otherwise. Without a manifest, none.
  std::map<std::string, OverlayParameterValue> resolvedParameterValues(
      const std::map<std::string, OverlayParameterValue>& persistedValues) const;
};

}  // namespace vorlantic
