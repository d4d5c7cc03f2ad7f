#include "control/surfaces/control_command_resolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "model/automation/automation_action_context.h"
#include "model/input/composite_layer_targets.h"
#include "model/input/show_input_targets.h"
#include "model/journal/input_list_journal_entries.h"
#include "model/show/show.h"

namespace vorlantic::CompanionCommandResolver {

namespace {

using Verb = AutomationActionVerb;
using Kind = AutomationActionKind;

constexpr std::string_view separator = " \u00B7 ";

// The faders' range: the mixer ignores a level outside it without a word, so a request
// for one would be answered done for nothing.
constexpr double lowestDecibels = InputAudioGain::minimumDecibels;
constexpr double highestDecibels = InputAudioGain::maximumDecibels;
// The longest fade whose nanoseconds fit a signed 64-bit count.
constexpr std::int64_t longestFadeMilliseconds = std::numeric_limits<std::int64_t>::max() / 1000000;

bool isOneOf(Verb verb, std::initializer_list<Verb> verbs) {
  return std::find(verbs.begin(), verbs.end(), verb) != verbs.end();
}

bool isReplayVerb(Verb verb) {
  return isOneOf(verb,
                 {Verb::playReplayBucket, Verb::playAllReplayBuckets, Verb::playReplayClip,
                  Verb::captureReplayClip, Verb::deleteLastReplayClip, Verb::previousReplayClip,
                  Verb::nextReplayClip, Verb::deleteSelectedReplayClip, Verb::stopReplay,
                  Verb::selectReplayBucket, Verb::nextReplayBucket, Verb::previousReplayBucket,
                  Verb::clearReplayBucket});
}

bool isDataVerb(Verb verb) {
  return isOneOf(verb, {Verb::nextDataRow, Verb::previousDataRow, Verb::goToDataRow,
                        Verb::selectDataRow, Verb::readDataSource});
}

bool isNoTargetVerb(Verb verb) {
  return isReplayVerb(verb) || isDataVerb(verb) ||
         isOneOf(verb, {Verb::cutPreview,
                        Verb::fadePreview,
                        Verb::fade2Preview,
                        Verb::dipPreview,
                        Verb::toggleAutoDirector,
                        Verb::toggleQuickOverlay,
                        Verb::toggleExternalOutput,
                        Verb::toggleStreamDestination,
                        Verb::clearSolo,
                        Verb::setMixGain,
                        Verb::muteMix,
                        Verb::unmuteMix,
                        Verb::toggleMixMute,
                        Verb::toggleStreaming,
                        Verb::toggleRecording,
                        Verb::addCutMark,
                        Verb::toggleInputRecording,
                        Verb::toggleNDIOutput,
                        Verb::stopTheShow,
                        Verb::toggleTransformAnimations,
                        Verb::toggleFadeToBlack});
}

bool isStripVerb(Verb verb) {
  return isOneOf(verb,
                 {Verb::mute, Verb::unmute, Verb::toggleMute, Verb::setGain, Verb::toggleSolo});
}

bool isEffectVerb(Verb verb) {
  return isOneOf(verb,
                 {Verb::enableVideoEffect, Verb::disableVideoEffect, Verb::toggleVideoEffect});
}

bool isLayerVerb(Verb verb) {
  return isOneOf(verb,
                 {Verb::showCompositeLayer, Verb::hideCompositeLayer, Verb::toggleCompositeLayer});
}

bool isMixVerb(Verb verb) {
  return isOneOf(verb, {Verb::setMixGain, Verb::muteMix, Verb::unmuteMix, Verb::toggleMixMute});
}

bool hasReplayInput(const Show& show) {
  return std::any_of(show.inputs.begin(), show.inputs.end(), [](const ShowInput& input) {
    return input.source.as<ReplayInputSettings>() != nullptr;
  });
}

Kind effectKind(Verb verb, InputVideoEffects::Kind effect) {
  switch (verb) {
    case Verb::enableVideoEffect:
      return Kind::EnableVideoEffect{effect};
    case Verb::disableVideoEffect:
      return Kind::DisableVideoEffect{effect};
    default:
      return Kind::ToggleVideoEffect{effect};
  }
}

bool isFinite(double value) { return std::isfinite(value); }

bool isFaderLevel(double decibels) {
  return isFinite(decibels) && decibels >= lowestDecibels && decibels <= highestDecibels;
}

// A fade that would run for nothing, or whose length overflows in nanoseconds, is none.
bool isFadeLength(std::int64_t milliseconds) {
  return milliseconds > 0 && milliseconds <= longestFadeMilliseconds;
}

std::optional<Kind> cameraAction(Verb verb, const CompanionParameters& p) {
  std::optional<Kind> kind;
  switch (verb) {
    case Verb::setPhoneZoom:
      if (!p.zoom) return std::nullopt;
      kind = Kind::SetPhoneZoom{*p.zoom, p.milliseconds};
      break;
    case Verb::stepPhoneZoom:
      if (!p.percent) return std::nullopt;
      kind = Kind::StepPhoneZoom{*p.percent};
      break;
    case Verb::selectPhoneLens:
      if (!p.zoom) return std::nullopt;
      kind = Kind::SelectPhoneLens{*p.zoom};
      break;
    case Verb::recallCameraPreset:
      if (!p.preset) return std::nullopt;
      kind = Kind::RecallCameraPreset{*p.preset, p.speed};
      break;
    case Verb::setCameraZoom:
      if (!p.position) return std::nullopt;
      kind = Kind::SetCameraZoom{*p.position, p.milliseconds.value_or(0)};
      break;
    case Verb::moveCameraToPosition:
      if (!p.pan || !p.tilt) return std::nullopt;
      kind = Kind::MoveCameraToPosition{*p.pan, *p.tilt};
      break;
    case Verb::nudgeCamera:
      if (!p.move || !p.milliseconds) return std::nullopt;
      kind = Kind::NudgeCamera{*p.move, p.speed.value_or(0.5), *p.milliseconds};
      break;
    case Verb::cameraHome:
      return Kind::CameraHome{};
    default:
      return std::nullopt;
  }
  // Out-of-range values are refused, never clamped: a value that is not finite, too, is
  // changed by the in-range form.
  if (!(kind->withCameraSettingsInRange() == *kind)) return std::nullopt;
  // Comparing doubles: a NaN is never equal to itself, so it never passes above; a zoom
  // step of 0 becomes 1 there and so is refused as well.
  return kind;
}

std::optional<Uuid> framingPreset(const CompanionParameters& p, const Show& show) {
  if (p.presetID) {
    for (const auto& preset : show.framingPresets)
      if (preset.id == *p.presetID) return preset.id;
    return std::nullopt;
  }
  if (p.presetNumber) {
    const auto number = *p.presetNumber;
    if (number < 1 || number > static_cast<std::int64_t>(show.framingPresets.size()))
      return std::nullopt;
    return show.framingPresets[static_cast<std::size_t>(number - 1)].id;
  }
  return std::nullopt;
}

bool hasBucket(const Show& show, const Uuid& id) {
  return std::any_of(show.replay.buckets.begin(), show.replay.buckets.end(),
                     [&](const auto& bucket) { return bucket.id == id; });
}

struct Target {
  Uuid id;
  std::string name;
  // The input itself; none for a strip of a split input.
  const ShowInput* input = nullptr;
};

// The values of the kind from the parameters; none when the request does not fit.
std::optional<Kind> makeKind(Verb verb, const CompanionParameters& p, const Show& show,
                             const std::optional<Target>& target) {
  Kind kind = Kind::starting(verb, show.replay.captureSeconds, p.dataSourceID);
  switch (verb) {
    case Verb::fade:
    case Verb::fadePreview:
      if (p.milliseconds && !isFadeLength(*p.milliseconds)) return std::nullopt;
      if (verb == Verb::fade) return Kind::Fade{p.milliseconds};
      return Kind::FadePreview{p.milliseconds};
    case Verb::goToItem:
      if (!p.item || *p.item < 1) return std::nullopt;
      return Kind::GoToItem{*p.item - 1};
    case Verb::playReplayBucket:
    case Verb::clearReplayBucket:
      if (p.bucketID && !hasBucket(show, *p.bucketID)) return std::nullopt;
      if (verb == Verb::playReplayBucket) return Kind::PlayReplayBucket{p.bucketID};
      return Kind::ClearReplayBucket{p.bucketID};
    case Verb::selectReplayBucket:
      if (!p.bucketID || !hasBucket(show, *p.bucketID)) return std::nullopt;
      return Kind::SelectReplayBucket{p.bucketID};
    case Verb::captureReplayClip:
      if (!p.seconds) return Kind::CaptureReplayClip{std::nullopt};
      return Kind::CaptureReplayClip{std::clamp<std::int64_t>(*p.seconds, 1, 300)};
    case Verb::toggleStreamDestination: {
      const auto& destinations = show.outputs.stream.destinations;
      if (!p.destinationID ||
          std::none_of(destinations.begin(), destinations.end(),
                       [&](const auto& destination) { return destination.id == *p.destinationID; }))
        return std::nullopt;
      return Kind::ToggleStreamDestination{p.destinationID};
    }
    case Verb::setGain:
      if (!p.decibels || !isFaderLevel(*p.decibels)) return std::nullopt;
      return Kind::SetGain{*p.decibels};
    case Verb::setMixGain:
      if (!p.mix || !p.decibels || !isFaderLevel(*p.decibels)) return std::nullopt;
      return Kind::SetMixGain{*p.mix, *p.decibels};
    case Verb::muteMix:
      if (!p.mix) return std::nullopt;
      return Kind::MuteMix{*p.mix};
    case Verb::unmuteMix:
      if (!p.mix) return std::nullopt;
      return Kind::UnmuteMix{*p.mix};
    case Verb::toggleMixMute:
      if (!p.mix) return std::nullopt;
      return Kind::ToggleMixMute{*p.mix};
    case Verb::showCompositeLayer:
    case Verb::hideCompositeLayer:
    case Verb::toggleCompositeLayer:
      if (!p.layerID || !target || !compositeLayerTarget(*p.layerID, target->id, show.inputs))
        return std::nullopt;
      return kind.settingCompositeLayerID(p.layerID);
    case Verb::enableVideoEffect:
    case Verb::disableVideoEffect:
    case Verb::toggleVideoEffect:
      if (!p.effect) return std::nullopt;
      if (target && target->input && target->input->source.as<AudioDeviceInputSettings>())
        return std::nullopt;
      return effectKind(verb, *p.effect);
    case Verb::setPhoneZoom:
    case Verb::stepPhoneZoom:
    case Verb::selectPhoneLens:
    case Verb::recallCameraPreset:
    case Verb::setCameraZoom:
    case Verb::moveCameraToPosition:
    case Verb::nudgeCamera:
    case Verb::cameraHome:
      return cameraAction(verb, p);
    case Verb::recallFramingPreset: {
      const auto preset = framingPreset(p, show);
      if (!preset) return std::nullopt;
      if (p.layerID && (!target || !compositeLayerTarget(*p.layerID, target->id, show.inputs)))
        return std::nullopt;
      return Kind::RecallFramingPreset{
          preset, p.layerID, std::clamp<std::int64_t>(p.milliseconds.value_or(0), 0, 10000)};
    }
    case Verb::goToDataRow:
      if (!p.row || *p.row < 1) return std::nullopt;
      return Kind::GoToDataRow{p.dataSourceID, *p.row - 1};
    case Verb::selectDataRow:
      if (!p.key || p.key->empty()) return std::nullopt;
      return Kind::SelectDataRow{p.dataSourceID, *p.key};
    default:
      return kind;
  }
}

// The journal line of a framing preset recall: the preset's label and the place framed.
std::string framingLabel(const Kind::RecallFramingPreset& kind, const Target& target,
                         const Show& show) {
  std::string place = target.name;
  if (kind.layerID)
    if (auto layer = compositeLayerTarget(*kind.layerID, target.id, show.inputs))
      place = layer->name;
  const std::string verbLabel(operatorLabel(Verb::recallFramingPreset));
  return verbLabel + " " + label(show.framingPresets, *kind.presetID).value_or("deleted preset") +
         std::string(separator) + place;
}

}  // namespace

std::optional<CompanionCommand> action(std::string_view verbText,
                                       const std::optional<Uuid>& inputID,
                                       const CompanionParameters& parameters, bool withoutAsking,
                                       const Show& show) {
  const auto verb = fromString<AutomationActionVerb>(verbText);
  if (!verb) return std::nullopt;
  const std::string verbLabel(operatorLabel(*verb));

  auto command = [&](std::optional<Uuid> target, Kind kind, std::string label) {
    CompanionCommand made;
    made.action.id = Uuid::random();
    made.action.targetInputID = std::move(target);
    made.action.kind = std::move(kind);
    made.withoutAsking = withoutAsking;
    made.label = std::move(label);
    return made;
  };

  if (isEffectVerb(*verb) && inputID == AutomationAction::programTargetID()) {
    if (!parameters.effect) return std::nullopt;
    return command(AutomationAction::programTargetID(), effectKind(*verb, *parameters.effect),
                   verbLabel + " \u00B7 Program" + std::string(separator) +
                       std::string(InputListJournalEntries::videoEffectText(*parameters.effect)));
  }

  std::optional<Target> target;
  std::vector<ShowInput> strips;
  if (isNoTargetVerb(*verb)) {
    if (isReplayVerb(*verb) && !hasReplayInput(show)) return std::nullopt;
    if (isDataVerb(*verb)) {
      if (!parameters.dataSourceID) return std::nullopt;
      if (std::none_of(show.dataSources.begin(), show.dataSources.end(),
                       [&](const auto& source) { return source.id == *parameters.dataSourceID; }))
        return std::nullopt;
    }
  } else {
    if (isStripVerb(*verb) && inputID) {
      strips = stripTargets(show.inputs);
      for (const auto& strip : strips)
        if (strip.id == *inputID) {
          target = Target{strip.id, strip.name, nullptr};
          break;
        }
    }
    if (!target) {
      if (!inputID || show.inputs.empty()) return std::nullopt;
      const auto found = std::find_if(show.inputs.begin(), show.inputs.end(),
                                      [&](const ShowInput& input) { return input.id == *inputID; });
      if (found == show.inputs.end()) return std::nullopt;
      if (!applies(*verb, *found, AutomationActionContext(show.inputs, show.dataSources)))
        return std::nullopt;
      const bool overlay = found->source.as<LocalHTMLOverlaySettings>() != nullptr;
      const bool audioDevice = found->source.as<AudioDeviceInputSettings>() != nullptr;
      if ((*verb == Verb::cut || *verb == Verb::fade) && (overlay || audioDevice))
        return std::nullopt;
      if (*verb == Verb::setPreview && audioDevice) return std::nullopt;
      target = Target{found->id, found->name, &*found};
    }
  }

  auto kind = makeKind(*verb, parameters, show, target);
  if (!kind) return std::nullopt;

  std::string label = verbLabel;
  if (const auto* framing = kind->as<Kind::RecallFramingPreset>(); framing && target) {
    label = framingLabel(*framing, *target, show);
  } else if (target && isLayerVerb(*verb)) {
    const std::optional<Uuid> layerID = parameters.layerID;
    if (auto layer = compositeLayerTarget(*layerID, target->id, show.inputs))
      label += std::string(separator) + layer->name;
    else
      label += std::string(separator) + target->name;
  } else if (target && isEffectVerb(*verb)) {
    label += std::string(separator) + target->name + std::string(separator) +
             std::string(InputListJournalEntries::videoEffectText(*parameters.effect));
  } else if (target) {
    label += std::string(separator) + target->name;
  } else if (isMixVerb(*verb)) {
    label += std::string(separator) + std::string(vorlantic::label(*parameters.mix));
  }

  return command(target ? std::optional<Uuid>(target->id) : std::nullopt, std::move(*kind),
                 std::move(label));
}

}  // namespace vorlantic::CompanionCommandResolver
