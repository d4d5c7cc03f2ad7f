// The checks of one input: its settings, its effect chains and its automation rules.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/show/show.h"
#include "model/show/show_validation_error.h"
#include "model/tests/show/show_validation_fixtures.h"

namespace vorlantic {
namespace show_validation_inputs_test {
namespace {

using namespace validation_fixtures;

TEST(ShowValidation, EffectChains) {
  const auto changed = [](void (*change)(VST3EffectSlot&)) {
    VST3EffectSlot effect = slot(40);
    change(effect);
    return effect;
  };
  // Each slot is added to the camera's own chain.
  const std::vector<ValueRow<VST3EffectSlot>> slotRows = {
      {"a well-formed slot", slot(40), std::nullopt},
      {"lower-case class identifier", changed([](VST3EffectSlot& e) {
         e.plugin.classIdentifier = "0123456789abcdef0123456789abcdef";
       }),
       std::nullopt},
      {"31 digits", changed([](VST3EffectSlot& e) {
         e.plugin.classIdentifier = "0123456789ABCDEF0123456789ABCDE";
       }),
       E::invalidVST3ClassIdentifier(id(40), "0123456789ABCDEF0123456789ABCDE")},
      {"32 characters with a g", changed([](VST3EffectSlot& e) {
         e.plugin.classIdentifier = "0123456789ABCDEF0123456789ABCDEg";
       }),
       E::invalidVST3ClassIdentifier(id(40), "0123456789ABCDEF0123456789ABCDEg")},
      {"blank module", changed([](VST3EffectSlot& e) { e.plugin.moduleIdentifier = "\n"; }),
       E::missingVST3ModuleIdentifier(id(40))},
      {"blank name", changed([](VST3EffectSlot& e) { e.plugin.name = ""; }),
       E::missingVST3EffectName(id(40))},
      {"module before class before name", changed([](VST3EffectSlot& e) {
         e.plugin.moduleIdentifier = "";
         e.plugin.classIdentifier = "";
         e.plugin.name = "";
       }),
       E::missingVST3ModuleIdentifier(id(40))},
      {"empty path hint", changed([](VST3EffectSlot& e) { e.plugin.modulePathHint = " "; }),
       E::emptyVST3ModulePathHint(id(40))},
      {"path hint set",
       changed([](VST3EffectSlot& e) { e.plugin.modulePathHint = "/usr/lib/vst3/R.vst3"; }),
       std::nullopt},
  };
  const std::vector<Row> rows = {
      {"twice in one chain",
       [](Show& s) {
         s.inputs[0].audio.effectChain.effects = {slot(40), slot(40)};
       },
       E::duplicateVST3EffectID(id(40))},
      {"in a mix chain and an input chain: met second, at the input",
       [](Show& s) {
         chainOf(s, AudioMix::busG).effects.push_back(slot(40));
         s.inputs[0].audio.effectChain.effects.push_back(slot(40));
         s.inputs[0].transform = badTransform();
       },
       E::duplicateVST3EffectID(id(40))},
      {"the input's earlier faults come first",
       [](Show& s) {
         chainOf(s, AudioMix::busG).effects.push_back(slot(40));
         s.inputs[0].audio.effectChain.effects.push_back(slot(40));
         s.inputs[0].audio.balance = 3;
       },
       E::invalidInputAudioBalance(id(1), 3)},
      {"in an input chain and a second-strip chain",
       [](Show& s) {
         s.inputs[0].audio.effectChain.effects.push_back(slot(40));
         s.inputs[0].audio.split = split(50, 51);
         s.inputs[0].audio.split->effectChain.effects.push_back(slot(40));
       },
       E::duplicateVST3EffectID(id(40))},
      {"in two inputs",
       [](Show& s) {
         s.inputs[0].audio.effectChain.effects.push_back(slot(40));
         s.inputs.push_back(camera(2));
         s.inputs[1].audio.effectChain.effects.push_back(slot(40));
       },
       E::duplicateVST3EffectID(id(40))},
  };
  Show base = newShow();
  base.inputs = {camera(1)};
  expectValueRows<VST3EffectSlot>(slotRows, base, [](Show& s, const VST3EffectSlot& effect) {
    s.inputs[0].audio.effectChain.effects.push_back(effect);
  });
  expectRows(rows, base);
}

TEST(ShowValidation, InputChecks) {
  const std::vector<Row> rows = {
      {"a second input with the first one's id, before its own faults",
       [](Show& s) {
         ShowInput twin = images(1, {});
         twin.name = "";
         s.inputs.push_back(twin);
       },
       E::duplicateInputID(id(1))},
      {"blank name", [](Show& s) { s.inputs[1].name = "\r\n"; }, E::emptyInputName(id(2))},
      {"delay 0", [](Show& s) { s.inputs[0].synchronizationDelay.milliseconds = 0; }, std::nullopt},
      {"delay -1", [](Show& s) { s.inputs[0].synchronizationDelay.milliseconds = -1; },
       E::negativeInputSynchronizationDelay(id(1), -1)},
      {"gain -60 dB", [](Show& s) { s.inputs[0].audio.gain.decibels = -60; }, std::nullopt},
      {"gain +12.1 dB", [](Show& s) { s.inputs[0].audio.gain.decibels = 12.1; },
       E::invalidInputAudioGain(id(1), 12.1)},
      {"balance -1.5", [](Show& s) { s.inputs[0].audio.balance = -1.5; },
       E::invalidInputAudioBalance(id(1), -1.5)},
      {"first channel 0", [](Show& s) { s.inputs[0].audio.channelSelection.firstChannel = 0; },
       E::invalidInputAudioChannelSelection(id(1), 0)},
      {"a split", [](Show& s) { s.inputs[0].audio.split = split(50, 51); }, std::nullopt},
      {"strip id of another input", [](Show& s) { s.inputs[0].audio.split = split(2, 51); },
       E::duplicateAudioStripID(id(1))},
      {"strip id of an input later in the list",
       [](Show& s) {
         s.inputs[0].audio.split = split(50, 51);
         s.inputs.push_back(camera(51));
       },
       E::duplicateAudioStripID(id(1))},
      {"first-strip id of its own input", [](Show& s) { s.inputs[0].audio.split = split(50, 1); },
       E::duplicateAudioStripID(id(1))},
      {"one id for both strips", [](Show& s) { s.inputs[0].audio.split = split(50, 50); },
       E::duplicateAudioStripID(id(1))},
      {"strip ids repeated by a later input",
       [](Show& s) {
         s.inputs[0].audio.split = split(50, 51);
         s.inputs.push_back(camera(3));
         s.inputs[2].audio.split = split(52, 50);
       },
       E::duplicateAudioStripID(id(3))},
      {"split gain", [](Show& s) { s.inputs[0].audio.split = split(50, 51, 12.5); },
       E::invalidSplitAudioLevel(id(1))},
      {"enabled split of a mono input",
       [](Show& s) {
         s.inputs[0].audio.split = split(50, 51);
         s.inputs[0].audio.channelSelection.mode = InputAudioChannelSelection::Mode::mono;
       },
       E::splitAudioWithoutAPair(id(1))},
      {"enabled split without the input's own sound",
       [](Show& s) {
         s.inputs[0].audio.split = split(50, 51);
         s.inputs[0].audio.pairing = InputAudioPairing::none();
       },
       E::splitAudioWithoutAPair(id(1))},
      {"disabled split of a mono input",
       [](Show& s) {
         s.inputs[0].audio.split = split(50, 51);
         s.inputs[0].audio.split->isEnabled = false;
         s.inputs[0].audio.channelSelection.mode = InputAudioChannelSelection::Mode::mono;
       },
       std::nullopt},
      {"transform on an audio device", [](Show& s) { s.inputs[1].transform = badTransform(); },
       E::inputTransformUnsupported(id(2))},
      {"invalid transform", [](Show& s) { s.inputs[0].transform = badTransform(); },
       E::invalidInputTransform(id(1))},
      {"invalid frame shape",
       [](Show& s) {
         InputTransform placed = InputTransform::default_();
         placed.shape = InputFrameShape{0.1, 0.01, "not a colour"};
         s.inputs[0].transform = placed;
       },
       E::invalidInputFrameShape(id(1))},
      {"animation on an audio device",
       [](Show& s) { s.inputs[1].transformAnimation = InputTransformAnimation{}; },
       E::inputTransformAnimationUnsupported(id(2))},
      {"invalid animation",
       [](Show& s) { s.inputs[0].transformAnimation = InputTransformAnimation{}; },
       E::invalidInputTransformAnimation(id(1))},
      {"colour adjustment on an audio device, even an invalid one",
       [](Show& s) {
         InputColorAdjustment adjustment;
         adjustment.saturation = 5;
         s.inputs[1].colorAdjustment = adjustment;
       },
       E::inputColorAdjustmentUnsupported(id(2))},
      {"invalid colour adjustment",
       [](Show& s) {
         InputColorAdjustment adjustment;
         adjustment.saturation = 5;
         s.inputs[0].colorAdjustment = adjustment;
       },
       E::invalidInputColorAdjustment(id(1))},
      {"chroma key on an audio device", [](Show& s) { s.inputs[1].chromaKey = greenKey(); },
       E::inputChromaKeyUnsupported(id(2))},
      {"a green key", [](Show& s) { s.inputs[0].chromaKey = greenKey(); }, std::nullopt},
      {"a grey key",
       [](Show& s) {
         InputChromaKey grey = greenKey();
         grey.keyColour = {0.5, 0.5, 0.5};
         s.inputs[0].chromaKey = grey;
       },
       E::invalidInputChromaKey(id(1))},
      {"video effects on an audio device",
       [](Show& s) { s.inputs[1].videoEffects = InputVideoEffects{}; },
       E::inputVideoEffectsUnsupported(id(2))},
      {"invalid video effects",
       [](Show& s) {
         InputVideoEffects effects;
         effects.blur.radius = 0.06;
         s.inputs[0].videoEffects = effects;
       },
       E::invalidInputVideoEffects(id(1))},
      {"noise reduction on a camera", [](Show& s) { s.inputs[0].videoEffects = denoised(); },
       std::nullopt},
      {"noise reduction on images",
       [](Show& s) {
         s.inputs.push_back(images(3, {"/Shows/a.png"}));
         s.inputs[2].videoEffects = denoised();
       },
       E::inputNoiseReductionUnsupported(id(3))},
      {"overlay placement on an audio device",
       [](Show& s) { s.inputs[1].overlayPlacement = placement(1); },
       E::overlayPlacementUnsupported(id(2))},
      {"overlay priority 4", [](Show& s) { s.inputs[0].overlayPlacement = placement(4); },
       std::nullopt},
      {"overlay priority 0", [](Show& s) { s.inputs[0].overlayPlacement = placement(0); },
       E::invalidOverlayPriority(id(1), 0)},
      {"overlay priority 5", [](Show& s) { s.inputs[0].overlayPlacement = placement(5); },
       E::invalidOverlayPriority(id(1), 5)},
      {"camera and audio device armed",
       [](Show& s) {
         s.inputs[0].isArmedForInputRecording = true;
         s.inputs[1].isArmedForInputRecording = true;
       },
       std::nullopt},
      {"images armed",
       [](Show& s) {
         s.inputs.push_back(images(3, {"/Shows/a.png"}));
         s.inputs[2].isArmedForInputRecording = true;
       },
       E::inputRecordingArmedOnUnsupportedInput(id(3))},
      {"images not armed",
       [](Show& s) {
         s.inputs.push_back(images(3, {"/Shows/a.png"}));
         s.inputs[2].isArmedForInputRecording = false;
       },
       std::nullopt},
  };
  Show base = newShow();
  base.inputs = {camera(1), microphone(2)};
  expectRows(rows, base);
}

// One input with a fault at every one of its checks: each wins over the later ones.
TEST(ShowValidation, InputChecksReportInTheirOrder) {
  const std::vector<Row> steps = {
      {"name", [](Show& s) { s.inputs[0].name = " "; }, E::emptyInputName(id(1))},
      {"delay", [](Show& s) { s.inputs[0].synchronizationDelay.milliseconds = -5; },
       E::negativeInputSynchronizationDelay(id(1), -5)},
      {"audio", [](Show& s) { s.inputs[0].audio.channelSelection.firstChannel = -1; },
       E::invalidInputAudioChannelSelection(id(1), -1)},
      {"split", [](Show& s) { s.inputs[0].audio.split = split(50, 51, 40); },
       E::invalidSplitAudioLevel(id(1))},
      {"transform", [](Show& s) { s.inputs[0].transform = badTransform(); },
       E::invalidInputTransform(id(1))},
      {"animation", [](Show& s) { s.inputs[0].transformAnimation = InputTransformAnimation{}; },
       E::invalidInputTransformAnimation(id(1))},
      {"colour",
       [](Show& s) {
         InputColorAdjustment adjustment;
         adjustment.contrast = -1;
         s.inputs[0].colorAdjustment = adjustment;
       },
       E::invalidInputColorAdjustment(id(1))},
      {"key", [](Show& s) { s.inputs[0].chromaKey = InputChromaKey{}; },
       E::invalidInputChromaKey(id(1))},
      {"effects", [](Show& s) { s.inputs[0].videoEffects = denoised(); },
       E::inputNoiseReductionUnsupported(id(1))},
      {"overlay placement", [](Show& s) { s.inputs[0].overlayPlacement = placement(9); },
       E::invalidOverlayPriority(id(1), 9)},
      {"recording", [](Show& s) { s.inputs[0].isArmedForInputRecording = true; },
       E::inputRecordingArmedOnUnsupportedInput(id(1))},
      {"automations", [](Show& s) { s.inputs[0].automations = {rule(60, {})}; },
       E::emptyAutomationRule(id(1), id(60))},
      {"source",
       [](Show& s) {
         s.inputs[0].source = WebInputSettings{"https://example.com", 1920, 1080, 0};
       },
       E::invalidWebFrameRate(id(1), 0)},
  };
  Show base = newShow();
  base.inputs = {web(1)};
  expectStepsInOrder(steps, base);
}

TEST(ShowValidation, AutomationRules) {
  using Rules = std::vector<SourceAutomation>;
  const auto one = [](const AutomationActionKind& kind) {
    return Rules{rule(60, {action(61, kind)})};
  };
  const auto cameraFault = [](AutomationActionVerb verb) {
    return E::invalidAutomationCameraSettings(id(1), std::string(operatorLabel(verb)));
  };
  constexpr std::int64_t longest = 9'223'372'036'854;
  // The camera's rules.
  const std::vector<ValueRow<Rules>> rows = {
      {"repeated rule id", Rules{rule(60, {action(61, K::Cut{})}), rule(60, {})},
       E::duplicateAutomationRuleID(id(1), id(60))},
      {"delay 30000 ms", Rules{rule(60, {action(61, K::Cut{})}, 30000)}, std::nullopt},
      {"delay 30001 ms", Rules{rule(60, {action(61, K::Cut{})}, 30001)},
       E::invalidAutomationDelay(id(1), 30001)},
      {"delay -1 ms", Rules{rule(60, {action(61, K::Cut{})}, -1)},
       E::invalidAutomationDelay(id(1), -1)},
      {"delay before missing actions", Rules{rule(60, {}, 40000)},
       E::invalidAutomationDelay(id(1), 40000)},
      {"no actions, before a later rule's faults",
       Rules{rule(60, {action(61, K::Cut{})}), rule(62, {}),
             rule(63, {action(64, K::Cut{}), action(64, K::Cut{})})},
       E::emptyAutomationRule(id(1), id(62))},
      {"repeated action id", Rules{rule(60, {action(61, K::Cut{}), action(61, K::Cut{})})},
       E::duplicateAutomationActionID(id(1), id(61))},
      {"one action id in two rules",
       Rules{rule(60, {action(61, K::Cut{})}), rule(62, {action(61, K::Cut{})})}, std::nullopt},
      {"fade without a length", one(K::Fade{}), std::nullopt},
      {"fade of 0 ms", one(K::Fade{0}), E::invalidAutomationFadeDuration(id(1), 0)},
      {"the longest fade", one(K::Fade{longest}), std::nullopt},
      {"a fade too long for nanoseconds", one(K::Fade{longest + 1}),
       E::invalidAutomationFadeDuration(id(1), longest + 1)},
      {"fadePreview is not checked", one(K::FadePreview{0}), std::nullopt},
      {"item -1", one(K::GoToItem{-1}), E::invalidAutomationItemIndex(id(1), -1)},
      {"gain +13 dB", one(K::SetGain{13}), E::invalidAutomationGain(id(1), 13)},
      {"mix gain -61 dB", one(K::SetMixGain{AudioMix::busE, -61}),
       E::invalidAutomationGain(id(1), -61)},
      {"camera preset 10", one(K::RecallCameraPreset{10, std::nullopt}),
       E::invalidAutomationCameraPreset(id(1), 10)},
      {"camera preset 9 at speed 2", one(K::RecallCameraPreset{9, 2.0}),
       cameraFault(AutomationActionVerb::recallCameraPreset)},
      {"camera preset 9 at full speed", one(K::RecallCameraPreset{9, 1.0}), std::nullopt},
      {"phone zoom 200", one(K::SetPhoneZoom{200, std::nullopt}),
       cameraFault(AutomationActionVerb::setPhoneZoom)},
      {"phone zoom 2 over 500 ms", one(K::SetPhoneZoom{2, 500}), std::nullopt},
      {"zoom step of 0 %", one(K::StepPhoneZoom{0}),
       cameraFault(AutomationActionVerb::stepPhoneZoom)},
      {"nudge of 20 ms", one(K::NudgeCamera{CameraNudgeDirection::up, 0.5, 20}),
       cameraFault(AutomationActionVerb::nudgeCamera)},
      {"camera home", one(K::CameraHome{}), std::nullopt},
      {"capture without a length", one(K::CaptureReplayClip{}), std::nullopt},
      {"capture of 300 s", one(K::CaptureReplayClip{300}), std::nullopt},
      {"capture of 0 s", one(K::CaptureReplayClip{0}),
       E::invalidAutomationCaptureDuration(id(1), 0)},
      {"capture of 301 s", one(K::CaptureReplayClip{301}),
       E::invalidAutomationCaptureDuration(id(1), 301)},
      {"framing glide of 10 s", one(K::RecallFramingPreset{id(90), std::nullopt, 10000}),
       std::nullopt},
      {"framing glide of 10.001 s", one(K::RecallFramingPreset{id(90), std::nullopt, 10001}),
       E::invalidFramingGlide(id(1), 10001)},
  };
  Show base = newShow();
  base.inputs = {camera(1)};
  expectValueRows<Rules>(rows, base,
                         [](Show& s, const Rules& rules) { s.inputs[0].automations = rules; });
}

}  // namespace
}  // namespace show_validation_inputs_test
}  // namespace vorlantic
