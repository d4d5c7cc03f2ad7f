#pragma once

// Which VST3 effects are installed and which modules could not be read. The catalog loads
// its state from the cache, brings it up to date by reading modules through the scanner
// helper (only new or changed ones at a check, every one at a refresh, one at a retry),
// folds each read in and writes the cache back. Without the helper a refresh reads the
// standard locations in this process. Its state belongs to its own serial queue; reading
// runs on a background thread at low priority, on copies, and its outcome is applied back
// on the queue. Every completion runs on the catalog's queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "audio/engine/vst3/catalog/vst3_catalog_cache.h"
#include "audio/engine/vst3/catalog/vst3_catalog_update.h"

namespace vorlantic {

struct VST3CatalogCacheLoadOutcome {
  struct Loaded {
    VST3CatalogSnapshot snapshot;
    bool operator==(const Loaded&) const = default;
  };
  struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
  };
  struct Missing {
    bool operator==(const Missing&) const = default;
  };
  std::variant<Loaded, Failed, Missing> value = Missing{};
  bool operator==(const VST3CatalogCacheLoadOutcome&) const = default;
};

struct VST3CatalogRefreshOutcome {
  VST3CatalogSnapshot snapshot;
  std::optional<std::string> cacheWriteIssue;
  std::optional<VST3CatalogState> state;
  VST3CatalogFindings findings;
  bool operator==(const VST3CatalogRefreshOutcome&) const = default;
};

using VST3ScanProgressHandler = std::function<void(const VST3ScanProgress&)>;

// Where the catalog lists and reads modules; both callables are safe from any thread.
struct VST3ModuleSource {
  std::function<VST3InstalledModules()> installed;
  std::function<VST3ScanReport(const std::vector<std::string>&, const VST3ScanProgressHandler&)>
      read;

  // Over the helper beside this program and the standard locations; none without helper.
  static std::optional<VST3ModuleSource> live();
  static VST3ModuleSource over(VST3ScanSupervisor supervisor,
                               std::function<std::vector<std::string>()> modulePaths);
};

class VST3PluginCatalog {
 public:
  using Scanner = std::function<VST3CatalogSnapshot(const VST3ScanProgressHandler&)>;

  // The scanner defaults to the in-process read of the standard locations.
  VST3PluginCatalog(std::optional<VST3CatalogCacheStore> cacheStore,
                    std::optional<VST3ModuleSource> moduleSource, Scanner scanner = {});
  ~VST3PluginCatalog();
  VST3PluginCatalog(const VST3PluginCatalog&) = delete;
  VST3PluginCatalog& operator=(const VST3PluginCatalog&) = delete;

  void loadCached(std::function<void(VST3CatalogCacheLoadOutcome)> completion);
  // Reads every installed module again; while a job runs, joins it and gets its outcome.
  void refresh(VST3ScanProgressHandler progress,
               std::function<void(VST3CatalogRefreshOutcome)> completion);
  // Reads the new and changed modules; none without module source or while a job runs.
  void checkForChanges(VST3ScanProgressHandler progress,
                       std::function<void(std::optional<VST3CatalogFindings>)> completion);
  // Reads one module again, a left-out one too; none as for a check.
  void retry(const std::string& modulePath,
             std::function<void(std::optional<VST3CatalogFindings>)> completion);

  void snapshot(std::function<void(VST3CatalogSnapshot)> completion) const;
  void state(std::function<void(VST3CatalogState)> completion) const;

  // The in-process read of the standard locations, as a scanner.
  static VST3CatalogSnapshot scanInProcess(const VST3ScanProgressHandler& progress);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vorlantic
