#include "audio/engine/vst3/vst3_runtime_preparation_model.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "audio/engine/vst3/catalog/vst3_launch_check.h"
#include "audio/engine/vst3/live_audio_vst3_runtime_configuration.h"
#include "audio/engine/vst3/scanner/vorlantic_vst3_scanner.h"
#include "model/show/show.h"
#include "platform/main_queue.h"

namespace vorlantic {

namespace {

std::string counted(std::size_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

constexpr const char* separator = " \u00B7 ";

bool hasEnabled(const VST3EffectChain& chain) {
  for (const VST3EffectSlot& slot : chain.effects)
    if (!slot.isBypassed) return true;
  return false;
}

}  // namespace

namespace vst3_runtime_preparation_model_internal {

// A value that a catalog completion sets on the catalog's queue and the main thread awaits,
// running the main queue meanwhile.
template <class T>
class Awaited {
 public:
  std::function<void(T)> completion() {
    return [state = state_](T value) {
      std::lock_guard guard(state->lock);
      state->value = std::move(value);
      MainQueue::shared().async([] {});  // wakes the main queue
    };
  }
  T wait() {
    MainQueue::shared().runUntil(
        [state = state_] {
          std::lock_guard guard(state->lock);
          return state->value.has_value();
        },
        std::chrono::hours(24));
    std::lock_guard guard(state_->lock);
    return std::move(*state_->value);
  }

