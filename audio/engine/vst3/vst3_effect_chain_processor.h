#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/audio/live_audio_vst3_state_capture.h"
#include "platform/uuid.h"

namespace vorlantic {

// What a plug-in call came to.
enum class VorlanticVST3Outcome : std::int32_t { succeeded = 0, failed = 1, threw = 2 };

// One running effect of a chain.
class VST3EffectProcessing {
 public:
  virtual ~VST3EffectProcessing() = default;
  virtual std::uint64_t latencySampleCount() const noexcept = 0;
  // In place on planar stereo.
  virtual VorlanticVST3Outcome processLeft(float* left, float* right, std::uint64_t frameCount,
                                           std::int64_t continuousSampleTime) = 0;
  virtual VorlanticVST3Outcome resetProcessing() = 0;
  // Throws the effect's Error when it cannot be read.
  virtual VST3EffectStateSnapshot captureStateSnapshot() = 0;
};

// The running form of one effect chain: its effects in order, each switched off when it
// fails (until a reset succeeds) or throws (for good). Processing allocates nothing.
class VST3EffectChainProcessor {
 public:
  struct PreparedEffect {
    Uuid effectID;
    std::shared_ptr<VST3EffectProcessing> processor;
    bool isBypassed = false;
  };

  struct Node {
    Node(const Uuid& effectID, std::shared_ptr<VST3EffectProcessing> processor, bool bypassed);

    Uuid effectID;
    std::shared_ptr<VST3EffectProcessing> processor;
    std::atomic<bool> bypassed;
    bool failedDuringProcessing = false;
    bool encounteredProcessingFailure = false;
    bool encounteredResetFailure = false;
    bool threwDuringProcessing = false;
  };

  VST3EffectChainProcessor(const std::vector<PreparedEffect>& preparedEffects,
                           std::int64_t maximumFrameCount);
  VST3EffectChainProcessor(const VST3EffectChainProcessor&) = delete;
  VST3EffectChainProcessor& operator=(const VST3EffectChainProcessor&) = delete;

  // Runs one block (1 … maximumFrameCount frames) through the nodes in order; a node that
  // is bypassed or switched off is skipped.
  void process(float* left, float* right, std::int64_t frameCount,
               std::int64_t continuousSampleTime) noexcept;
  // True when every node reset cleanly; a node that has thrown is left alone.
  bool resetProcessing() noexcept;
  // Of the nodes not bypassed now, saturating.
  std::uint64_t activeLatencySampleCount() const noexcept;
  // True when a node has the id.
  bool setBypassed(bool bypassed, const Uuid& effectID) noexcept;

  std::int64_t maximumFrameCount() const noexcept { return maximumFrameCount_; }
  std::uint64_t latencySampleCount() const noexcept { return latencySampleCount_; }
  const std::vector<std::unique_ptr<Node>>& nodes() const noexcept { return nodes_; }

 private:
  std::int64_t maximumFrameCount_;
  std::uint64_t latencySampleCount_ = 0;
  std::vector<std::unique_ptr<Node>> nodes_;
};

}  // namespace vorlantic
