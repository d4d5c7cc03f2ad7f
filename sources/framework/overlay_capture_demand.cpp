#include "sources/framework/overlay_capture_demand.h"

#include "model/switcher/switcher_runtime_state.h"

namespace vorlantic {

namespace {

bool collapsed(const ShowInput& input) { return input.isCardCollapsed.value_or(false); }

bool isOverlayOrWebPage(const ShowInput& input) {
  return input.source.as<LocalHTMLOverlaySettings>() || input.source.as<WebInputSettings>();
}

}  // namespace

OverlayCaptureDemandKey OverlayCaptureDemandKey::of(const ShowInput& input) {
  OverlayCaptureDemandKey key;
  key.id = input.id;
  key.isCardCollapsed = collapsed(input);
  key.isOverlayOnAir = input.overlayPlacement && input.overlayPlacement->isOnAir;
  if (const auto* composite = input.source.as<CompositeInputSettings>())
    for (const CompositeLayer& layer : composite->layers)
      if (layer.isVisible) key.compositeLayerIDs.push_back(layer.inputID);
  return key;
}

std::set<Uuid> OverlayCaptureDemandResolver::programInputIDs(const SwitcherRuntimeState& in) {
  std::set<Uuid> ids;
  if (in.programInputID) ids.insert(*in.programInputID);
  if (in.transition && in.transition->targetInputID) ids.insert(*in.transition->targetInputID);
  return ids;
}

std::map<Uuid, OverlaySourceCaptureDemand> OverlayCaptureDemandResolver::demands(
    const std::vector<ShowInput>& inputs, const std::optional<Uuid>& previewInputID,
    const std::set<Uuid>& programInputIDs, const std::set<Uuid>& transitioningInputIDs,
    const std::set<Uuid>& multiviewInputIDs) {
  std::set<Uuid> inUseThroughComposites;
  for (const ShowInput& input : inputs) {
    const auto* composite = input.source.as<CompositeInputSettings>();
    if (!composite) continue;
    const bool inUse = programInputIDs.count(input.id) != 0 || previewInputID == input.id ||
                       multiviewInputIDs.count(input.id) != 0 || !collapsed(input);
    if (!inUse) continue;
    for (const CompositeLayer& layer : composite->layers)
      if (layer.isVisible) inUseThroughComposites.insert(layer.inputID);
  }
  std::map<Uuid, OverlaySourceCaptureDemand> result;
  for (const ShowInput& input : inputs) {
    if (!isOverlayOrWebPage(input)) continue;
    const bool full = programInputIDs.count(input.id) != 0 || previewInputID == input.id ||
                      (input.overlayPlacement && input.overlayPlacement->isOnAir) ||
                      inUseThroughComposites.count(input.id) != 0 ||
                      transitioningInputIDs.count(input.id) != 0 ||
                      multiviewInputIDs.count(input.id) != 0;
    result[input.id] = full               ? OverlaySourceCaptureDemand::full
                       : collapsed(input) ? OverlaySourceCaptureDemand::idle
                                          : OverlaySourceCaptureDemand::card;
  }
  return result;
}

}  // namespace vorlantic
