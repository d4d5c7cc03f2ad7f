// The framing operations of the show and its inputs, beside the presets they serve.

#include <cstdint>

#include "model/input/show_input.h"
#include "model/show/show.h"

namespace vorlantic {

namespace {

bool recalls(const AutomationAction& action, const Uuid& presetID) {
  const auto* recall = action.kind.as<AutomationActionKind::RecallFramingPreset>();
  return recall && recall->presetID == presetID;
}

}  // namespace

std::int64_t Show::framingPresetUses(const Uuid& presetID) const {
  std::int64_t uses = 0;
  for (const ShowControlMapping& mapping : controlMappings)
    for (const HotkeyStep& step : mapping.steps) uses += recalls(step.action, presetID);
  for (const ShowInput& input : inputs)
    for (const SourceAutomation& rule : input.automations)
      for (const AutomationAction& action : rule.actions) uses += recalls(action, presetID);
  return uses;
}

ShowInput ShowInput::keepingFraming(const ShowInput& of) const {
  ShowInput kept = *this;
  if (source.as<AudioDeviceInputSettings>()) return kept;
  kept.transform = of.transform;
  kept.transformAnimation = of.transformAnimation;
  const auto* mine = source.as<CompositeInputSettings>();
  const auto* theirs = of.source.as<CompositeInputSettings>();
  if (mine && theirs) {
    CompositeInputSettings composite = *mine;
    for (CompositeLayer& layer : composite.layers) {
      for (const CompositeLayer& partner : theirs->layers) {
        if (partner.id == layer.id) {
          layer.transform = partner.transform;
          break;
        }
      }
    }
    kept.source = std::move(composite);
  }
  return kept;
}

}  // namespace vorlantic
