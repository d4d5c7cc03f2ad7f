#include "model/sources/composite_input_settings.h"

namespace vorlantic {

const CompositeInputSettings& CompositeInputSettings::empty() {
  static const CompositeInputSettings settings{};
  return settings;
}

CompositeLayer Coding<CompositeLayer>::decode(const Decoder& d) {
  const auto c = d.keyed();
  CompositeLayer layer;
  layer.id = c.require<Uuid>("id");
  layer.inputID = c.require<Uuid>("inputID");
  layer.isVisible = c.require<bool>("isVisible");
  layer.isAudioEnabled = c.optional<bool>("isAudioEnabled");
  layer.opacity = c.require<double>("opacity");
  layer.transform = c.optional<InputTransform>("transform");
  return layer;
}

void Coding<CompositeLayer>::encode(Encoder& e, const CompositeLayer& layer) {
  auto c = e.keyed();
  c.put("id", layer.id);
  c.put("inputID", layer.inputID);
  c.put("isVisible", layer.isVisible);
  c.put("isAudioEnabled", layer.isAudioEnabled);
  c.put("opacity", layer.opacity);
  c.put("transform", layer.transform);
}

CompositeInputSettings Coding<CompositeInputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  return CompositeInputSettings{c.require<std::vector<CompositeLayer>>("layers")};
}

void Coding<CompositeInputSettings>::encode(Encoder& e, const CompositeInputSettings& settings) {
  auto c = e.keyed();
  c.put("layers", settings.layers);
}

}  // namespace vorlantic
