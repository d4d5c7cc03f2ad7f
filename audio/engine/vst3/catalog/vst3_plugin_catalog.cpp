#include "audio/engine/vst3/catalog/vst3_plugin_catalog.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "audio/engine/vst3/scanner/vorlantic_vst3_scanner.h"
#include "platform/serial_queue.h"

namespace vorlantic {

namespace {

VST3ScanProgress progressOf(const std::string& path, std::int64_t done, std::int64_t total) {
  return {std::filesystem::path(path).filename().string(), done, total};
}

// Jobs read modules and files at a low priority, away from the catalog's queue.
void startJob(std::function<void()> job) {
  std::thread([job = std::move(job)] {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    job();
  }).detach();
}

std::optional<std::string> saved(const std::optional<VST3CatalogCacheStore>& store,
                                 const VST3CatalogState& state) {
  if (!store) return std::nullopt;
  try {
    store->save(state);
    return std::nullopt;
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
}

}  // namespace

std::optional<VST3ModuleSource> VST3ModuleSource::live() {
  const std::optional<VST3ScanSupervisor> supervisor = VST3ScanSupervisor::bundled();
  if (!supervisor) return std::nullopt;
  return over(*supervisor, [] { return VorlanticVST3Scanner::standardModulePaths(); });
}

VST3ModuleSource VST3ModuleSource::over(VST3ScanSupervisor supervisor,
                                        std::function<std::vector<std::string>()> modulePaths) {
  VST3ModuleSource source;
  source.installed = [modulePaths] {
    VST3InstalledModules installed;
    for (const std::string& path : modulePaths()) installed[path] = VST3ModuleFingerprint::of(path);
    return installed;
  };
  source.read = [supervisor](const std::vector<std::string>& paths,
                             const VST3ScanProgressHandler& progress) {
    VST3ScanSupervisor::Progress reports;
    if (progress)
      reports = [progress](const std::string& path, std::int64_t done, std::int64_t total) {
        progress(progressOf(path, done, total));
      };
    return supervisor.scan(paths, reports);
  };
  return source;
}

VST3CatalogSnapshot VST3PluginCatalog::scanInProcess(const VST3ScanProgressHandler& progress) {
  VorlanticVST3Scanner::Progress reports;
  if (progress)
    reports = [progress](const std::string& path, std::int64_t done, std::int64_t total) {
      progress(progressOf(path, done, total));
    };
  return VorlanticVST3Scanner::scanStandardLocations(reports).snapshot();
}

struct VST3PluginCatalog::Impl : std::enable_shared_from_this<Impl> {
  SerialQueue queue{"fi.quolbaxen.Vorlantic.vst3-catalog"};
  std::optional<VST3CatalogCacheStore> cacheStore;
  std::optional<VST3ModuleSource> moduleSource;
  Scanner scanner;
  // Only on the queue:
  VST3CatalogSnapshot snapshot = VST3CatalogSnapshot::empty();
  VST3CatalogState state = VST3CatalogState::empty();
  bool busy = false;
  std::vector<std::function<void(VST3CatalogRefreshOutcome)>> waiting;  // joined refreshes

