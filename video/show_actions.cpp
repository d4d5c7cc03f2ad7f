#include "video/show_actions.h"

#include <fmt/format.h>

#include <mutex>

#include "model/automation/automation_action.h"
#include "model/input/composite_layer_targets.h"
#include "platform/media_host_clock.h"
#include "video/hub/live_video_frame_store.h"
#include "video/picture/temporal_noise_reducer.h"
#include "video/program/composite_render_configuration_store.h"
#include "video/show_auto_director.h"
#include "video/switcher_controller.h"

namespace vorlantic {

namespace show_actions_detail {
namespace {

const ShowInput* findInput(const std::vector<ShowInput>& inputs, const Uuid& id) {
  for (const ShowInput& input : inputs)
    if (input.id == id) return &input;
  return nullptr;
}

bool isSoundOnly(const ShowInput& input) {
  return input.source.as<AudioDeviceInputSettings>() != nullptr;
}

const SwitcherCommand& overlayCommand() {
  static const SwitcherCommand command{SwitcherCommand::Fade{std::nullopt}};
  return command;
}

bool& effectFlag(InputVideoEffects& effects, InputVideoEffects::Kind kind) {
  switch (kind) {
    case InputVideoEffects::Kind::blackAndWhite:
      return effects.blackAndWhite.isOn;
    case InputVideoEffects::Kind::noiseReduction:
      return effects.noiseReduction.isOn;
    case InputVideoEffects::Kind::blur:
      return effects.blur.isOn;
    case InputVideoEffects::Kind::sharpen:
      return effects.sharpen.isOn;
    case InputVideoEffects::Kind::vignette:
      break;
  }
  return effects.vignette.isOn;
}

void lend(ShowInput& input, OverlayPriority priority) {
  input.overlayPlacement = InputOverlayPlacement{priority, false, true};
}

}  // namespace
}  // namespace show_actions_detail

using namespace show_actions_detail;

std::optional<ShowInput> QuickOverlayTarget::activeQuickOverlayInput(
    const std::optional<Uuid>& inputID, const std::vector<ShowInput>& in) {
  if (!inputID) return std::nullopt;
  const ShowInput* input = findInput(in, *inputID);
  if (input && input->overlayPlacement && input->overlayPlacement->isOnAir) return *input;
  return std::nullopt;
}

// ---- directing

void ShowDirectingController::takeOverlay(const Uuid& inputID) {
  const Show show = environment.show();
  const ShowInput* found = findInput(show.inputs, inputID);
  if (!found || isSoundOnly(*found)) return;
  if (!found->overlayPlacement) {
    ShowInput lent = *found;
    lend(lent, environment.pendingQuickOverlayPriority());
    environment.commitInputUpdate(lent);
  }
  switcher.takeOverlay(inputID, overlayCommand());
}

void ShowDirectingController::takeQuickOverlay() {
  if (const std::optional<ShowInput> up = overlayUpForQuickButton()) {
    switcher.takeOverlay(up->id, overlayCommand());
    return;
  }
  const std::optional<Uuid> preview = switcher.currentState().previewInputID;
  if (!preview) return;
  const Show show = environment.show();
  const ShowInput* found = findInput(show.inputs, *preview);
  if (!found || isSoundOnly(*found)) return;
  if (!found->overlayPlacement) {
    ShowInput lent = *found;
    lend(lent, environment.pendingQuickOverlayPriority());
    environment.commitInputUpdate(lent);
    environment.setQuickOverlayInputID(lent.id);
  }
  switcher.takeOverlay(*preview, overlayCommand());
}

std::optional<ShowInput> ShowDirectingController::overlayUpForQuickButton() const {
  const Show show = environment.show();
  if (auto active = QuickOverlayTarget::activeQuickOverlayInput(environment.quickOverlayInputID(),
                                                                show.inputs))
    return active;
  if (const std::optional<Uuid> preview = switcher.currentState().previewInputID) {
    const ShowInput* input = findInput(show.inputs, *preview);
    if (input && input->overlayPlacement && input->overlayPlacement->isOnAir) return *input;
  }
  return std::nullopt;
}

void ShowDirectingController::returnLentPlacement(const Uuid& inputID) {
  if (environment.quickOverlayInputID() == inputID)
    environment.setQuickOverlayInputID(std::nullopt);
  const Show show = environment.show();
  const ShowInput* found = findInput(show.inputs, inputID);
  if (!found || !found->overlayPlacement || found->overlayPlacement->isLent != true) return;
  ShowInput returned = *found;
  returned.overlayPlacement.reset();
  environment.commitInputUpdate(returned);
}

void ShowDirectingController::toggleAutoDirectorIfItCanRun() {
  if (!autoDirector.isRunning()) {
    const Show show = environment.show();
    if (show.autoDirector.resolving(show.inputs).steps.size() < 2) return;
    autoDirector.start();
    return;
  }
  autoDirector.stop("the operator switched it off");
}

// ---- source state

void ShowSourceStateController::setInputTransformAnimationEnabled(const Uuid& inputID,
                                                                  bool isEnabled) {
  const Show show = environment.show();
  const ShowInput* found = findInput(show.inputs, inputID);
  if (!found || !found->transformAnimation || found->transformAnimation->isEnabled == isEnabled)
    return;
  ShowInput changed = *found;
  changed.transformAnimation->isEnabled = isEnabled;
  environment.commitInputUpdate(changed);
  environment.journal(JournalLevel::info,
                      changed.name + ": zoom/position animation " + (isEnabled ? "on" : "off"));
}

std::optional<std::string> ShowSourceStateController::noiseReductionRefusal(
    const Uuid& inputID) const {
  constexpr const char* effect = "noise reduction";
  if (inputID == AutomationAction::programTargetID())
    return fmt::format("Not switched on: Program has no {} of its own; it is set on each camera.",
                       effect);
  const Show show = environment.show();
  const ShowInput* input = findInput(show.inputs, inputID);
  if (!input) return std::nullopt;
  const InputSourceSettings& source = input->source;
  const bool liveOrMedia = source.as<BlackmagicInputSettings>() ||
                           source.as<MediaFileInputSettings>() || source.as<NDIInputSettings>() ||
                           source.as<NetworkInputSettings>() || source.as<UVCInputSettings>() ||
                           source.as<WindowCaptureSettings>();
  if (liveOrMedia) {
    if (TemporalNoiseFilterAvailability::isAvailable()) return std::nullopt;
    // The temporal noise filter is our own, so no system release would bring it.
    return fmt::format("Not switched on: {}'s {} is not available on this computer.", input->name,
                       effect);
  }
  return fmt::format("Not switched on: {} is not a live or media input, so it has no {}.",
                     input->name, effect);
}

void ShowSourceStateController::setVideoEffectOn(const Uuid& inputID,
                                                 InputVideoEffects::Kind effect, bool isOn) {
  if (effect == InputVideoEffects::Kind::noiseReduction && isOn) {
    if (const std::optional<std::string> refusal = noiseReductionRefusal(inputID)) {
      environment.journal(JournalLevel::notice, *refusal);
      return;
    }
  }
  const Show show = environment.show();
  if (inputID == AutomationAction::programTargetID()) {
    InputVideoEffects effects = show.program.videoEffects.value_or(InputVideoEffects::default_());
    bool& flag = effectFlag(effects, effect);
    if (flag == isOn) return;
    flag = isOn;
    environment.updateProgramVideoEffects(effects);
    return;
  }
  const ShowInput* found = findInput(show.inputs, inputID);
  if (!found || isSoundOnly(*found)) return;
  ShowInput changed = *found;
  InputVideoEffects effects = changed.videoEffects.value_or(InputVideoEffects::default_());
  bool& flag = effectFlag(effects, effect);
  if (flag == isOn) return;
  flag = isOn;
  changed.videoEffects = effects;
  environment.commitInputUpdate(changed);
}

void ShowSourceStateController::setCompositeLayerVisible(const Uuid& compositeID,
                                                         const Uuid& layerID, bool isVisible) {
  const Show show = environment.show();
  const ShowInput* found = findInput(show.inputs, compositeID);
  if (!found || !found->source.as<CompositeInputSettings>()) return;
  ShowInput changed = *found;
  CompositeInputSettings settings = *changed.source.as<CompositeInputSettings>();
  for (CompositeLayer& layer : settings.layers) {
    if (layer.id != layerID) continue;
    if (layer.isVisible == isVisible) return;
    layer.isVisible = isVisible;
    changed.source = settings;
    environment.commitInputUpdate(changed);
    return;
  }
}

void ShowSourceStateController::recallFramingPreset(const Uuid& inputID,
                                                    const std::optional<Uuid>& layerID,
                                                    const Uuid& presetID,
                                                    std::int64_t milliseconds) {
  const Show show = environment.show();
  const FramingPreset* preset = nullptr;
  std::size_t number = 0;
  for (std::size_t i = 0; i < show.framingPresets.size(); ++i)
    if (show.framingPresets[i].id == presetID) {
      preset = &show.framingPresets[i];
      number = i + 1;
      break;
    }
  if (!preset) return;
  const ShowInput* found = findInput(show.inputs, inputID);
  if (!found) return;
  ShowInput changed = *found;
  std::string name = found->name;
  if (layerID) {
    const CompositeInputSettings* composite = found->source.as<CompositeInputSettings>();
    if (!composite) return;
    CompositeInputSettings settings = *composite;
    bool hasLayer = false;
    for (CompositeLayer& layer : settings.layers)
      if (layer.id == *layerID) {
        layer.transform = preset->framing;
        hasLayer = true;
      }
    if (!hasLayer) return;
    changed.source = settings;
    if (const auto target = compositeLayerTarget(*layerID, inputID, show.inputs))
      name = target->name;
  } else {
    if (isSoundOnly(*found)) return;
    changed.transform = preset->framing;
  }
  const FramingGlide::Target target{inputID, layerID};
  std::optional<MediaTimestamp> now;
  try {
    now = environment.currentTimestamp();
  } catch (const std::exception&) {
  }
  bool glides = false;
  if (now) glides = compositeRenderConfiguration.glide(target, preset->framing, milliseconds, *now);
  if (!(changed == *found) && !environment.commitInputUpdate(changed)) {
    if (now) compositeRenderConfiguration.glide(target, preset->framing, 0, *now);
    return;
  }
  std::string line = fmt::format("{}: framing preset {} '{}'", name, number, preset->name);
  if (glides && milliseconds > 0)
    line += fmt::format(", over {:.1f} s", static_cast<double>(milliseconds) / 1000.0);
  environment.journal(JournalLevel::info, line);
}

void ShowSourceStateController::setTransformAnimationsEnabled(bool enabled) {
  if (environment.show().animations.areTransformAnimationsEnabled == enabled) return;
  environment.setTransformAnimationsEnabled(enabled);
  environment.journal(JournalLevel::info, std::string("Zoom/position animation ") +
                                              (enabled ? "enabled" : "disabled") + " show-wide");
}

}  // namespace vorlantic
