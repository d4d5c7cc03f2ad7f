#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "audio/builtin/vorlantic_built_in_audio_effects.h"
#include "audio/engine/vst3/catalog/vst3_catalog_records.h"
#include "audio/engine/vst3/live_audio_vst3_processing_path.h"
#include "audio/engine/vst3/live_audio_vst3_state_capture.h"
#include "model/audio/audio_mix.h"
#include "model/audio/vst3_effect_chain_target.h"
#include "platform/error.h"
#include "platform/uuid.h"

namespace vorlantic {

struct Show;

struct LiveAudioVST3RuntimeLimits {
  std::int64_t maximumBlockFrameCount = 512;
  std::int64_t maximumCompensatedLatencyFrameCount = 96'000;

  // The show's hosting settings at its rate, the latency rounded up to whole frames.
  // Throws LiveAudioVST3RuntimeConfigurationError (compensatedLatencyFrameCountOverflow).
  static LiveAudioVST3RuntimeLimits of(const Show& show);

  bool operator==(const LiveAudioVST3RuntimeLimits&) const = default;
};

// The context as the operator reads it: source(UUID) or mix(Vorlantic.AudioMix.busA).
std::string describe(const LiveAudioVST3PathContext& context);

class LiveAudioVST3RuntimeConfigurationError : public Error {
 public:
  enum class Kind {
    invalidMaximumBlockFrameCount,
    invalidMaximumCompensatedLatencyFrameCount,
    missingMixEffectChain,
    duplicateMixEffectChain,
    reportedLatencyExceedsLimit,
    compensatedLatencyFrameCountOverflow,
    combinedLatencyOverflow,
  };
  LiveAudioVST3RuntimeConfigurationError(Kind kind, std::int64_t value, AudioMix mix);
  static LiveAudioVST3RuntimeConfigurationError reportedLatencyExceedsLimit(
      const LiveAudioVST3PathContext& context, std::uint64_t reportedFrameCount,
      std::int64_t limit);
  Kind kind() const noexcept { return kind_; }

 private:
  LiveAudioVST3RuntimeConfigurationError(Kind kind, std::string text);
  Kind kind_;
};

// The effect paths a show's sound runs through: one per source strip and one per active
// mix, each padded to the common latency of its group. Until plug-ins are hosted every
// chain is empty, so a path's prepared latency is the built-in limiter's look-ahead.
// Prepared on the main thread; changed and retimed only on the worker queue.
class LiveAudioVST3RuntimeConfiguration {
 public:
  struct Timing {
    std::int64_t sourceFrameCount = 0;
    std::int64_t busAlignmentFrameCount = 0;
    std::int64_t masterFrameCount = 0;
    bool operator==(const Timing&) const = default;
  };

  // Prepares every strip's and active mix's chain from the catalog at the show's rate,
  // on the main thread. Throws LiveAudioVST3RuntimeConfigurationError or
  // VST3EffectChainPreparationError; nothing prepared is kept.
  static std::shared_ptr<LiveAudioVST3RuntimeConfiguration> prepare(
      const Show& show, const VST3CatalogSnapshot& catalog, const std::set<AudioMix>& activeMixes,
      const LiveAudioVST3RuntimeLimits& limits);

  // The same over chains the caller prepares (with the chain, its target, the rate and
  // the block limit): for effects of its own that no module holds.
  using ChainPreparer = std::function<VST3EffectChainPreparation(
      const VST3EffectChain&, const VST3EffectChainTarget&, double, std::int64_t)>;
  static std::shared_ptr<LiveAudioVST3RuntimeConfiguration> prepare(
      const Show& show, const std::set<AudioMix>& activeMixes,
      const LiveAudioVST3RuntimeLimits& limits, const ChainPreparer& preparer);

  // Recomputes the active latencies and the compensating delays.
  Timing retime();
  // False when the target has no path or its chain holds no such effect.
  bool setBypassed(bool bypassed, const VST3EffectChainTarget& target, const Uuid& effectID);
  // False when the target has no path.
  bool setBuiltInEffects(const audio::VorlanticBuiltInEffectsParameters& parameters,
                         const VST3EffectChainTarget& target);
  LiveAudioVST3StateCapture captureStateSnapshot() const;
  // Off the worker, before asking it for a capture: every effect readies the room its
  // state is captured into, so that the worker holds the sound up only for the copies.
  void reserveStateCapture() const;
  std::shared_ptr<LiveAudioVST3ProcessingPath> path(const VST3EffectChainTarget& target) const;
  // The target's compressor and limiter gain reduction now; none without a path. Main
  // thread, while the engine processes.
  std::optional<std::pair<float, float>> builtInGainReductionDecibels(
      const VST3EffectChainTarget& target) const;
  // Switches the target's spectrum tap on, then copies up to `count` of its samples;
  // answers how many it copied (0 without a path or while the tap has none). Main thread.
  std::size_t readSpectrum(float* buffer, std::size_t count, const VST3EffectChainTarget& target);
  void stopSpectrum(const VST3EffectChainTarget& target);
  // Null without a path or such an effect.
  std::shared_ptr<VorlanticVST3Processor> editorProcessor(const VST3EffectChainTarget& target,
                                                          const Uuid& effectID) const;

  const Timing& timing() const noexcept { return timing_; }
  std::int64_t sourceLatencyFrameCount() const noexcept { return sourceLatencyFrameCount_; }
  std::int64_t busAlignmentFrameCount() const noexcept { return busAlignmentFrameCount_; }
  std::int64_t mixLatencyFrameCount() const noexcept { return mixLatencyFrameCount_; }
  std::int64_t totalLatencyFrameCount() const noexcept { return totalLatencyFrameCount_; }
  const std::vector<LiveAudioVST3RuntimeIssue>& issues() const noexcept { return issues_; }
  const std::map<Uuid, std::shared_ptr<LiveAudioVST3ProcessingPath>>& sourcePaths() const {
    return sourcePaths_;
  }
  const std::map<AudioMix, std::shared_ptr<LiveAudioVST3ProcessingPath>>& mixPaths() const {
    return mixPaths_;
  }

 private:
  Timing timing_;
  std::int64_t sourceLatencyFrameCount_ = 0;
  std::int64_t busAlignmentFrameCount_ = 0;
  std::int64_t mixLatencyFrameCount_ = 0;
  std::int64_t totalLatencyFrameCount_ = 0;
  std::vector<LiveAudioVST3RuntimeIssue> issues_;
  std::map<Uuid, std::shared_ptr<LiveAudioVST3ProcessingPath>> sourcePaths_;
  std::map<AudioMix, std::shared_ptr<LiveAudioVST3ProcessingPath>> mixPaths_;
};

}  // namespace vorlantic
