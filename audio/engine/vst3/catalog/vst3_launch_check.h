#pragma once

// At launch, before a show opens, the catalog reads the VST3 modules that are new or
// changed since the last run, so that every show finds them in the cache. While modules
// are read a progress "window" shows them; headless, the window is a sink of lines (one
// per report). What the check found is logged and kept as a notice for the first show.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/engine/vst3/catalog/vst3_plugin_catalog.h"

namespace vorlantic {

class VST3LaunchCheck {
 public:
  static constexpr const char* title = "Reading new audio effects";
  static constexpr const char* message =
      "Vorlantic is reading the VST3 effects that are new or updated on this computer, so "
      "every Show can use them. Only what changed is read.";

  // The catalog's cache store and module source; both may be absent.
  struct Sources {
    std::optional<VST3CatalogCacheStore> cacheStore;
    std::optional<VST3ModuleSource> moduleSource;
  };
  // Gets the message once when the window opens, then one line per report.
  using Window = std::function<void(const std::string& line)>;

  static VST3LaunchCheck& shared();
  // The live cache store and the helper beside this program.
  static Sources liveSources();

  // Once; a later call does nothing, also after the end.
  void start(Sources sources, Window window = {});
  // Runs `then` on the main thread once the check has ended, at once when it has or was
  // never started.
  void whenFinished(std::function<void()> then);

  bool isStarted() const { return started_; }
  bool isFinished() const { return finished_; }
  const std::optional<VST3ScanProgress>& scanProgress() const { return scanProgress_; }
  // The notice for the first show; taking it clears it.
  std::optional<std::string> takeNotice() { return std::exchange(notice_, std::nullopt); }

  // "Reading new audio effects: Gain.vst3 · 1 of 3" ("Finishing…" at the end).
  static std::string progressLine(const VST3ScanProgress& progress);

  // Reached by the catalog's reports on the main thread; for tests, a late one too.
  void show(const VST3ScanProgress& progress);

 private:
  void end(const std::optional<VST3CatalogFindings>& findings);

  bool started_ = false;
  bool finished_ = false;
  bool windowOpen_ = false;
  Window window_;
  std::optional<VST3ScanProgress> scanProgress_;
  std::optional<std::string> notice_;
  std::unique_ptr<VST3PluginCatalog> catalog_;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace vorlantic
