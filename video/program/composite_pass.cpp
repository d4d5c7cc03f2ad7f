#include "video/program/composite_pass.h"

#include "video/picture/input_picture_join.h"
#include "video/program/composite_render_configuration.h"

namespace vorlantic {

CompositePass::CompositePass(const CompositeInputSettings& settings,
                             const CompositeRenderConfiguration& configuration,
                             const std::optional<Uuid>& compositeID,
                             const std::optional<MediaTimestamp>& at, const Snapshot& snapshot) {
  signature.video = configuration.video;
  layers.reserve(settings.layers.size());
  signature.layers.reserve(settings.layers.size());
  const VideoPresentationMode defaultMode = configuration.video.inputConversion.presentationMode;
  for (const CompositeLayer& layer : settings.layers) {
    // NaN opacity is not above 0 either.
    if (!layer.isVisible || !(layer.opacity > 0)) continue;
    std::optional<LiveVideoRenderSnapshot> picture = snapshot(layer.inputID);
    if (!picture) continue;
    const auto input = configuration.inputsByID.find(layer.inputID);
    const ShowInput* shown = input == configuration.inputsByID.end() ? nullptr : &input->second;
    const VideoPresentationMode mode = shown && shown->videoConversionOverride
                                           ? shown->videoConversionOverride->presentationMode
                                           : defaultMode;
    std::optional<InputColorAdjustment> color;
    if (shown)
      color = InputPictureJoin::join(shown->colorAdjustment, shown->chromaKey, shown->videoEffects);
    InputTransform framing = layer.transform.value_or(InputTransform::default_());
    if (compositeID && at) {
      if (const auto glide =
              configuration.glides.find(FramingGlide::Target{*compositeID, layer.id});
          glide != configuration.glides.end())
        framing = glide->second.framing(*at);
    }
    signature.layers.push_back(
        {layer.inputID, picture->revision, mode, layer.opacity, framing, color});
    layers.push_back(ProgramCompositeLayer{
        std::move(picture->surface), mode, layer.opacity, std::move(framing), std::move(color),
        std::nullopt, LiveVideoFrameIdentity{layer.inputID, picture->revision}});
  }
}

}  // namespace vorlantic
