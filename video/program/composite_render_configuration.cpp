#include "video/program/composite_render_configuration.h"

#include "model/sources/audio_device_input_settings.h"
#include "model/sources/composite_input_settings.h"
#include "video/picture/input_picture_join.h"

namespace vorlantic {

CompositeRenderConfiguration::CompositeRenderConfiguration(
    const Show& show, const std::map<FramingGlide::Target, FramingGlide>& givenGlides)
    : video(show.video),
      inputs(show.inputs),
      animations(show.animations),
      programPicture(show.program.pictureAdjustment()) {
  for (const ShowInput& input : inputs) inputsByID.emplace(input.id, input);
  for (const auto& [target, glide] : givenGlides)
    if (restingFraming(target, inputsByID) == glide.to) glides.emplace(target, glide);
}

std::optional<InputTransform> CompositeRenderConfiguration::restingFraming(
    const FramingGlide::Target& target, const std::unordered_map<Uuid, ShowInput>& inputsByID) {
  const auto it = inputsByID.find(target.inputID);
  if (it == inputsByID.end()) return std::nullopt;
  const ShowInput& input = it->second;
  if (!target.layerID) {
    if (input.source.as<AudioDeviceInputSettings>()) return std::nullopt;
    return input.transform.value_or(InputTransform::default_());
  }
  const auto* composite = input.source.as<CompositeInputSettings>();
  if (!composite) return std::nullopt;
  for (const CompositeLayer& layer : composite->layers)
    if (layer.id == *target.layerID) return layer.transform.value_or(InputTransform::default_());
  return std::nullopt;
}

std::optional<ProgramInputAppearance> ProgramInputAppearance::make(
    const Uuid& inputID, const CompositeRenderConfiguration& configuration, MediaTimestamp at) {
  const auto it = configuration.inputsByID.find(inputID);
  if (it == configuration.inputsByID.end()) return std::nullopt;
  const ShowInput& input = it->second;
  const bool animates = configuration.animations.areTransformAnimationsEnabled &&
                        input.transformAnimation && input.transformAnimation->isEnabled;
  std::optional<FramingGlide> glide;
  if (const auto g = configuration.glides.find(FramingGlide::Target{inputID, std::nullopt});
      g != configuration.glides.end())
    glide = g->second;
  std::optional<InputColorAdjustment> color =
      InputPictureJoin::join(input.colorAdjustment, input.chromaKey, input.videoEffects);
  if (!input.transform && !color && !animates && !input.videoConversionOverride && !glide)
    return std::nullopt;
  ProgramInputAppearance appearance;
  appearance.transform =
      input.transformAt(at, configuration.animations.areTransformAnimationsEnabled, glide);
  appearance.color = std::move(color);
  if (input.videoConversionOverride)
    appearance.presentationMode = input.videoConversionOverride->presentationMode;
  return appearance;
}

}  // namespace vorlantic
