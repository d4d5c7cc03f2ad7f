#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "audio/builtin/vorlantic_built_in_audio_effects.h"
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
  bool operator==(const LiveAudioVST3RuntimeLimits&) const = default;
};

class LiveAudioVST3RuntimeConfigurationError : public Error {
 public:
  enum class Kind {
    invalidMaximumBlockFrameCount,
    invalidMaximumCompensatedLatencyFrameCount,
    missingMixEffectChain,
    duplicateMixEffectChain,
  };
  LiveAudioVST3RuntimeConfigurationError(Kind kind, std::int64_t value, AudioMix mix);
  Kind kind() const noexcept { return kind_; }

 private:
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

  // The running effects of a strip's or mix's chain, in order, as the plug-in host
  // prepares them; every chain is empty without it.
  using PreparedChains = std::function<std::vector<VST3EffectChainProcessor::PreparedEffect>(
      const VST3EffectChainTarget&)>;

  // Throws LiveAudioVST3RuntimeConfigurationError.
  static std::shared_ptr<LiveAudioVST3RuntimeConfiguration> prepare(
      const Show& show, const std::set<AudioMix>& activeMixes,
      const LiveAudioVST3RuntimeLimits& limits, std::int64_t showSampleRate,
      const PreparedChains& chains = {});

  // Recomputes the active latencies and the compensating delays.
  Timing retime();
  // False when the target has no path or its chain holds no such effect.
  bool setBypassed(bool bypassed, const VST3EffectChainTarget& target, const Uuid& effectID);
  // False when the target has no path.
  bool setBuiltInEffects(const audio::VorlanticBuiltInEffectsParameters& parameters,
                         const VST3EffectChainTarget& target);
  LiveAudioVST3StateCapture captureStateSnapshot() const;
  std::shared_ptr<LiveAudioVST3ProcessingPath> path(const VST3EffectChainTarget& target) const;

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
