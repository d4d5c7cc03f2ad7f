// Fixes of the faults of one input as a whole: identity, delay, sound, picture and the
// layers of composites. Each acts on the first input with the error's id.

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "model/audio/input_audio_gain.h"
#include "model/file/show_open_repair.h"
#include "model/file/show_open_repair_fixes.h"

namespace vorlantic::open_repair {

namespace {

using E = ShowValidationError;
using C = ShowValidationError::Case;
using R = ShowOpenRepair;

// Runs the change on the first input with the id, when there is one.
template <class Change>
void onInput(Show& show, const Uuid& id, Change change) {
  if (ShowInput* input = firstInput(show, id)) change(*input);
}

double gainInRange(double decibels) {
  return std::isfinite(decibels) ? std::clamp(decibels, InputAudioGain::minimumDecibels,
                                              InputAudioGain::maximumDecibels)
                                 : 0.0;
}

void removeLayersShowing(Show& show, const Uuid& compositeID, const std::set<Uuid>& shown) {
  R::mutateComposite(compositeID, show, [&](CompositeInputSettings& composite) {
    std::erase_if(composite.layers,
                  [&](const CompositeLayer& layer) { return shown.contains(layer.inputID); });
  });
}

std::optional<std::string> identityFixes(const E& error, Show& show) {
  switch (error.case_()) {
    case C::duplicateInputID:
      R::renewSecondOccurrence(error.get<E::DuplicateInputID>().id, show.inputs);
      return "Two sources shared an identifier; the second has a new one.";
    case C::emptyInputName:
      onInput(show, error.get<E::EmptyInputName>().id,
              [](ShowInput& input) { input.name = "Untitled source"; });
      return "A source had no name, so it is called Untitled source.";
    case C::negativeInputSynchronizationDelay: {
      const auto& fault = error.get<E::NegativeInputSynchronizationDelay>();
      onInput(show, fault.inputID,
              [](ShowInput& input) { input.synchronizationDelay.milliseconds = 0; });
      return R::inputName(fault.inputID, show) + " had a delay of " +
             std::to_string(fault.milliseconds) + " ms, which is now 0 ms.";
    }
    case C::secondStatisticsInput:
      R::removeInput(error.get<E::SecondStatisticsInput>().id, show);
      return "The Show had a second Statistics input, which was removed; a Show has one.";
    case C::windowInputWithoutApplication:
      R::removeInput(error.get<E::WindowInputWithoutApplication>().id, show);
      return "A Window input named no application to capture, and was removed.";
    case C::inputRecordingArmedOnUnsupportedInput: {
      const Uuid id = error.get<E::InputRecordingArmedOnUnsupportedInput>().id;
      onInput(show, id, [](ShowInput& input) { input.isArmedForInputRecording.reset(); });
      return R::inputName(id, show) + " cannot be recorded on its own, so it was disarmed.";
    }
    case C::overlayPlacementUnsupported: {
      const Uuid id = error.get<E::OverlayPlacementUnsupported>().id;
      onInput(show, id, [](ShowInput& input) { input.overlayPlacement.reset(); });
      return R::inputName(id, show) + " cannot be placed over Program, so that was turned off.";
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> soundFixes(const E& error, Show& show) {
  switch (error.case_()) {
    case C::invalidInputAudioGain: {
      const auto& fault = error.get<E::InvalidInputAudioGain>();
      onInput(show, fault.inputID,
              [&](ShowInput& input) { input.audio.gain.decibels = gainInRange(fault.decibels); });
      return R::inputName(fault.inputID, show) + "'s level " + R::describe(fault.decibels) +
             " dB was out of range and was brought back into it.";
    }
    case C::invalidInputAudioBalance: {
      const Uuid id = error.get<E::InvalidInputAudioBalance>().inputID;
      onInput(show, id, [](ShowInput& input) { input.audio.balance = 0; });
      return R::inputName(id, show) + "'s balance was out of range, so it is centred.";
    }
    case C::duplicateAudioStripID: {
      const Uuid id = error.get<E::DuplicateAudioStripID>().inputID;
      onInput(show, id, [](ShowInput& input) {
        if (!input.audio.split) return;
        input.audio.split->stripID = Uuid::random();
        input.audio.split->firstStripID = Uuid::random();
      });
      return R::inputName(id, show) + "'s second strip shared an identifier; it has a new one.";
    }
    case C::invalidSplitAudioLevel: {
      const Uuid id = error.get<E::InvalidSplitAudioLevel>().inputID;
      onInput(show, id, [](ShowInput& input) {
        if (!input.audio.split) return;
        InputAudioSplit& split = *input.audio.split;
        split.gain.decibels = gainInRange(split.gain.decibels);
        if (!std::isfinite(split.balance) || split.balance < -1 || split.balance > 1)
          split.balance = 0;
      });
      return R::inputName(id, show) + "'s second strip was out of range and was brought back into it.";
    }
    case C::splitAudioWithoutAPair: {
      const Uuid id = error.get<E::SplitAudioWithoutAPair>().inputID;
      onInput(show, id, [](ShowInput& input) {
        if (input.audio.split) input.audio.split->isEnabled = false;
      });
      return R::inputName(id, show) +
             " was split without a stereo pair of its own; it is one strip again.";
    }
    case C::invalidInputAudioChannelSelection: {
      const auto& fault = error.get<E::InvalidInputAudioChannelSelection>();
      onInput(show, fault.inputID,
              [](ShowInput& input) { input.audio.channelSelection.firstChannel = 1; });
      return R::inputName(fault.inputID, show) + " read from channel " +
             std::to_string(fault.firstChannel) + "; it reads from channel 1.";
    }
    case C::invalidAudioPairing: {
      const Uuid id = error.get<E::InvalidAudioPairing>().id;
      onInput(show, id, [](ShowInput& input) {
        std::set<Uuid> seen{input.id};
        std::erase_if(input.audio.pairing.otherInputIDs,
                      [&](const Uuid& other) { return !seen.insert(other).second; });
      });
      return R::inputName(id, show) + " named an audio source twice, or itself; each is named once.";
    }
    case C::unknownAudioPairingInput: {
      const auto& fault = error.get<E::UnknownAudioPairingInput>();
      onInput(show, fault.inputID, [&](ShowInput& input) {
        input.audio.pairing = input.audio.pairing.removing(fault.pairedInputID);
      });
      return R::inputName(fault.inputID, show) +
             " was paired to an audio source that is not in the Show; that one was taken off.";
    }
    case C::audioPairingTargetIsComposite: {
      const auto& fault = error.get<E::AudioPairingTargetIsComposite>();
      onInput(show, fault.inputID, [&](ShowInput& input) {
        input.audio.pairing = input.audio.pairing.removing(fault.pairedInputID);
      });
      return R::inputName(fault.inputID, show) +
             " was paired to a Composite, which cannot be paired to; that one was taken off.";
    }
    case C::audioPairingUnsupportedForComposite: {
      const Uuid id = error.get<E::AudioPairingUnsupportedForComposite>().id;
      onInput(show, id, [](ShowInput& input) { input.audio.pairing = InputAudioPairing::own(); });
      return R::inputName(id, show) + " is a Composite and cannot itself be paired; it was reset.";
    }
    case C::audioPairingCycle: {
      const Uuid id = error.get<E::AudioPairingCycle>().id;
      onInput(show, id, [](ShowInput& input) { input.audio.pairing = InputAudioPairing::own(); });
      return R::inputName(id, show) +
             " was paired to its own audio through other inputs; it now uses its own.";
    }
    default:
      return std::nullopt;
  }
}

// The picture settings of an input that the error names by a bare id, with what the
// fix removes and how the line ends.
template <class Member>
std::string removePictureSetting(Show& show, const Uuid& id, Member member,
                                 const char* lineEnd) {
  onInput(show, id, [&](ShowInput& input) { (input.*member).reset(); });
  return R::inputName(id, show) + lineEnd;
}

std::optional<std::string> pictureFixes(const E& error, Show& show) {
  switch (error.case_()) {
    case C::invalidInputTransform: {
      const auto& fault = error.get<E::InvalidInputTransform>();
      const std::string name = R::inputName(fault.inputID, show);
      if (!fault.layerID) {
        onInput(show, fault.inputID, [](ShowInput& input) { input.transform.reset(); });
        return name + " had a size or position that could not be used; it fills the canvas.";
      }
      R::mutateCompositeLayer(*fault.layerID, fault.inputID, show,
                              [](CompositeLayer& layer) { layer.transform.reset(); });
      return "A layer in " + name +
             " had a size or position that could not be used; it fills the canvas.";
    }
    case C::invalidInputFrameShape: {
      const auto& fault = error.get<E::InvalidInputFrameShape>();
      const std::string name = R::inputName(fault.inputID, show);
      if (!fault.layerID) {
        onInput(show, fault.inputID, [](ShowInput& input) {
          if (input.transform) input.transform->shape.reset();
        });
        return name +
               " had a corner radius or border that could not be used; it is a plain rectangle.";
      }
      R::mutateCompositeLayer(*fault.layerID, fault.inputID, show, [](CompositeLayer& layer) {
        if (layer.transform) layer.transform->shape.reset();
      });
      return "A layer in " + name +
             " had a corner radius or border that could not be used; it is a plain rectangle.";
    }
    case C::inputTransformUnsupported:
      return removePictureSetting(show, error.get<E::InputTransformUnsupported>().id,
                                  &ShowInput::transform,
                                  " has no picture, so its size and position were removed.");
    case C::inputTransformAnimationUnsupported:
      return removePictureSetting(show, error.get<E::InputTransformAnimationUnsupported>().id,
                                  &ShowInput::transformAnimation,
                                  " has no picture, so its zoom/position animation was removed.");
    case C::invalidInputTransformAnimation:
      return removePictureSetting(show, error.get<E::InvalidInputTransformAnimation>().id,
                                  &ShowInput::transformAnimation,
                                  "'s zoom/position animation could not be used and was removed.");
    case C::inputColorAdjustmentUnsupported:
      return removePictureSetting(show, error.get<E::InputColorAdjustmentUnsupported>().id,
                                  &ShowInput::colorAdjustment,
                                  " has no picture, so its colour adjustment was removed.");
    case C::invalidInputColorAdjustment:
      return removePictureSetting(show, error.get<E::InvalidInputColorAdjustment>().id,
                                  &ShowInput::colorAdjustment,
                                  "'s colour adjustment could not be used and was removed.");
    case C::inputChromaKeyUnsupported:
      return removePictureSetting(show, error.get<E::InputChromaKeyUnsupported>().id,
                                  &ShowInput::chromaKey,
                                  " has no picture, so its chroma key was removed.");
    case C::invalidInputChromaKey:
      return removePictureSetting(show, error.get<E::InvalidInputChromaKey>().id,
                                  &ShowInput::chromaKey,
                                  "'s chroma key could not be used and was removed.");
    case C::inputVideoEffectsUnsupported:
      return removePictureSetting(show, error.get<E::InputVideoEffectsUnsupported>().id,
                                  &ShowInput::videoEffects,
                                  " has no picture, so its Video FX were removed.");
    case C::invalidInputVideoEffects:
      return removePictureSetting(show, error.get<E::InvalidInputVideoEffects>().id,
                                  &ShowInput::videoEffects,
                                  "'s Video FX could not be used and were removed.");
    case C::inputNoiseReductionUnsupported: {
      const Uuid id = error.get<E::InputNoiseReductionUnsupported>().id;
      onInput(show, id, [](ShowInput& input) {
        if (input.videoEffects) input.videoEffects->noiseReduction.isOn = false;
      });
      return R::inputName(id, show) +
             "'s noise reduction was switched off: it works on live and media inputs only.";
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> compositeFixes(const E& error, Show& show) {
  switch (error.case_()) {
    case C::duplicateCompositeLayerID: {
      const auto& fault = error.get<E::DuplicateCompositeLayerID>();
      R::mutateComposite(fault.inputID, show, [&](CompositeInputSettings& composite) {
        R::renewSecondOccurrence(fault.layerID, composite.layers);
      });
      return "Two layers in " + R::inputName(fault.inputID, show) +
             " shared an identifier; the second has a new one.";
    }
    case C::invalidCompositeLayerOpacity: {
      const auto& fault = error.get<E::InvalidCompositeLayerOpacity>();
      R::mutateCompositeLayer(fault.layerID, fault.inputID, show, [](CompositeLayer& layer) {
        layer.opacity = std::isfinite(layer.opacity) ? std::clamp(layer.opacity, 0.0, 1.0) : 1.0;
      });
      return "A layer in " + R::inputName(fault.inputID, show) +
             " had an opacity that could not be used and was brought back into range.";
    }
    case C::unknownCompositeLayerInput: {
      const auto& fault = error.get<E::UnknownCompositeLayerInput>();
      removeLayersShowing(show, fault.compositeID, {fault.inputID});
      return R::inputName(fault.compositeID, show) +
             " had a layer for a source that is not in the Show; the layer was removed.";
    }
    case C::compositeCycle: {
      const Uuid id = error.get<E::CompositeCycle>().id;
      std::set<Uuid> composites;
      for (const ShowInput& input : show.inputs)
        if (input.source.as<CompositeInputSettings>()) composites.insert(input.id);
      removeLayersShowing(show, id, composites);
      return R::inputName(id, show) +
             " contained itself through other Composites; its Composite layers were removed.";
    }
    case C::overlayInputInComposite: {
      const auto& fault = error.get<E::OverlayInputInComposite>();
      const std::string overlay = R::inputName(fault.overlayInputID, show);
      removeLayersShowing(show, fault.compositeID, {fault.overlayInputID});
      return R::inputName(fault.compositeID, show) + " had " + overlay +
             " as a layer, which an overlay cannot be; the layer was removed.";
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> fixInput(const ShowValidationError& error, Show& show) {
  for (const auto fixes : {identityFixes, soundFixes, pictureFixes, compositeFixes})
    if (auto line = fixes(error, show)) return line;
  return std::nullopt;
}

}  // namespace vorlantic::open_repair
