#pragma once

// The VST3 face of one open show: its own catalog (cache, refresh, retry), the
// preparation of its effect chains with the limits of its settings, and the status text,
// progress, left-out modules and issues the operator reads. Main thread only. Awaiting
// the catalog runs the main queue meanwhile, so its progress reports are shown.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/engine/vst3/catalog/vst3_plugin_catalog.h"
#include "model/audio/audio_mix.h"
#include "model/audio/live_audio_vst3_state_capture.h"

namespace vorlantic {

struct Show;
class LiveAudioVST3RuntimeConfiguration;

class VST3RuntimePreparationModel {
 public:
  // The model of one show: the live cache store (none when it cannot be named), the
  // helper beside this program, and the cache loaded once the launch check has ended.
  static std::shared_ptr<VST3RuntimePreparationModel> live();

  // Without a catalog: one with neither cache nor helper, which reads in this process.
  VST3RuntimePreparationModel();
  VST3RuntimePreparationModel(std::unique_ptr<VST3PluginCatalog> catalog, bool loadsCachedCatalog);
  ~VST3RuntimePreparationModel();
  VST3RuntimePreparationModel(const VST3RuntimePreparationModel&) = delete;
  VST3RuntimePreparationModel& operator=(const VST3RuntimePreparationModel&) = delete;

  // Takes the outcome of the cache load started at creation, once.
  void loadCachedCatalogIfNeeded();
  // Reads every installed module again.
  void refresh();
  // Reads one left-out module again; the operator's notice, or none.
  std::optional<std::string> retry(const std::string& modulePath);
  // The show's chains prepared for the engine, or null with the reason as the status.
  std::shared_ptr<LiveAudioVST3RuntimeConfiguration> prepare(const Show& show,
                                                             const std::set<AudioMix>& activeMixes);
  // Whether an effect that is not bypassed sits on a strip or an active mix.
  static bool hasEnabledEffects(const Show& show, const std::set<AudioMix>& activeMixes);

  // The issues of one effect in one place, in list order.
  std::vector<LiveAudioVST3RuntimeIssue> issues(const VST3EffectChainTarget& target,
                                                const Uuid& effectID) const;
  void reportStateCapture(std::int64_t updatedEffectCount,
                          const std::vector<LiveAudioVST3RuntimeIssue>& issues);
  void reportEditorError(const std::string& message, const VST3EffectChainTarget& target,
                         const Uuid& effectID);
  void clearEditorError(const VST3EffectChainTarget& target, const Uuid& effectID);

  const VST3CatalogSnapshot& snapshot() const { return snapshot_; }
  const std::string& statusText() const { return statusText_; }
  const std::vector<LiveAudioVST3RuntimeIssue>& runtimeIssues() const { return runtimeIssues_; }
  const std::map<std::string, VST3LeftOutModule>& leftOut() const { return leftOut_; }
  const std::optional<VST3ScanProgress>& scanProgress() const { return scanProgress_; }
  const std::optional<std::string>& retryingModulePath() const { return retryingModulePath_; }
  bool hasCatalogSnapshot() const { return hasCatalogSnapshot_; }
  bool isPreparing() const { return isPreparing_; }
  bool isRefreshing() const { return isRefreshing_; }
  bool isLoadingCache() const { return isLoadingCache_; }

  // For tests: the catalog as if read.
  void setSnapshot(VST3CatalogSnapshot snapshot);

 private:
  struct Pending;

  std::map<std::string, VST3LeftOutModule> catalogLeftOut();

  std::unique_ptr<VST3PluginCatalog> catalog_;
  std::shared_ptr<Pending> cacheLoad_;  // the load started at creation, until taken
  VST3CatalogSnapshot snapshot_ = VST3CatalogSnapshot::empty();
  std::string statusText_ = "Not scanned";
  std::vector<LiveAudioVST3RuntimeIssue> runtimeIssues_;
  std::map<std::string, VST3LeftOutModule> leftOut_;
  std::optional<VST3ScanProgress> scanProgress_;
  std::optional<std::string> retryingModulePath_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for late progress jobs
  bool hasCatalogSnapshot_ = false;
  bool isPreparing_ = false;
  bool isRefreshing_ = false;
  bool isLoadingCache_ = false;
};

}  // namespace vorlantic
