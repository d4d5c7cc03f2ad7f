#include "audio/engine/vst3/vst3_effect_chain_processor.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "audio/engine/vst3/vorlantic_vst3_processor.h"

namespace vorlantic {

namespace {

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::string canonicalModulePath(const std::string& path) {
  std::error_code status;
  const std::filesystem::path standard = std::filesystem::path(path).lexically_normal();
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(standard, status);
  return status ? standard.string() : resolved.string();
}

std::string decimalText(double value) {
  std::string text = std::to_string(value);
  return text;
}

}  // namespace

VST3EffectChainPreparationError::VST3EffectChainPreparationError(Kind kind, double sampleRate,
                                                                 std::int64_t frameCount,
                                                                 std::string text)
    : Error(std::move(text)), kind_(kind), sampleRate_(sampleRate), frameCount_(frameCount) {}

VST3EffectChainPreparationError VST3EffectChainPreparationError::invalidSampleRate(
    double sampleRate) {
  return VST3EffectChainPreparationError(
      Kind::invalidSampleRate, sampleRate, 0,
      "The VST3 effect chain sample rate is invalid: " + decimalText(sampleRate) + ".");
}

VST3EffectChainPreparationError VST3EffectChainPreparationError::invalidMaximumFrameCount(
    std::int64_t frameCount) {
  return VST3EffectChainPreparationError(
      Kind::invalidMaximumFrameCount, 0, frameCount,
      "The VST3 effect chain maximum frame count is invalid: " + std::to_string(frameCount) + ".");
}

std::optional<VST3CatalogPlugin> VST3EffectChainProcessor::resolve(
    const VST3PluginReference& reference, const VST3CatalogSnapshot& catalog) {
  std::vector<const VST3CatalogPlugin*> candidates;
  for (const VST3CatalogPlugin& plugin : catalog.plugins)
    if (plugin.id.moduleIdentifier == reference.moduleIdentifier &&
        plugin.id.classIdentifier == reference.classIdentifier)
      candidates.push_back(&plugin);
  // The hint only chooses among what the catalog lists: a path from a show file is never
  // loaded on its own word.
  if (reference.modulePathHint && !reference.modulePathHint->empty()) {
    const std::string hint = canonicalModulePath(*reference.modulePathHint);
    for (const VST3CatalogPlugin* candidate : candidates)
      if (canonicalModulePath(candidate->modulePath) == hint) return *candidate;
  }
  if (candidates.empty()) return std::nullopt;
  const VST3CatalogPlugin* smallest = candidates.front();
  for (const VST3CatalogPlugin* candidate : candidates)
    if (candidate->modulePath < smallest->modulePath) smallest = candidate;
  return *smallest;
}

VST3EffectChainPreparation VST3EffectChainProcessor::prepare(const VST3EffectChain& chain,
                                                             const VST3CatalogSnapshot& catalog,
                                                             double sampleRate,
                                                             std::int64_t maximumFrameCount) {
  if (!(sampleRate > 0)) throw VST3EffectChainPreparationError::invalidSampleRate(sampleRate);
  if (maximumFrameCount < 1 || maximumFrameCount > 2147483647)
    throw VST3EffectChainPreparationError::invalidMaximumFrameCount(maximumFrameCount);
  std::vector<PreparedEffect> prepared;
  std::vector<VST3EffectChainPreparationIssue> issues;
  for (const VST3EffectSlot& slot : chain.effects) {
    const std::optional<VST3CatalogPlugin> plugin = resolve(slot.plugin, catalog);
    if (!plugin) {
      if (!slot.isBypassed)
        issues.push_back(
            {slot.id, "The saved VST3 effect is not available in the current catalog."});
      continue;
    }
    try {
      prepared.push_back(
          {slot.id,
           VorlanticVST3Processor::create(plugin->modulePath, plugin->id.classIdentifier,
                                          sampleRate, static_cast<std::uint64_t>(maximumFrameCount),
                                          slot.componentState, slot.controllerState),
           slot.isBypassed});
    } catch (const Error& error) {
      issues.push_back({slot.id, error.description()});
    }
  }
  return {std::make_unique<VST3EffectChainProcessor>(prepared, maximumFrameCount),
          std::move(issues)};
}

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
    if (auto editor = std::dynamic_pointer_cast<VorlanticVST3Processor>(effect.processor))
      editorProcessors_[effect.effectID] = std::move(editor);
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

std::shared_ptr<VorlanticVST3Processor> VST3EffectChainProcessor::editorProcessor(
    const Uuid& effectID) const {
  const auto found = editorProcessors_.find(effectID);
  return found == editorProcessors_.end() ? nullptr : found->second;
}

VST3EffectChainStateCapture VST3EffectChainProcessor::captureStateSnapshot() const {
  VST3EffectChainStateCapture capture;
  for (const std::unique_ptr<Node>& node : nodes_) {
    try {
      capture.states[node->effectID] = node->processor->captureStateSnapshot();
    } catch (const Error& error) {
      capture.issues.push_back({node->effectID, error.description()});
    } catch (const std::exception& error) {
      capture.issues.push_back({node->effectID, error.what()});
    }
  }
  return capture;
}

void VST3EffectChainProcessor::reserveStateCapture() const {
  for (const std::unique_ptr<Node>& node : nodes_) node->processor->reserveStateCapture();
}

std::vector<VST3EffectRuntimeIssue> VST3EffectChainProcessor::runtimeIssueSnapshot() const {
  using Stage = VST3EffectRuntimeIssueStage;
  std::vector<VST3EffectRuntimeIssue> issues;
  for (const std::unique_ptr<Node>& node : nodes_) {
    if (node->threwDuringProcessing) {
      issues.push_back({node->effectID, Stage::processing,
                        "The effect crashed internally and was switched off for the rest of the "
                        "session. Remove it and add it again, or reopen the Show, to rebuild it."});
      continue;
    }
    if (node->encounteredProcessingFailure)
      issues.push_back({node->effectID, Stage::processing,
                        "The effect failed while processing audio and was bypassed until reset."});
    if (node->encounteredResetFailure)
      issues.push_back(
          {node->effectID, Stage::reset, "The effect failed to reset and remained bypassed."});
  }
  return issues;
}

}  // namespace vorlantic
