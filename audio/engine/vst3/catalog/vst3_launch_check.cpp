#include "audio/engine/vst3/catalog/vst3_launch_check.h"

#include <spdlog/spdlog.h>

#include "platform/log.h"
#include "platform/main_queue.h"

namespace vorlantic {

VST3LaunchCheck& VST3LaunchCheck::shared() {
  static VST3LaunchCheck* check = new VST3LaunchCheck;  // lives to the end of the program
  return *check;
}

VST3LaunchCheck::Sources VST3LaunchCheck::liveSources() {
  Sources sources;
  try {
    sources.cacheStore = VST3CatalogCacheStore::live();
  } catch (const std::exception&) {
  }
  sources.moduleSource = VST3ModuleSource::live();
  return sources;
}

std::string VST3LaunchCheck::progressLine(const VST3ScanProgress& progress) {
  return std::string(title) + ": " +
         (progress.moduleName.empty() ? std::string("Finishing\u2026") : progress.moduleName) +
         " \u00B7 " + std::to_string(progress.completedCount) + " of " +
         std::to_string(progress.totalCount);
}

void VST3LaunchCheck::start(Sources sources, Window window) {
  if (started_) return;
  started_ = true;
  window_ = std::move(window);
  // Without the helper there is nothing to check: the catalog answers none.
  catalog_ = std::make_unique<VST3PluginCatalog>(std::move(sources.cacheStore),
                                                 std::move(sources.moduleSource));
  VST3PluginCatalog* catalog = catalog_.get();
  catalog->loadCached([this, catalog](const VST3CatalogCacheLoadOutcome&) {
    catalog->checkForChanges(
        [this](const VST3ScanProgress& progress) {
          MainQueue::shared().async([this, progress] { show(progress); });
        },
        [this](std::optional<VST3CatalogFindings> findings) {
          MainQueue::shared().async([this, findings = std::move(findings)] { end(findings); });
        });
  });
}

void VST3LaunchCheck::whenFinished(std::function<void()> then) {
  if (!started_ || finished_) return then();
  waiting_.push_back(std::move(then));
}

void VST3LaunchCheck::show(const VST3ScanProgress& progress) {
  // A report after the end never opens the window again.
  if (!started_ || finished_ || progress.totalCount < 1) return;
  scanProgress_ = progress;
  if (!window_) return;
  if (!windowOpen_) {
    windowOpen_ = true;
    window_(message);
  }
  window_(progressLine(progress));
}

void VST3LaunchCheck::end(const std::optional<VST3CatalogFindings>& findings) {
  finished_ = true;
  windowOpen_ = false;
  scanProgress_.reset();
  if (findings) {
    for (const VST3CatalogFindings::LeftOut& module : findings->leftOut)
      VorlanticLog::audio().error("VST3 module {} left out: {}", module.name,
                                  operatorText(module.reason));
    if (!findings->newEffects.empty()) {
      std::string names;
      for (const std::string& name : findings->newEffects)
        names += (names.empty() ? "" : ", ") + name;
      VorlanticLog::audio().info("VST3 effects found at launch: {}", names);
    }
    notice_ = findings->noticeText();
  }
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& then : waiting) then();
}

}  // namespace vorlantic
