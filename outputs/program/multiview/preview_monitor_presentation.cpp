#include "outputs/program/multiview/preview_monitor_presentation.h"

#include <memory>

#include "platform/media_host_clock.h"
#include "video/picture/input_picture_join.h"

namespace vorlantic::PreviewMonitorPresentation {

namespace {

const ShowInput* previewInput(const std::optional<Uuid>& id, const std::vector<ShowInput>& inputs) {
  if (!id) return nullptr;
  for (const ShowInput& input : inputs)
    if (input.id == *id) return &input;
  return nullptr;
}

std::optional<MediaTimestamp> previewClockNow() {
  try {
    return MediaHostClock::currentTimestamp();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<MonitorInputFraming> framing(const std::optional<Uuid>& previewInputID,
                                           const std::vector<ShowInput>& inputs,
                                           const VideoSettings& video,
                                           const ShowAnimationSettings& animations,
                                           const std::optional<MediaTimestamp>& now) {
  const ShowInput* input = previewInput(previewInputID, inputs);
  if (!input || !now) return std::nullopt;
  std::optional<InputTransform> placement =
      input->transformAt(*now, animations.areTransformAnimationsEnabled, std::nullopt);
  const VideoPresentationMode mode = input->videoConversionOverride
                                         ? input->videoConversionOverride->presentationMode
                                         : video.inputConversion.presentationMode;
  if (!placement) {
    if (mode == VideoPresentationMode::fit) return std::nullopt;
    placement = InputTransform::default_();
  }
  return MonitorInputFraming{*placement, static_cast<double>(video.width),
                             static_cast<double>(video.height), mode, std::nullopt};
}

std::optional<MonitorInputFraming> framing(const std::optional<Uuid>& previewInputID,
                                           const std::vector<ShowInput>& inputs,
                                           const VideoSettings& video,
                                           const ShowAnimationSettings& animations) {
  if (!previewInput(previewInputID, inputs)) return std::nullopt;
  return framing(previewInputID, inputs, video, animations, previewClockNow());
}

std::optional<InputColorAdjustment> color(const std::optional<Uuid>& previewInputID,
                                          const std::vector<ShowInput>& inputs) {
  const ShowInput* input = previewInput(previewInputID, inputs);
  if (!input) return std::nullopt;
  return InputPictureJoin::join(input->colorAdjustment, input->chromaKey, input->videoEffects);
}

std::function<std::optional<MonitorInputFraming>(const Uuid&)> animatedFraming(
    const std::vector<ShowInput>& inputs, const VideoSettings& video,
    const ShowAnimationSettings& animations) {
  auto captured = std::make_shared<const std::vector<ShowInput>>(inputs);
  return [captured, video, animations](const Uuid& id) {
    return framing(id, *captured, video, animations);
  };
}

}  // namespace vorlantic::PreviewMonitorPresentation
