#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine/vst3/catalog/vst3_catalog_records.h"
#include "model/audio/vst3_effect_chain.h"
#include "platform/error.h"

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
  // Off the processing thread, before a capture: readies what the next capture writes
  // into, so that the capture itself, which holds the sound up, only copies.
  virtual void reserveStateCapture() {}
};

class VorlanticVST3Processor;

struct VST3EffectStateCaptureIssue {
  Uuid effectID;
  std::string message;
  bool operator==(const VST3EffectStateCaptureIssue&) const = default;
};

struct VST3EffectChainStateCapture {
  std::map<Uuid, VST3EffectStateSnapshot> states;
  std::vector<VST3EffectStateCaptureIssue> issues;
};

struct VST3EffectChainPreparationIssue {
  Uuid effectID;
  std::string message;
  bool operator==(const VST3EffectChainPreparationIssue&) const = default;
};

class VST3EffectChainPreparationError : public Error {
 public:
  enum class Kind { invalidSampleRate, invalidMaximumFrameCount };
  static VST3EffectChainPreparationError invalidSampleRate(double sampleRate);
  static VST3EffectChainPreparationError invalidMaximumFrameCount(std::int64_t frameCount);
  Kind kind() const noexcept { return kind_; }
  double sampleRate() const noexcept { return sampleRate_; }
  std::int64_t frameCount() const noexcept { return frameCount_; }
  bool operator==(const VST3EffectChainPreparationError& other) const {
    return kind_ == other.kind_ && sampleRate_ == other.sampleRate_ &&
           frameCount_ == other.frameCount_;
  }

 private:
  VST3EffectChainPreparationError(Kind kind, double sampleRate, std::int64_t frameCount,
                                  std::string text);
  Kind kind_;
  double sampleRate_ = 0;
  std::int64_t frameCount_ = 0;
};

struct VST3EffectRuntimeIssue {
  Uuid effectID;
  VST3EffectRuntimeIssueStage stage = VST3EffectRuntimeIssueStage::processing;
  std::string message;
  bool operator==(const VST3EffectRuntimeIssue&) const = default;
};

struct VST3EffectChainPreparation;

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

  // Creates the plug-ins of the chain's slots found in the catalog, on the main thread;
  // a slot that cannot run becomes an issue. Throws VST3EffectChainPreparationError.
  static VST3EffectChainPreparation prepare(const VST3EffectChain& chain,
                                            const VST3CatalogSnapshot& catalog, double sampleRate,
                                            std::int64_t maximumFrameCount);
  // The catalog plug-in a saved reference names: by identity, then the saved location
  // when it still holds it, else the smallest path. Only paths the catalog lists.
  static std::optional<VST3CatalogPlugin> resolve(const VST3PluginReference& reference,
                                                  const VST3CatalogSnapshot& catalog);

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

  // The running plug-in of the effect for its editor and presets, whatever its flags.
  std::shared_ptr<VorlanticVST3Processor> editorProcessor(const Uuid& effectID) const;
  // Every node's state; one that cannot be read becomes an issue.
  VST3EffectChainStateCapture captureStateSnapshot() const;
  // Every node's reserveStateCapture(); from any thread but the processing one.
  void reserveStateCapture() const;
  // The processing and reset failures since preparation.
  std::vector<VST3EffectRuntimeIssue> runtimeIssueSnapshot() const;

  std::int64_t maximumFrameCount() const noexcept { return maximumFrameCount_; }
  std::uint64_t latencySampleCount() const noexcept { return latencySampleCount_; }
  const std::vector<std::unique_ptr<Node>>& nodes() const noexcept { return nodes_; }

 private:
  std::int64_t maximumFrameCount_;
  std::uint64_t latencySampleCount_ = 0;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::map<Uuid, std::shared_ptr<VorlanticVST3Processor>> editorProcessors_;
};

struct VST3EffectChainPreparation {
  std::unique_ptr<VST3EffectChainProcessor> processor;
  std::vector<VST3EffectChainPreparationIssue> issues;
};

}  // namespace vorlantic
