#pragma once

// The VST3 face of one open show: its catalog (read from the standard locations in this
// process), the preparation of its effect chains with the limits of its settings, and
// the status text and issues the operator reads. Main thread only.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/engine/vst3/catalog/vst3_catalog_records.h"
#include "model/audio/audio_mix.h"
#include "model/audio/live_audio_vst3_state_capture.h"

namespace vorlantic {

struct Show;
class LiveAudioVST3RuntimeConfiguration;

class VST3RuntimePreparationModel {
 public:
  // A new model over the standard locations.
  static std::shared_ptr<VST3RuntimePreparationModel> live() {
    return std::make_shared<VST3RuntimePreparationModel>();
  }

  // Reads every installed module again.
  void refresh();
  // The show's chains prepared for the engine, or null with the reason as the status.
  std::shared_ptr<LiveAudioVST3RuntimeConfiguration> prepare(const Show& show,
                                                             const std::set<AudioMix>& activeMixes);
  // Whether an effect that is not bypassed sits on a strip or an active mix.
  static bool hasEnabledEffects(const Show& show, const std::set<AudioMix>& activeMixes);

  const VST3CatalogSnapshot& snapshot() const { return snapshot_; }
  const std::string& statusText() const { return statusText_; }
  const std::vector<LiveAudioVST3RuntimeIssue>& runtimeIssues() const { return runtimeIssues_; }
  bool hasCatalogSnapshot() const { return hasCatalogSnapshot_; }
  bool isPreparing() const { return isPreparing_; }
  bool isRefreshing() const { return isRefreshing_; }

  // For tests: the catalog as if read.
  void setSnapshot(VST3CatalogSnapshot snapshot);

 private:
  VST3CatalogSnapshot snapshot_ = VST3CatalogSnapshot::empty();
  std::string statusText_ = "Not scanned";
  std::vector<LiveAudioVST3RuntimeIssue> runtimeIssues_;
  bool hasCatalogSnapshot_ = false;
  bool isPreparing_ = false;
  bool isRefreshing_ = false;
};

}  // namespace vorlantic
