#include "model/file/show_open_repair.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>
#include <variant>

#include "model/file/show_open_repair_fixes.h"
#include "model/text/path_standardizing.h"
#include "model/text/text_trimming.h"

namespace vorlantic {

namespace {

// Enough fixes for any show a person made; a file that needs more is damaged beyond
// what the repair should keep guessing at.
constexpr int roundBudget = 5000;

}  // namespace

ShowOpenRepair::Result ShowOpenRepair::repair(const Show& original) {
  Result cleaned{original, {}};
  cleaned.changes = retireStreamDeckKeys(cleaned.show);
  for (std::string& line : resolveSharedPresses(cleaned.show))
    cleaned.changes.push_back(std::move(line));
  return open_repair::repairRounds(
      std::move(cleaned), [](const Show& show) { show.validate(); }, apply);
}

ShowOpenRepair::Result open_repair::repairRounds(
    ShowOpenRepair::Result result, const std::function<void(const Show&)>& validate,
    const std::function<std::string(const ShowValidationError&, Show&)>& apply) {
  // Each fix gets two attempts: the same fault reported a third time in a row is one the
  // fixes cannot clear.
  std::optional<ShowValidationError> previous;
  bool repeated = false;
  for (int budget = roundBudget;;) {
    std::optional<ShowValidationError> error;
    try {
      validate(result.show);
      return result;
    } catch (const ShowValidationError& thrown) {
      error = thrown;
    }
    if (previous && *error == *previous) {
      if (repeated) throw *error;
      repeated = true;
    } else {
      repeated = false;
    }
    previous = error;
    result.changes.push_back(apply(*error, result.show));
    if (--budget == 0) throw *previous;
  }
}

std::vector<std::string> ShowOpenRepair::retireStreamDeckKeys(Show& show) {
  std::vector<std::string> lines;
  for (ShowControlMapping& mapping : show.controlMappings) {
    if (!std::holds_alternative<ControlTriggerIdentity::RetiredStreamDeck>(mapping.trigger.value))
      continue;
    mapping.trigger = ControlTriggerIdentity::unassigned();
    mapping.learnedLabel.reset();
    lines.push_back("Hotkey " + mapping.spokenName(show.inputs) +
                    " was on a Stream Deck key, which the Stream Deck plugin no longer learns; a "
                    "key with the plugin's Hotkey action presses it instead.");
  }
  return lines;
}

std::vector<std::string> ShowOpenRepair::resolveSharedPresses(Show& show) {
  SharedPressResolution resolution = resolvingSharedPresses(show.controlMappings);
  if (resolution.unlearned.empty()) return {};
  show.controlMappings = std::move(resolution.mappings);
  std::vector<std::string> lines;
  for (const SharedPress& press : resolution.unlearned) {
    const std::string lost = press.lost.spokenName(show.inputs);
    const std::string label =
        press.kept.learnedLabel ? " (" + *press.kept.learnedLabel + ")" : std::string();
    lines.push_back("Hotkey " + lost + " had the same key" + label + " as " +
                    press.kept.spokenName(show.inputs) + ", which is the one that ran; " + lost +
                    " has no key now.");
  }
  return lines;
}

std::string ShowOpenRepair::apply(const ShowValidationError& error, Show& show) {
  if (auto line = open_repair::fixShowWide(error, show)) return *line;
  if (auto line = open_repair::fixInput(error, show)) return *line;
  if (auto line = open_repair::fixSourceOrAutomation(error, show)) return *line;
  // Only the routing faults, which validation never reports, have no fix.
  return "An audio routing setting could not be used and was left as it is.";
}

std::string ShowOpenRepair::inputName(const Uuid& inputID, const Show& show) {
  for (const ShowInput& input : show.inputs) {
    if (!(input.id == inputID)) continue;
    const std::string_view name = trimmingWhitespaceAndNewlines(input.name);
    return name.empty() ? "A source" : std::string(name);
  }
  return "A source";
}

std::string ShowOpenRepair::describe(double value) {
  if (!std::isfinite(value)) return "not a number";
  // Beyond this a double has no hundredths to round.
  double rounded = std::fabs(value) < 1e15 ? std::round(value * 100) / 100 : value;
  if (rounded == 0) rounded = 0;  // never "-0"
  char buffer[400];
  const auto [end, status] =
      std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 2);
  if (status != std::errc()) return "not a number";
  std::string text(buffer, end);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

void ShowOpenRepair::removeInput(const Uuid& inputID, Show& show) {
  std::erase_if(show.inputs, [&](const ShowInput& input) { return input.id == inputID; });
}

void ShowOpenRepair::mutateComposite(const Uuid& inputID, Show& show,
                                     const std::function<void(CompositeInputSettings&)>& change) {
  open_repair::mutateKind<CompositeInputSettings>(show, inputID, change);
}

void ShowOpenRepair::mutateCompositeLayer(const Uuid& layerID, const Uuid& inputID, Show& show,
                                          const std::function<void(CompositeLayer&)>& change) {
  mutateComposite(inputID, show, [&](CompositeInputSettings& composite) {
    for (CompositeLayer& layer : composite.layers)
      if (layer.id == layerID) change(layer);
  });
}

void ShowOpenRepair::mutateMedia(const Uuid& inputID, Show& show,
                                 const std::function<void(MediaFileInputSettings&)>& change) {
  open_repair::mutateKind<MediaFileInputSettings>(show, inputID, change);
}

void ShowOpenRepair::mutateImage(const Uuid& inputID, Show& show,
                                 const std::function<void(ImageInputSettings&)>& change) {
  open_repair::mutateKind<ImageInputSettings>(show, inputID, change);
}

void ShowOpenRepair::mutateOverlay(const Uuid& inputID, Show& show,
                                   const std::function<void(LocalHTMLOverlaySettings&)>& change) {
  open_repair::mutateKind<LocalHTMLOverlaySettings>(show, inputID, change);
}

void ShowOpenRepair::mutateAutomationActions(
    const Uuid& inputID, Show& show, const std::function<void(AutomationActionKind&)>& change) {
  ShowInput* input = open_repair::firstInput(show, inputID);
  if (!input) return;
  for (SourceAutomation& rule : input->automations)
    for (AutomationAction& action : rule.actions) change(action.kind);
}

void ShowOpenRepair::mutateEffects(
    Show& show, const std::function<void(VST3EffectChain&, bool& flag)>& change) {
  bool flag = false;
  for (AudioMixEffectChain& mixChain : show.audio.mixEffectChains)
    change(mixChain.effectChain, flag);
  for (ShowInput& input : show.inputs) {
    change(input.audio.effectChain, flag);
    if (input.audio.split) change(input.audio.split->effectChain, flag);
  }
}

bool ShowOpenRepair::namesSameFile(std::string_view storedPath, std::string_view reportedPath) {
  return isSamePath(standardizedFilePath(storedPath), reportedPath);
}

}  // namespace vorlantic
