#include "audio/engine/vst3/live_audio_vst3_runtime_configuration.h"

#include <algorithm>
#include <limits>
#include <string>

#include "audio/engine/builtin_effects_conversion.h"
#include "model/show/show.h"

namespace vorlantic {

namespace live_audio_vst3_runtime_configuration_internal {

using Kind = LiveAudioVST3RuntimeConfigurationError::Kind;

std::string describe(Kind kind, std::int64_t value, AudioMix mix) {
  switch (kind) {
    case Kind::invalidMaximumBlockFrameCount:
      return "The VST3 maximum block size must be at least one frame; received " +
             std::to_string(value) + " frames.";
    case Kind::invalidMaximumCompensatedLatencyFrameCount:
      return "The VST3 compensated-latency limit must not be negative; received " +
             std::to_string(value) + " frames.";
    case Kind::missingMixEffectChain:
      return "The Show does not contain the required " + std::string(toString(mix)) +
             " VST3 effect chain.";
    case Kind::duplicateMixEffectChain:
      return "The Show contains more than one " + std::string(toString(mix)) +
             " VST3 effect chain.";
  }
  return {};
}

std::int64_t activeLatency(LiveAudioVST3ProcessingPath& path) {
  const std::uint64_t chain = path.effectChain().activeLatencySampleCount();
  const auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::int64_t capped = static_cast<std::int64_t>(std::min(chain, largest));
  return capped > std::numeric_limits<std::int64_t>::max() - path.builtInLatencyFrameCount()
             ? std::numeric_limits<std::int64_t>::max()
             : capped + path.builtInLatencyFrameCount();
}

// The largest active latency of the paths, and each one's delay up to it.
template <class Paths>
std::int64_t align(const Paths& paths) {
  std::int64_t largest = 0;
  for (const auto& path : paths) largest = std::max(largest, activeLatency(*path));
  for (const auto& path : paths) {
    StereoLatencyCompensator& compensator = path->compensator();
    compensator.setDelayFrameCount(std::clamp<std::int64_t>(largest - activeLatency(*path), 0,
                                                            compensator.capacityFrameCount()));
  }
  return largest;
}

}  // namespace live_audio_vst3_runtime_configuration_internal

using namespace live_audio_vst3_runtime_configuration_internal;

LiveAudioVST3RuntimeConfigurationError::LiveAudioVST3RuntimeConfigurationError(Kind kind,
                                                                               std::int64_t value,
                                                                               AudioMix mix)
    : Error(describe(kind, value, mix)), kind_(kind) {}

std::shared_ptr<LiveAudioVST3RuntimeConfiguration> LiveAudioVST3RuntimeConfiguration::prepare(
    const Show& show, const std::set<AudioMix>& activeMixes,
    const LiveAudioVST3RuntimeLimits& limits, std::int64_t showSampleRate,
    const PreparedChains& chains) {
  if (limits.maximumBlockFrameCount < 1)
    throw LiveAudioVST3RuntimeConfigurationError(Kind::invalidMaximumBlockFrameCount,
                                                 limits.maximumBlockFrameCount, AudioMix::master);
  if (limits.maximumCompensatedLatencyFrameCount < 0)
    throw LiveAudioVST3RuntimeConfigurationError(Kind::invalidMaximumCompensatedLatencyFrameCount,
                                                 limits.maximumCompensatedLatencyFrameCount,
                                                 AudioMix::master);
  const auto rate = static_cast<double>(showSampleRate);

  // Strips in input order; a split input that can split gives its second strip after it.
  struct Strip {
    Uuid id;
    const AudioBuiltInEffects* builtIn;
  };
  std::vector<Strip> strips;
  for (const ShowInput& input : show.inputs) {
    strips.push_back({input.id, &input.audio.builtInEffects});
    if (input.audio.hasActiveSplit())
      strips.push_back({input.audio.split->stripID, &input.audio.split->builtInEffects});
  }
  std::map<AudioMix, const AudioMixEffectChain*> mixChains;
  for (const AudioMixEffectChain& chain : show.audio.mixEffectChains) {
    if (!mixChains.emplace(chain.mix, &chain).second)
      throw LiveAudioVST3RuntimeConfigurationError(Kind::duplicateMixEffectChain, 0, chain.mix);
  }
  for (AudioMix mix : activeMixes) {
    if (!mixChains.contains(mix))
      throw LiveAudioVST3RuntimeConfigurationError(Kind::missingMixEffectChain, 0, mix);
  }

  // Every prepared latency counts the look-ahead, whether or not the limiter is on.
  const auto lookAhead =
      static_cast<std::int64_t>(audio::VorlanticBuiltInAudioEffects(rate).lookAheadFrameCount());
  auto chainFor = [&](const VST3EffectChainTarget& target) {
    return std::make_unique<VST3EffectChainProcessor>(
        chains ? chains(target) : std::vector<VST3EffectChainProcessor::PreparedEffect>{},
        limits.maximumBlockFrameCount);
  };
  auto latencyOf = [&](const VST3EffectChainProcessor& chain) {
    return lookAhead + static_cast<std::int64_t>(chain.latencySampleCount());
  };
  std::map<Uuid, std::unique_ptr<VST3EffectChainProcessor>> stripChains;
  for (const Strip& strip : strips)
    stripChains[strip.id] = chainFor(VST3EffectChainTarget::source(strip.id));
  std::map<AudioMix, std::unique_ptr<VST3EffectChainProcessor>> busChains;
  for (AudioMix mix : activeMixes) busChains[mix] = chainFor(VST3EffectChainTarget::mix(mix));
  std::int64_t sourceLatency = 0;
  for (const auto& [id, chain] : stripChains)
    sourceLatency = std::max(sourceLatency, latencyOf(*chain));
  std::int64_t busAlignment = 0;
  std::int64_t masterLatency = 0;
  for (const auto& [mix, chain] : busChains) {
    if (mix == AudioMix::master) {
      masterLatency = latencyOf(*chain);
    } else {
      busAlignment = std::max(busAlignment, latencyOf(*chain));
    }
  }

  auto configuration = std::make_shared<LiveAudioVST3RuntimeConfiguration>();
  configuration->sourceLatencyFrameCount_ = sourceLatency;
  configuration->busAlignmentFrameCount_ = busAlignment;
  configuration->mixLatencyFrameCount_ = busAlignment + masterLatency;
  configuration->totalLatencyFrameCount_ = sourceLatency + busAlignment + masterLatency;
  for (const Strip& strip : strips) {
    // A later strip with the same id replaces the earlier one.
    auto chain = std::move(stripChains.at(strip.id));
    if (!chain) chain = chainFor(VST3EffectChainTarget::source(strip.id));
    const std::int64_t latency = latencyOf(*chain);
    auto path = std::make_shared<LiveAudioVST3ProcessingPath>(
        rate, latency, sourceLatency - latency, limits.maximumBlockFrameCount, std::move(chain),
        sourceLatency);
    path->publishBuiltInEffects(engineParameters(*strip.builtIn));
    configuration->sourcePaths_[strip.id] = std::move(path);
  }
  for (AudioMix mix : activeMixes) {
    const bool isMaster = mix == AudioMix::master;
    auto chain = std::move(busChains.at(mix));
    const std::int64_t latency = latencyOf(*chain);
    auto path = std::make_shared<LiveAudioVST3ProcessingPath>(
        rate, latency, isMaster ? 0 : busAlignment - latency, limits.maximumBlockFrameCount,
        std::move(chain), isMaster ? 0 : busAlignment);
    path->publishBuiltInEffects(engineParameters(mixChains.at(mix)->builtInEffects));
    configuration->mixPaths_[mix] = std::move(path);
  }
  configuration->retime();
  return configuration;
}

LiveAudioVST3RuntimeConfiguration::Timing LiveAudioVST3RuntimeConfiguration::retime() {
  std::vector<LiveAudioVST3ProcessingPath*> sources;
  for (const auto& [id, path] : sourcePaths_) sources.push_back(path.get());
  std::vector<LiveAudioVST3ProcessingPath*> buses;
  for (const auto& [mix, path] : mixPaths_)
    if (mix != AudioMix::master) buses.push_back(path.get());
  const auto master = mixPaths_.find(AudioMix::master);
  timing_ = Timing{align(sources), align(buses),
                   master == mixPaths_.end() ? 0 : activeLatency(*master->second)};
  return timing_;
}

std::shared_ptr<LiveAudioVST3ProcessingPath> LiveAudioVST3RuntimeConfiguration::path(
    const VST3EffectChainTarget& target) const {
  if (const auto* source = target.asSource()) {
    const auto found = sourcePaths_.find(source->id);
    return found == sourcePaths_.end() ? nullptr : found->second;
  }
  const auto found = mixPaths_.find(target.asMix()->mix);
  return found == mixPaths_.end() ? nullptr : found->second;
}

bool LiveAudioVST3RuntimeConfiguration::setBypassed(bool bypassed,
                                                    const VST3EffectChainTarget& target,
                                                    const Uuid& effectID) {
  const auto found = path(target);
  if (!found || !found->effectChain().setBypassed(bypassed, effectID)) return false;
  retime();
  return true;
}

bool LiveAudioVST3RuntimeConfiguration::setBuiltInEffects(
    const audio::VorlanticBuiltInEffectsParameters& parameters,
    const VST3EffectChainTarget& target) {
  const auto found = path(target);
  if (!found) return false;
  if (found->publishBuiltInEffects(parameters)) retime();
  return true;
}

LiveAudioVST3StateCapture LiveAudioVST3RuntimeConfiguration::captureStateSnapshot() const {
  // No chain holds a plug-in, so there is no state to read: every path yields nothing.
  LiveAudioVST3StateCapture capture;
  for (const auto& [id, path] : sourcePaths_) capture.sourceStates[id];
  for (const auto& [mix, path] : mixPaths_) capture.mixStates[mix];
  return capture;
}

}  // namespace vorlantic
