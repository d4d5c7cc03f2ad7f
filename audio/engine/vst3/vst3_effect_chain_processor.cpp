#include "audio/engine/vst3/vst3_effect_chain_processor.h"

#include <limits>

namespace vorlantic {

namespace {

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

VST3EffectChainProcessor::Node::Node(const Uuid& effectID,
                                     std::shared_ptr<VST3EffectProcessing> processor, bool bypassed)
    : effectID(effectID), processor(std::move(processor)), bypassed(bypassed) {}

VST3EffectChainProcessor::VST3EffectChainProcessor(
    const std::vector<PreparedEffect>& preparedEffects, std::int64_t maximumFrameCount)
    : maximumFrameCount_(maximumFrameCount) {
  nodes_.reserve(preparedEffects.size());
  for (const PreparedEffect& effect : preparedEffects) {
    if (!effect.processor) continue;
    nodes_.push_back(std::make_unique<Node>(effect.effectID, effect.processor, effect.isBypassed));
    latencySampleCount_ =
        saturatingSum(latencySampleCount_, effect.processor->latencySampleCount());
  }
}

void VST3EffectChainProcessor::process(float* left, float* right, std::int64_t frameCount,
                                       std::int64_t continuousSampleTime) noexcept {
  if (frameCount <= 0 || frameCount > maximumFrameCount_) return;
  for (const std::unique_ptr<Node>& node : nodes_) {
    if (node->bypassed.load(std::memory_order_relaxed) || node->failedDuringProcessing) continue;
    VorlanticVST3Outcome outcome;
    try {
      outcome = node->processor->processLeft(left, right, static_cast<std::uint64_t>(frameCount),
                                             continuousSampleTime);
    } catch (...) {
      // An effect that lets an exception escape is treated as one that reported it.
      outcome = VorlanticVST3Outcome::threw;
    }
    if (outcome == VorlanticVST3Outcome::succeeded) continue;
    if (outcome == VorlanticVST3Outcome::threw) node->threwDuringProcessing = true;
    node->failedDuringProcessing = true;
    node->encounteredProcessingFailure = true;
  }
}

bool VST3EffectChainProcessor::resetProcessing() noexcept {
  bool result = true;
  for (const std::unique_ptr<Node>& node : nodes_) {
    if (node->threwDuringProcessing) {
      result = false;
      continue;
    }
    VorlanticVST3Outcome outcome;
    try {
      outcome = node->processor->resetProcessing();
    } catch (...) {
      outcome = VorlanticVST3Outcome::threw;
    }
    if (outcome == VorlanticVST3Outcome::succeeded) {
      node->failedDuringProcessing = false;
      continue;
    }
    if (outcome == VorlanticVST3Outcome::threw) node->threwDuringProcessing = true;
    node->failedDuringProcessing = true;
    node->encounteredResetFailure = true;
    result = false;
  }
  return result;
}

std::uint64_t VST3EffectChainProcessor::activeLatencySampleCount() const noexcept {
  std::uint64_t latency = 0;
  for (const std::unique_ptr<Node>& node : nodes_) {
    if (!node->bypassed.load(std::memory_order_relaxed))
      latency = saturatingSum(latency, node->processor->latencySampleCount());
  }
  return latency;
}

bool VST3EffectChainProcessor::setBypassed(bool bypassed, const Uuid& effectID) noexcept {
  for (const std::unique_ptr<Node>& node : nodes_) {
    if (node->effectID == effectID) {
      node->bypassed.store(bypassed, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

}  // namespace vorlantic