  // Runs the job on its own thread and applies its outcome on the queue, where the catalog
  // still exists; every waiting refresh gets the outcome too.
  void run(std::function<VST3CatalogRefreshOutcome()> job,
           std::function<void(Impl&, VST3CatalogRefreshOutcome)> apply) {
    busy = true;
    std::weak_ptr<Impl> weak = weak_from_this();
    startJob([weak, job = std::move(job), apply = std::move(apply)] {
      VST3CatalogRefreshOutcome outcome = job();
      if (const auto self = weak.lock())
        self->queue.async([weak, outcome = std::move(outcome), apply] {
          const auto impl = weak.lock();
          if (!impl) return;
          impl->busy = false;
          auto joined = std::move(impl->waiting);
          impl->waiting.clear();
          apply(*impl, outcome);
          for (auto& completion : joined) completion(outcome);
        });
    });
  }
};

VST3PluginCatalog::VST3PluginCatalog(std::optional<VST3CatalogCacheStore> cacheStore,
                                     std::optional<VST3ModuleSource> moduleSource, Scanner scanner)
    : impl_(std::make_shared<Impl>()) {
  impl_->cacheStore = std::move(cacheStore);
  impl_->moduleSource = std::move(moduleSource);
  impl_->scanner = scanner ? std::move(scanner) : Scanner(&VST3PluginCatalog::scanInProcess);
}

VST3PluginCatalog::~VST3PluginCatalog() = default;

void VST3PluginCatalog::loadCached(std::function<void(VST3CatalogCacheLoadOutcome)> completion) {
  impl_->queue.async([weak = std::weak_ptr<Impl>(impl_), completion = std::move(completion)] {
    const auto impl = weak.lock();
    if (!impl) return;
    if (!impl->cacheStore) return completion({VST3CatalogCacheLoadOutcome::Missing{}});
    startJob([weak, store = *impl->cacheStore, completion] {
      std::optional<VST3CatalogState> loaded;
      std::optional<std::string> failure;
      try {
        loaded = store.loadState();
      } catch (const std::exception& error) {
        failure = error.what();
      }
      const auto self = weak.lock();
      if (!self) return;
      self->queue.async([weak, loaded = std::move(loaded), failure, completion] {
        const auto impl = weak.lock();
        if (!impl) return;
        if (failure) return completion({VST3CatalogCacheLoadOutcome::Failed{*failure}});
        if (!loaded) return completion({VST3CatalogCacheLoadOutcome::Missing{}});
        impl->state = *loaded;
        impl->snapshot = loaded->snapshot;
        completion({VST3CatalogCacheLoadOutcome::Loaded{loaded->snapshot}});
      });
    });
  });
}

void VST3PluginCatalog::refresh(VST3ScanProgressHandler progress,
                                std::function<void(VST3CatalogRefreshOutcome)> completion) {
  impl_->queue.async([weak = std::weak_ptr<Impl>(impl_), progress = std::move(progress),
                      completion = std::move(completion)]() mutable {
    const auto impl = weak.lock();
    if (!impl) return;
    if (impl->busy) {
      // The running job's outcome, whose snapshot the joiner takes too.
      impl->waiting.push_back([weak, completion](VST3CatalogRefreshOutcome outcome) {
        if (const auto self = weak.lock()) self->snapshot = outcome.snapshot;
        completion(std::move(outcome));
      });
      return;
    }
    impl->waiting.push_back(std::move(completion));
    const VST3CatalogState current = impl->state;
    impl->run(
        [source = impl->moduleSource, scanner = impl->scanner, store = impl->cacheStore, current,
         progress] {
          VST3CatalogRefreshOutcome outcome;
          VST3CatalogState state;
          if (source) {
            const VST3InstalledModules installed = source->installed();
            std::vector<std::string> paths;
            for (const auto& [path, fingerprint] : installed) paths.push_back(path);
            const VST3ScanReport report = source->read(paths, progress);
            // Every module left out before is tried again.
            const VST3CatalogState tried{current.snapshot, current.fingerprints, {}};
            auto applied = VST3CatalogUpdate::applying(report, paths, installed, tried);
            state = std::move(applied.state);
            outcome.findings = std::move(applied.findings);
          } else {
            state.snapshot = scanner(progress);
          }
          outcome.cacheWriteIssue = saved(store, state);
          outcome.snapshot = state.snapshot;
          outcome.state = std::move(state);
          return outcome;
        },
        [](Impl& catalog, const VST3CatalogRefreshOutcome& outcome) {
          catalog.snapshot = outcome.snapshot;
          catalog.state = outcome.state.value_or(VST3CatalogState{outcome.snapshot, {}, {}});
        });
  });
}

void VST3PluginCatalog::checkForChanges(
    VST3ScanProgressHandler progress,
    std::function<void(std::optional<VST3CatalogFindings>)> completion) {
  impl_->queue.async([weak = std::weak_ptr<Impl>(impl_), progress = std::move(progress),
                      completion = std::move(completion)] {
    const auto impl = weak.lock();
    if (!impl) return;
    if (!impl->moduleSource || impl->busy) return completion(std::nullopt);
    impl->run(
        [source = *impl->moduleSource, store = impl->cacheStore, current = impl->state,
         snapshot = impl->snapshot, progress] {
          const VST3InstalledModules installed = source.installed();
          const std::vector<std::string> paths =
              VST3CatalogUpdate::modulesToRead(installed, current);
          const bool removed =
              std::any_of(current.fingerprints.begin(), current.fingerprints.end(),
                          [&](const auto& entry) { return !installed.contains(entry.first); });
          VST3CatalogRefreshOutcome outcome;
          if (paths.empty() && !removed) {
            // Nothing to read: the cache is left as it is.
            outcome.snapshot = snapshot;
            outcome.state = current;
            return outcome;
          }
          const VST3ScanReport report =
              paths.empty() ? VST3ScanReport{} : source.read(paths, progress);
          auto applied = VST3CatalogUpdate::applying(report, paths, installed, current);
          outcome.cacheWriteIssue = saved(store, applied.state);
          outcome.snapshot = applied.state.snapshot;
          outcome.state = std::move(applied.state);
          outcome.findings = std::move(applied.findings);
          return outcome;
        },
        [completion](Impl& catalog, const VST3CatalogRefreshOutcome& outcome) {
          catalog.snapshot = outcome.snapshot;
          if (outcome.state) catalog.state = *outcome.state;
          completion(outcome.findings);
        });
  });
}

void VST3PluginCatalog::retry(const std::string& modulePath,
                              std::function<void(std::optional<VST3CatalogFindings>)> completion) {
  impl_->queue.async([weak = std::weak_ptr<Impl>(impl_), modulePath,
                      completion = std::move(completion)] {
    const auto impl = weak.lock();
    if (!impl) return;
    if (!impl->moduleSource || impl->busy) return completion(std::nullopt);
    VST3CatalogState current = impl->state;
    current.fingerprints.erase(modulePath);
    current.leftOut.erase(modulePath);
    impl->run(
        [source = *impl->moduleSource, store = impl->cacheStore, current, modulePath] {
          const VST3InstalledModules installed = source.installed();
          std::vector<std::string> paths;
          if (installed.contains(modulePath)) paths.push_back(modulePath);
          const VST3ScanReport report = paths.empty() ? VST3ScanReport{} : source.read(paths, {});
          auto applied = VST3CatalogUpdate::applying(report, paths, installed, current);
          saved(store, applied.state);  // a retry drops a failed write
          VST3CatalogRefreshOutcome outcome;
          outcome.snapshot = applied.state.snapshot;
          outcome.state = std::move(applied.state);
          outcome.findings = std::move(applied.findings);
          return outcome;
        },
        [completion](Impl& catalog, const VST3CatalogRefreshOutcome& outcome) {
          catalog.snapshot = outcome.snapshot;
          if (outcome.state) catalog.state = *outcome.state;
          completion(outcome.findings);
        });
  });
}

void VST3PluginCatalog::snapshot(std::function<void(VST3CatalogSnapshot)> completion) const {
  impl_->queue.async([weak = std::weak_ptr<Impl>(impl_), completion = std::move(completion)] {
    if (const auto impl = weak.lock()) completion(impl->snapshot);
  });
}

void VST3PluginCatalog::state(std::function<void(VST3CatalogState)> completion) const {
  impl_->queue.async([weak = std::weak_ptr<Impl>(impl_), completion = std::move(completion)] {
    if (const auto impl = weak.lock()) completion(impl->state);
  });
}

}  // namespace vorlantic
