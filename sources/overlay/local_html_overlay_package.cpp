#include "sources/overlay/local_html_overlay_package.h"

#include <system_error>

#include "model/text/path_standardizing.h"
#include "model/text/unicode_text.h"
#include "platform/file_io.h"

namespace vorlantic {
namespace fs = std::filesystem;

namespace {

using PackageFailure = LocalHTMLOverlayPackageError::Kind;

fs::path standardizedFolder(std::string_view directoryPath) {
  fs::path path{std::string(directoryPath)};
  if (path.is_relative()) {
    std::error_code error;
    const fs::path current = fs::current_path(error);
    if (!error) path = current / path;
  }
  return fs::path(standardizedPath(path.string()));
}

bool somethingAt(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

const OverlayParameterValue* storedValue(const std::map<std::string, OverlayParameterValue>& values,
                                         const std::string& id) {
  if (auto found = values.find(id); found != values.end()) return &found->second;
  // Ids are one text when canonically equivalent, however the show spelled them.
  const std::string key = canonicalEquivalenceKey(id);
  for (const auto& [storedID, value] : values)
    if (canonicalEquivalenceKey(storedID) == key) return &value;
  return nullptr;
}

}  // namespace

LocalHTMLOverlayPackage LocalHTMLOverlayPackage::load(std::string_view directoryPath) {
  const fs::path folder = standardizedFolder(directoryPath);
  std::error_code error;
  if (!fs::is_directory(folder, error))
    throw LocalHTMLOverlayPackageError(PackageFailure::missingDirectory, folder.string());
  const fs::path entry = folder / entryFileName;
  if (!somethingAt(entry))
    throw LocalHTMLOverlayPackageError(PackageFailure::missingEntryFile, entry.string());

  LocalHTMLOverlayPackage package;
  package.directoryURL = folder;
  package.entryURL = entry;
  const fs::path manifestPath = folder / manifestFileName;
  if (somethingAt(manifestPath)) {
    try {
      const std::optional<std::string> bytes =
          readWholeFile(manifestPath, "overlay-package", "overlay manifest");
      if (!bytes)
        throw Error("The file \"" + std::string(manifestFileName) + "\" couldn't be opened.");
      package.manifest = decodeJson<LocalHTMLOverlayManifest>(std::string_view(*bytes));
    } catch (const Error& failure) {
      throw LocalHTMLOverlayPackageError(PackageFailure::invalidManifest, manifestPath.string(),
                                         failure.description());
    }
    package.manifest->validate();
  }
  package.canonicalDirectory = fs::canonical(folder, error);
  if (error) package.canonicalDirectory = folder;
  return package;
}

std::map<std::string, OverlayParameterValue> LocalHTMLOverlayPackage::resolvedParameterValues(
    const std::map<std::string, OverlayParameterValue>& persistedValues) const {
  std::map<std::string, OverlayParameterValue> resolved;
  if (!manifest) return resolved;
  for (const auto& parameter : manifest->parameters) {
    const OverlayParameterValue* stored = storedValue(persistedValues, parameter.id);
    resolved.insert_or_assign(
        parameter.id, stored && parameter.accepts(*stored) ? *stored : parameter.defaultValue);
  }
  return resolved;
}

}  // namespace vorlantic
