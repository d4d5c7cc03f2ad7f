#include "audio/engine/vst3/vst3_runtime_preparation_model.h"

#include "audio/engine/vst3/live_audio_vst3_runtime_configuration.h"
#include "audio/engine/vst3/scanner/vorlantic_vst3_scanner.h"
#include "model/show/show.h"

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

void VST3RuntimePreparationModel::refresh() {
  if (isRefreshing_) return;
  isRefreshing_ = true;
  statusText_ = "Scanning native VST3 effects…";
  runtimeIssues_.clear();
  setSnapshot(VorlanticVST3Scanner::scanStandardLocations().snapshot());
  isRefreshing_ = false;
  statusText_ = snapshot_.issues.empty()
                    ? "Found " + counted(snapshot_.plugins.size(), "VST3 effect", "VST3 effects")
                    : "Found " + counted(snapshot_.plugins.size(), "effect", "effects") +
                          separator +
                          counted(snapshot_.issues.size(), "module issue", "module issues");
}

void VST3RuntimePreparationModel::setSnapshot(VST3CatalogSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  hasCatalogSnapshot_ = true;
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
