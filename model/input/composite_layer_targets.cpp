#include "model/input/composite_layer_targets.h"

#include <map>

#include "model/input/show_input.h"

namespace vorlantic {

namespace composite_layer_targets_detail {

void appendTargetsOf(const ShowInput& composite, const CompositeInputSettings& settings,
                     const std::map<Uuid, const std::string*>& names,
                     std::vector<CompositeLayerTarget>& targets) {
  std::map<Uuid, int> uses;
  for (const CompositeLayer& layer : settings.layers) ++uses[layer.inputID];
  for (std::size_t p = 0; p < settings.layers.size(); ++p) {
    const CompositeLayer& layer = settings.layers[p];
    const auto found = names.find(layer.inputID);
    const std::string inputName = found == names.end() ? "Missing input" : *found->second;
    std::string name = composite.name + " \u00B7 ";
    if (uses[layer.inputID] > 1) name += std::to_string(p + 1) + " \u00B7 ";
    name += inputName;
    targets.push_back({composite.id, layer, std::move(name)});
  }
}

std::map<Uuid, const std::string*> namesByID(const std::vector<ShowInput>& inputs) {
  std::map<Uuid, const std::string*> names;
  for (const ShowInput& input : inputs) names.emplace(input.id, &input.name);
  return names;
}

}  // namespace composite_layer_targets_detail

std::vector<CompositeLayerTarget> compositeLayerTargets(const std::vector<ShowInput>& inputs) {
  const auto names = composite_layer_targets_detail::namesByID(inputs);
  std::vector<CompositeLayerTarget> targets;
  for (const ShowInput& input : inputs)
    if (const auto* settings = input.source.as<CompositeInputSettings>())
      composite_layer_targets_detail::appendTargetsOf(input, *settings, names, targets);
  return targets;
}

std::optional<CompositeLayerTarget> compositeLayerTarget(const Uuid& layerID,
                                                         const Uuid& compositeID,
                                                         const std::vector<ShowInput>& inputs) {
  const auto names = composite_layer_targets_detail::namesByID(inputs);
  for (const ShowInput& input : inputs) {
    if (input.id != compositeID) continue;
    const auto* settings = input.source.as<CompositeInputSettings>();
    if (!settings) continue;
    std::vector<CompositeLayerTarget> targets;
    composite_layer_targets_detail::appendTargetsOf(input, *settings, names, targets);
    for (CompositeLayerTarget& target : targets)
      if (target.layer.id == layerID) return std::move(target);
  }
  return std::nullopt;
}

}  // namespace vorlantic
