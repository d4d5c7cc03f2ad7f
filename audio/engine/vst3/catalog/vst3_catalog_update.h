#pragma once

// The rules by which the catalog stays current without reading every module at every
// start: which modules must be read, how a read folds into the catalog's state, and what
// the operator hears of it. Pure computation over values.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/engine/vst3/catalog/vst3_catalog_cache.h"
#include "audio/engine/vst3/scanner/vst3_scan_supervisor.h"

namespace vorlantic {

// Every installed module's path with its fingerprint, none when it could not be taken.
using VST3InstalledModules = std::map<std::string, std::optional<VST3ModuleFingerprint>>;

struct VST3CatalogFindings {
  struct LeftOut {
    std::string name;  // the bundle's file name without its extension
    VST3LeftOutReason reason = VST3LeftOutReason::crashed;
    bool operator==(const LeftOut&) const = default;
  };
  std::vector<std::string> newEffects;  // in catalog order; names may repeat
  std::vector<LeftOut> leftOut;         // by path
  std::int64_t removedModuleCount = 0;

  // "2 new audio effects: Echo, Room." and "Left out, as it failed while being read: …";
  // none when there is neither.
  std::optional<std::string> noticeText() const;
  bool isEmpty() const { return *this == VST3CatalogFindings{}; }
  bool operator==(const VST3CatalogFindings&) const = default;
};

namespace VST3CatalogUpdate {

// New, changed, fingerprint-less, and changed left-out modules, in ascending path order.
std::vector<std::string> modulesToRead(const VST3InstalledModules& installed,
                                       const VST3CatalogState& state);

struct Applied {
  VST3CatalogState state;
  VST3CatalogFindings findings;
};
// The state after a read of `read` (the paths handed to the reader) that gave `report`,
// with `installed` taken before it.
Applied applying(const VST3ScanReport& report, const std::vector<std::string>& read,
                 const VST3InstalledModules& installed, const VST3CatalogState& to);

// Plug-ins by name in the user's locale, ignoring case, then class identifier; stable.
void sortPlugins(std::vector<VST3CatalogPlugin>& plugins);

}  // namespace VST3CatalogUpdate

}  // namespace vorlantic
