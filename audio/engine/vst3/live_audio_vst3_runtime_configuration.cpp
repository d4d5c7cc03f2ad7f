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
      return "The VST3 maximum processing block must be positive; received " +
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
    case Kind::compensatedLatencyFrameCountOverflow:
      return "The Show sample rate and VST3 compensated-latency limit produce an "
             "unrepresentable frame count.";
    case Kind::combinedLatencyOverflow:
      return "The combined source and mix VST3 latency cannot be represented.";
    case Kind::reportedLatencyExceedsLimit:
      break;
  }
  return {};
}

struct PreparedChain {
  LiveAudioVST3PathContext context;
  std::unique_ptr<VST3EffectChainProcessor> chain;
};

// The largest look-ahead plus reported latency of the chains; a chain reporting more than
// the limit fails the whole preparation.
std::int64_t maximumLatency(const std::vector<const PreparedChain*>& chains, std::int64_t lookAhead,
                            std::int64_t limit) {
  std::int64_t largest = 0;
  for (const PreparedChain* prepared : chains) {
    const std::uint64_t reported = prepared->chain->latencySampleCount();
    if (reported > static_cast<std::uint64_t>(limit))
      throw LiveAudioVST3RuntimeConfigurationError::reportedLatencyExceedsLimit(prepared->context,
                                                                                reported, limit);
    std::int64_t latency = 0;
    if (__builtin_add_overflow(lookAhead, static_cast<std::int64_t>(reported), &latency))
      throw LiveAudioVST3RuntimeConfigurationError(Kind::combinedLatencyOverflow, 0,
                                                   AudioMix::master);
    largest = std::max(largest, latency);
  }
  return largest;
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

LiveAudioVST3RuntimeConfigurationError::LiveAudioVST3RuntimeConfigurationError(Kind kind,
                                                                               std::string text)
    : Error(std::move(text)), kind_(kind) {}

LiveAudioVST3RuntimeConfigurationError
LiveAudioVST3RuntimeConfigurationError::reportedLatencyExceedsLimit(
    const LiveAudioVST3PathContext& context, std::uint64_t reportedFrameCount, std::int64_t limit) {
  return LiveAudioVST3RuntimeConfigurationError(
      Kind::reportedLatencyExceedsLimit,
      "The VST3 path " + describe(context) + " reports " + std::to_string(reportedFrameCount) +
          " latency frames, exceeding the configured " + std::to_string(limit) + "-frame limit.");
}

std::string describe(const LiveAudioVST3PathContext& context) {
  if (const auto* source = context.asSource()) return "source(" + source->id.string() + ")";
  return "mix(Vorlantic.AudioMix." + std::string(toString(context.asMix()->mix)) + ")";
}

LiveAudioVST3RuntimeLimits LiveAudioVST3RuntimeLimits::of(const Show& show) {
  const VST3HostingSettings& hosting = show.audio.vst3Hosting;
  std::int64_t product = 0;
  if (__builtin_mul_overflow(show.audio.sampleRate.hertz,
                             hosting.maximumCompensatedLatencyMilliseconds, &product) ||
      product > std::numeric_limits<std::int64_t>::max() - 999)
    throw LiveAudioVST3RuntimeConfigurationError(Kind::compensatedLatencyFrameCountOverflow, 0,
                                                 AudioMix::master);
  return {hosting.maximumBlockFrameCount, (product + 999) / 1000};
}

std::shared_ptr<LiveAudioVST3RuntimeConfiguration> LiveAudioVST3RuntimeConfiguration::prepare(
    const Show& show, const VST3CatalogSnapshot& catalog, const std::set<AudioMix>& activeMixes,
    const LiveAudioVST3RuntimeLimits& limits) {
  return prepare(show, activeMixes, limits,
                 [&catalog](const VST3EffectChain& chain, const VST3EffectChainTarget&, double rate,
                            std::int64_t maximumFrames) {
                   return VST3EffectChainProcessor::prepare(chain, catalog, rate, maximumFrames);
                 });
}

std::shared_ptr<LiveAudioVST3RuntimeConfiguration> LiveAudioVST3RuntimeConfiguration::prepare(
    const Show& show, const std::set<AudioMix>& activeMixes,
    const LiveAudioVST3RuntimeLimits& limits, const ChainPreparer& preparer) {
  if (limits.maximumBlockFrameCount < 1)
    throw LiveAudioVST3RuntimeConfigurationError(Kind::invalidMaximumBlockFrameCount,
                                                 limits.maximumBlockFrameCount, AudioMix::master);
  if (limits.maximumCompensatedLatencyFrameCount < 0)
    throw LiveAudioVST3RuntimeConfigurationError(Kind::invalidMaximumCompensatedLatencyFrameCount,
                                                 limits.maximumCompensatedLatencyFrameCount,
                                                 AudioMix::master);
  const auto rate = static_cast<double>(show.audio.sampleRate.hertz);

  // Strips in input order; a split input that can split gives its second strip after it.
  struct Strip {
    Uuid id;
    const VST3EffectChain* chain;
    const AudioBuiltInEffects* builtIn;
  };
  std::vector<Strip> strips;
  for (const ShowInput& input : show.inputs) {
    strips.push_back({input.id, &input.audio.effectChain, &input.audio.builtInEffects});
    if (input.audio.hasActiveSplit())
      strips.push_back({input.audio.split->stripID, &input.audio.split->effectChain,
                        &input.audio.split->builtInEffects});
  }

  // Every prepared latency counts the look-ahead, whether or not the limiter is on.
  const auto lookAhead =
      static_cast<std::int64_t>(audio::VorlanticBuiltInAudioEffects(rate).lookAheadFrameCount());
  std::vector<LiveAudioVST3RuntimeIssue> issues;
  auto prepareChain = [&](const VST3EffectChain& chain, const LiveAudioVST3PathContext& context) {
    VST3EffectChainPreparation preparation =
        preparer(chain, context, rate, limits.maximumBlockFrameCount);
    for (const VST3EffectChainPreparationIssue& issue : preparation.issues)
      issues.push_back(
          {context, issue.effectID, VST3EffectRuntimeIssueStage::preparation, issue.message});
    if (!preparation.processor)
      preparation.processor = std::make_unique<VST3EffectChainProcessor>(
          std::vector<VST3EffectChainProcessor::PreparedEffect>{}, limits.maximumBlockFrameCount);
    return PreparedChain{context, std::move(preparation.processor)};
  };
  // A later strip with the same id replaces the earlier one.
  std::map<Uuid, PreparedChain> stripChains;
  std::map<Uuid, const AudioBuiltInEffects*> stripBuiltIns;
  for (const Strip& strip : strips) {
    stripChains.insert_or_assign(
        strip.id, prepareChain(*strip.chain, VST3EffectChainTarget::source(strip.id)));
    stripBuiltIns[strip.id] = strip.builtIn;
  }
  std::map<AudioMix, const AudioMixEffectChain*> mixChains;
  for (const AudioMixEffectChain& chain : show.audio.mixEffectChains) {
    if (!mixChains.emplace(chain.mix, &chain).second)
      throw LiveAudioVST3RuntimeConfigurationError(Kind::duplicateMixEffectChain, 0, chain.mix);
  }
  // Mixes in the order of their raw names: "busA" … "busH", then "master".
  std::vector<AudioMix> mixes(activeMixes.begin(), activeMixes.end());
  std::sort(mixes.begin(), mixes.end(),
            [](AudioMix a, AudioMix b) { return toString(a) < toString(b); });
  std::map<AudioMix, PreparedChain> busChains;
  for (AudioMix mix : mixes) {
    const auto found = mixChains.find(mix);
    if (found == mixChains.end())
      throw LiveAudioVST3RuntimeConfigurationError(Kind::missingMixEffectChain, 0, mix);
    busChains.emplace(mix,
                      prepareChain(found->second->effectChain, VST3EffectChainTarget::mix(mix)));
  }

  std::vector<const PreparedChain*> sources;
  for (const auto& [id, chain] : stripChains) sources.push_back(&chain);
  std::vector<const PreparedChain*> buses;
  std::vector<const PreparedChain*> master;
  for (const auto& [mix, chain] : busChains)
    (mix == AudioMix::master ? master : buses).push_back(&chain);
  const std::int64_t limit = limits.maximumCompensatedLatencyFrameCount;
  const std::int64_t sourceLatency = maximumLatency(sources, lookAhead, limit);
  const std::int64_t busAlignment = maximumLatency(buses, lookAhead, limit);
  const std::int64_t masterLatency = maximumLatency(master, lookAhead, limit);
  std::int64_t mixLatency = 0;
  std::int64_t totalLatency = 0;
  if (__builtin_add_overflow(busAlignment, masterLatency, &mixLatency) ||
      __builtin_add_overflow(sourceLatency, mixLatency, &totalLatency))
    throw LiveAudioVST3RuntimeConfigurationError(Kind::combinedLatencyOverflow, 0,
                                                 AudioMix::master);

  auto configuration = std::make_shared<LiveAudioVST3RuntimeConfiguration>();
  configuration->sourceLatencyFrameCount_ = sourceLatency;
  configuration->busAlignmentFrameCount_ = busAlignment;
  configuration->mixLatencyFrameCount_ = mixLatency;
  configuration->totalLatencyFrameCount_ = totalLatency;
  configuration->issues_ = std::move(issues);
  auto latencyOf = [&](const VST3EffectChainProcessor& chain) {
    return lookAhead + static_cast<std::int64_t>(chain.latencySampleCount());
  };
  for (auto& [id, prepared] : stripChains) {
    const std::int64_t latency = latencyOf(*prepared.chain);
    auto path = std::make_shared<LiveAudioVST3ProcessingPath>(
        rate, latency, sourceLatency - latency, limits.maximumBlockFrameCount,
        std::move(prepared.chain), sourceLatency);
    path->publishBuiltInEffects(engineParameters(*stripBuiltIns.at(id)));
    configuration->sourcePaths_[id] = std::move(path);
  }
  for (auto& [mix, prepared] : busChains) {
    const bool isMaster = mix == AudioMix::master;
    const std::int64_t latency = latencyOf(*prepared.chain);
    auto path = std::make_shared<LiveAudioVST3ProcessingPath>(
        rate, latency, isMaster ? 0 : busAlignment - latency, limits.maximumBlockFrameCount,
        std::move(prepared.chain), isMaster ? 0 : busAlignment);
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

void LiveAudioVST3RuntimeConfiguration::reserveStateCapture() const {
  for (const auto& [id, path] : sourcePaths_) path->effectChain().reserveStateCapture();
  for (const auto& [mix, path] : mixPaths_) path->effectChain().reserveStateCapture();
}

LiveAudioVST3StateCapture LiveAudioVST3RuntimeConfiguration::captureStateSnapshot() const {
  LiveAudioVST3StateCapture capture;
  auto take = [&](LiveAudioVST3ProcessingPath& path, const LiveAudioVST3PathContext& context,
                  std::map<Uuid, VST3EffectStateSnapshot>& into) {
    VST3EffectChainStateCapture chain = path.effectChain().captureStateSnapshot();
    into = std::move(chain.states);
    for (const VST3EffectRuntimeIssue& issue : path.effectChain().runtimeIssueSnapshot())
      capture.issues.push_back({context, issue.effectID, issue.stage, issue.message});
    for (const VST3EffectStateCaptureIssue& issue : chain.issues)
      capture.issues.push_back(
          {context, issue.effectID, VST3EffectRuntimeIssueStage::stateCapture, issue.message});
  };
  for (const auto& [id, path] : sourcePaths_)
    take(*path, VST3EffectChainTarget::source(id), capture.sourceStates[id]);
  // Mixes in the order of their raw names, Master last.
  std::vector<AudioMix> mixes;
  for (const auto& [mix, path] : mixPaths_) mixes.push_back(mix);
  std::sort(mixes.begin(), mixes.end(),
            [](AudioMix a, AudioMix b) { return toString(a) < toString(b); });
  for (AudioMix mix : mixes)
    take(*mixPaths_.at(mix), VST3EffectChainTarget::mix(mix), capture.mixStates[mix]);
  return capture;
}

std::optional<std::pair<float, float>>
LiveAudioVST3RuntimeConfiguration::builtInGainReductionDecibels(
    const VST3EffectChainTarget& target) const {
  const auto found = path(target);
  if (!found) return std::nullopt;
  return std::pair{found->builtIn().compressorGainReductionDecibels(),
                   found->builtIn().limiterGainReductionDecibels()};
}

std::size_t LiveAudioVST3RuntimeConfiguration::readSpectrum(float* buffer, std::size_t count,
                                                            const VST3EffectChainTarget& target) {
  const auto found = path(target);
  if (!found || !buffer || count == 0) return 0;
  audio::VorlanticBuiltInAudioEffects& builtIn = found->builtIn();
  if (!builtIn.spectrumTapEnabled()) builtIn.setSpectrumTapEnabled(true);
  return builtIn.copySpectrumSamples(buffer, count) ? count : 0;
}

void LiveAudioVST3RuntimeConfiguration::stopSpectrum(const VST3EffectChainTarget& target) {
  const auto found = path(target);
  if (found && found->builtIn().spectrumTapEnabled()) found->builtIn().setSpectrumTapEnabled(false);
}

std::shared_ptr<VorlanticVST3Processor> LiveAudioVST3RuntimeConfiguration::editorProcessor(
    const VST3EffectChainTarget& target, const Uuid& effectID) const {
  const auto found = path(target);
  return found ? found->effectChain().editorProcessor(effectID) : nullptr;
}

}  // namespace vorlantic