 private:
  struct State {
    std::mutex lock;
    std::optional<T> value;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vst3_runtime_preparation_model_internal

using vst3_runtime_preparation_model_internal::Awaited;

struct VST3RuntimePreparationModel::Pending {
  Awaited<VST3CatalogCacheLoadOutcome> outcome;
};

std::shared_ptr<VST3RuntimePreparationModel> VST3RuntimePreparationModel::live() {
  std::optional<VST3CatalogCacheStore> store;
  try {
    store = VST3CatalogCacheStore::live();
  } catch (const std::exception&) {
  }
  const bool loads = store.has_value();
  return std::make_shared<VST3RuntimePreparationModel>(
      std::make_unique<VST3PluginCatalog>(std::move(store), VST3ModuleSource::live()), loads);
}

VST3RuntimePreparationModel::VST3RuntimePreparationModel()
    : VST3RuntimePreparationModel(std::make_unique<VST3PluginCatalog>(std::nullopt, std::nullopt),
                                  false) {}

VST3RuntimePreparationModel::VST3RuntimePreparationModel(std::unique_ptr<VST3PluginCatalog> catalog,
                                                         bool loadsCachedCatalog)
    : catalog_(std::move(catalog)) {
  if (!loadsCachedCatalog) return;
  isLoadingCache_ = true;
  statusText_ = "Loading cached VST3 catalog\u2026";
  cacheLoad_ = std::make_shared<Pending>();
  // The launch check brings the cache up to date first.
  VST3LaunchCheck::shared().whenFinished([catalog = catalog_.get(),
                                          completion = cacheLoad_->outcome.completion(),
                                          alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) catalog->loadCached(completion);
  });
}

VST3RuntimePreparationModel::~VST3RuntimePreparationModel() = default;

std::map<std::string, VST3LeftOutModule> VST3RuntimePreparationModel::catalogLeftOut() {
  Awaited<VST3CatalogState> state;
  catalog_->state(state.completion());
  return state.wait().leftOut;
}

void VST3RuntimePreparationModel::loadCachedCatalogIfNeeded() {
  if (!cacheLoad_) return;
  const auto pending = std::move(cacheLoad_);
  cacheLoad_.reset();
  const VST3CatalogCacheLoadOutcome outcome = pending->outcome.wait();
  isLoadingCache_ = false;
  if (hasCatalogSnapshot_) return;  // a refresh came first
  if (const auto* loaded = std::get_if<VST3CatalogCacheLoadOutcome::Loaded>(&outcome.value)) {
    setSnapshot(loaded->snapshot);
    leftOut_ = catalogLeftOut();
    statusText_ = "Loaded " + counted(loaded->snapshot.plugins.size(), "cached VST3 effect",
                                      "cached VST3 effects");
  } else if (const auto* failed =
                 std::get_if<VST3CatalogCacheLoadOutcome::Failed>(&outcome.value)) {
    statusText_ = std::string("Cached VST3 catalog unavailable") + separator + failed->text;
  } else {
    statusText_ = "Not scanned";
  }
}

void VST3RuntimePreparationModel::refresh() {
  if (isRefreshing_) return;
  loadCachedCatalogIfNeeded();
  if (isRefreshing_) return;
  isRefreshing_ = true;
  statusText_ = "Scanning native VST3 effects\u2026";
  runtimeIssues_.clear();
  scanProgress_ = VST3ScanProgress{};
  Awaited<VST3CatalogRefreshOutcome> outcome;
  catalog_->refresh(
      [this, alive = std::weak_ptr<bool>(alive_)](const VST3ScanProgress& progress) {
        MainQueue::shared().async([this, alive, progress] {
          if (alive.lock()) scanProgress_ = progress;
        });
      },
      outcome.completion());
  const VST3CatalogRefreshOutcome done = outcome.wait();
  scanProgress_.reset();
  setSnapshot(done.snapshot);
  isRefreshing_ = false;
  leftOut_ = catalogLeftOut();
  statusText_ = snapshot_.issues.empty()
                    ? "Found " + counted(snapshot_.plugins.size(), "VST3 effect", "VST3 effects")
                    : "Found " + counted(snapshot_.plugins.size(), "effect", "effects") +
                          separator +
                          counted(snapshot_.issues.size(), "module issue", "module issues");
  if (done.cacheWriteIssue)
    statusText_ += " \u00B7 Catalog cache not saved: " + *done.cacheWriteIssue;
}

std::optional<std::string> VST3RuntimePreparationModel::retry(const std::string& modulePath) {
  if (retryingModulePath_) return std::nullopt;
  retryingModulePath_ = modulePath;
  Awaited<std::optional<VST3CatalogFindings>> outcome;
  catalog_->retry(modulePath, outcome.completion());
  const std::optional<VST3CatalogFindings> findings = outcome.wait();
  retryingModulePath_.reset();
  Awaited<VST3CatalogSnapshot> snapshot;
  catalog_->snapshot(snapshot.completion());
  snapshot_ = snapshot.wait();
  leftOut_ = catalogLeftOut();
  if (!findings) return std::nullopt;
  const std::string name = std::filesystem::path(modulePath).stem().string();
  if (leftOut_.contains(modulePath)) return name + " failed again and is still left out.";
  if (!findings->newEffects.empty()) {
    std::string names;
    for (const std::string& effect : findings->newEffects)
      names += (names.empty() ? "" : ", ") + effect;
    return "Found " + names + ".";
  }
  return name + " was read; it holds no effect Vorlantic can use.";
}

void VST3RuntimePreparationModel::setSnapshot(VST3CatalogSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  hasCatalogSnapshot_ = true;
}

std::vector<LiveAudioVST3RuntimeIssue> VST3RuntimePreparationModel::issues(
    const VST3EffectChainTarget& target, const Uuid& effectID) const {
  std::vector<LiveAudioVST3RuntimeIssue> found;
  for (const LiveAudioVST3RuntimeIssue& issue : runtimeIssues_)
    if (issue.effectID == effectID && issue.context == target) found.push_back(issue);
  return found;
}

void VST3RuntimePreparationModel::reportStateCapture(
    std::int64_t updatedEffectCount, const std::vector<LiveAudioVST3RuntimeIssue>& issues) {
  std::erase_if(runtimeIssues_, [](const LiveAudioVST3RuntimeIssue& issue) {
    return issue.stage != VST3EffectRuntimeIssueStage::preparation;
  });
  runtimeIssues_.insert(runtimeIssues_.end(), issues.begin(), issues.end());
  const auto count = static_cast<std::size_t>(std::max<std::int64_t>(updatedEffectCount, 0));
  statusText_ = issues.empty()
                    ? "Captured state for " + counted(count, "VST3 effect", "VST3 effects")
                    : "Captured state for " + counted(count, "effect", "effects") + separator +
                          counted(issues.size(), "runtime issue", "runtime issues");
}

void VST3RuntimePreparationModel::clearEditorError(const VST3EffectChainTarget& target,
                                                   const Uuid& effectID) {
  std::erase_if(runtimeIssues_, [&](const LiveAudioVST3RuntimeIssue& issue) {
    return issue.stage == VST3EffectRuntimeIssueStage::editor && issue.effectID == effectID &&
           issue.context == target;
  });
}

void VST3RuntimePreparationModel::reportEditorError(const std::string& message,
                                                    const VST3EffectChainTarget& target,
                                                    const Uuid& effectID) {
  clearEditorError(target, effectID);
  runtimeIssues_.push_back({target, effectID, VST3EffectRuntimeIssueStage::editor, message});
}

bool VST3RuntimePreparationModel::hasEnabledEffects(const Show& show,
                                                    const std::set<AudioMix>& activeMixes) {
  for (const ShowInput& input : show.inputs) {
    if (hasEnabled(input.audio.effectChain)) return true;
    if (input.audio.hasActiveSplit() && hasEnabled(input.audio.split->effectChain)) return true;
  }
  for (const AudioMixEffectChain& chain : show.audio.mixEffectChains)
    if (activeMixes.contains(chain.mix) && hasEnabled(chain.effectChain)) return true;
  return false;
}

std::shared_ptr<LiveAudioVST3RuntimeConfiguration> VST3RuntimePreparationModel::prepare(
    const Show& show, const std::set<AudioMix>& activeMixes) {
  if (isRefreshing_ || isPreparing_) return nullptr;
  if (!hasCatalogSnapshot_ && hasEnabledEffects(show, activeMixes)) {
    statusText_ = "Refresh VST3 Effects before starting configured chains.";
    return nullptr;
  }
  isPreparing_ = true;
  statusText_ = "Preparing VST3 chains…";
  try {
    auto configuration = LiveAudioVST3RuntimeConfiguration::prepare(
        show, snapshot_, activeMixes, LiveAudioVST3RuntimeLimits::of(show));
    isPreparing_ = false;
    runtimeIssues_ = configuration->issues();
    statusText_ = runtimeIssues_.empty()
                      ? "Prepared"
                      : std::string("Prepared") + separator +
                            counted(runtimeIssues_.size(), "effect preparation issue",
                                    "effect preparation issues");
    return configuration;
  } catch (const Error& error) {
    isPreparing_ = false;
    statusText_ = error.description();
    return nullptr;
  }
}

}  // namespace vorlantic
