#pragma once

// What the plug-in catalog learned about the installed VST3 modules, kept from one run to
// the next in one JSON file per user: the effects found, a fingerprint of every module
// that was read, and the modules left out because reading them crashed or hung.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "audio/engine/vst3/catalog/vst3_catalog_records.h"
#include "model/coding/coding.h"
#include "platform/error.h"

namespace vorlantic {

// Whether a module changed on disk since it was read. Times are seconds since 1970.
struct VST3ModuleFingerprint {
  double infoModified = 0;        // of Contents/Info.plist, else Contents/moduleinfo.json
  double executableModified = 0;  // of the host architecture's .so
  std::int64_t executableSize = 0;

  // None when the path is no bundle folder or has no executable for this machine.
  static std::optional<VST3ModuleFingerprint> of(const std::string& modulePath);

  bool operator==(const VST3ModuleFingerprint&) const = default;
};

struct VST3LeftOutModule {
  VST3LeftOutReason reason = VST3LeftOutReason::crashed;
  std::optional<VST3ModuleFingerprint> fingerprint;  // taken before the read that failed

  bool operator==(const VST3LeftOutModule&) const = default;
};

// What the catalog knows, and exactly what a save stores and a load gives back (without
// the snapshot's module issues, which are not stored).
struct VST3CatalogState {
  VST3CatalogSnapshot snapshot;
  std::map<std::string, VST3ModuleFingerprint> fingerprints;  // by module path
  std::map<std::string, VST3LeftOutModule> leftOut;           // by module path

  static const VST3CatalogState& empty();
  bool operator==(const VST3CatalogState&) const = default;
};

class VST3CatalogCacheError : public Error {
 public:
  enum class Kind { unsupportedSchemaVersion, invalidPluginRecord, duplicatePluginRecord };
  static VST3CatalogCacheError unsupportedSchemaVersion(std::int64_t version);
  static VST3CatalogCacheError invalidPluginRecord();
  static VST3CatalogCacheError duplicatePluginRecord();
  Kind kind() const noexcept { return kind_; }
  std::int64_t version() const noexcept { return version_; }

 private:
  VST3CatalogCacheError(Kind kind, std::int64_t version, std::string text);
  Kind kind_;
  std::int64_t version_ = 0;
};

// The cache file's place; no other state and no lock. Called from the catalog's
// background jobs, one at a time per catalog; several catalogs may share one file, which
// every save replaces whole.
struct VST3CatalogCacheStore {
  std::filesystem::path fileURL;

  // $XDG_DATA_HOME/Vorlantic/VST3/catalog-v2.json, named, not created.
  static VST3CatalogCacheStore live();

  // The saved state; none without a cache file. catalog-v1.json beside it is read only
  // when catalog-v2.json does not exist. Throws VST3CatalogCacheError, DecodingError or
  // SystemError; nothing of a failed file is used.
  std::optional<VST3CatalogState> loadState() const;
  // Writes the state atomically into a folder made private (0700), the file 0600.
  // Throws SystemError or EncodingError.
  void save(const VST3CatalogState& state) const;
};

VORLANTIC_CODABLE(VST3ModuleFingerprint);
VORLANTIC_CODABLE(VST3LeftOutModule);

}  // namespace vorlantic
