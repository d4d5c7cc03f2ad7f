#include "control/surfaces/companion_state_builder.h"

#include <algorithm>
#include <string>
#include <utility>

#include "control/web_remote/web_remote_state_builder.h"
#include "model/input/composite_layer_targets.h"
#include "model/show/show.h"

namespace vorlantic::CompanionStateBuilder {

namespace {

constexpr std::string_view idleBase = "#1B1B1F";
constexpr double idleAmount = 0.18;

std::vector<std::string> effectNames(const std::optional<InputVideoEffects>& effects) {
  std::vector<std::string> names;
  if (effects)
    for (const auto kind : effects->onKinds()) names.emplace_back(toString(kind));
  return names;
}

bool isAudioDevice(const ShowInput& input) {
  return input.source.as<AudioDeviceInputSettings>() != nullptr;
}

CompanionState::Input input(const ShowInput& in, const ControlLiveFacts& live) {
  CompanionState::Input out;
  out.id = in.id;
  out.name = in.name;
  out.kind = std::string(in.source.operatorTypeLabel());
  const bool overlay = in.source.as<LocalHTMLOverlaySettings>() != nullptr;
  const bool image = in.source.as<ImageInputSettings>() != nullptr;
  const auto* media = in.source.as<MediaFileInputSettings>();
  out.picture = !isAudioDevice(in) && !overlay;
  out.sound = in.producesAudio();
  out.overlay = !isAudioDevice(in);
  out.transport = image || media;
  out.reload = overlay || image || in.source.as<WebInputSettings>() ||
               (media && media->folderPath.has_value());
  if (out.sound) out.gainDecibels = in.audio.gain.decibels;
  if (in.labelColor) {
    out.color = std::string(hex(*in.labelColor));
    out.idleColor = controlColorMix(*out.color, idleBase, idleAmount);
  }
  if (!isAudioDevice(in)) out.videoFX = effectNames(in.videoEffects);
  std::optional<std::vector<LocalHTMLOverlayParameterDefinition>> definitions;
  if (const auto found = live.overlayDefinitions.find(in.id);
      found != live.overlayDefinitions.end())
    definitions = found->second;
  out.overlayFields = ControlLiveFacts::overlayFields(in, definitions);
  return out;
}

std::vector<AudioMix> busesOf(const Show& show) {
  return show.audio.declaredBuses().value_or(std::vector<AudioMix>{AudioMix::busA, AudioMix::busB});
}

// The ids of the inputs, then of the strips, that are in `set`, in show order.
std::vector<Uuid> inOrder(const std::vector<Uuid>& order, const std::set<Uuid>& set) {
  std::vector<Uuid> ids;
  for (const auto& id : order)
    if (set.contains(id)) ids.push_back(id);
  return ids;
}

}  // namespace

std::vector<CompanionState::FramingPresetEntry> framingPresets(const Show& of) {
  std::vector<CompanionState::FramingPresetEntry> entries;
  if (of.framingPresets.empty()) return entries;
  std::vector<std::pair<Uuid, InputTransform>> places;
  for (const auto& in : of.inputs)
    if (!isAudioDevice(in))
      places.emplace_back(in.id, in.transform.value_or(InputTransform::default_()));
  for (const auto& target : compositeLayerTargets(of.inputs))
    places.emplace_back(target.layer.id,
                        target.layer.transform.value_or(InputTransform::default_()));
  for (std::size_t i = 0; i < of.framingPresets.size(); ++i) {
    const auto& preset = of.framingPresets[i];
    CompanionState::FramingPresetEntry entry;
    entry.id = preset.id;
    entry.number = static_cast<std::int64_t>(i) + 1;
    entry.name = preset.name;
    for (const auto& [id, framing] : places)
      if (framing == preset.framing) entry.framed.push_back(id);
    entries.push_back(std::move(entry));
  }
  return entries;
}

CompanionState state(const Show& show, const WebRemoteConditions& conditions,
                     const ControlLiveFacts& live) {
  const auto& surface = conditions.surface;
  CompanionState s;
  s.type = "companionState";
  s.protocol = 1;
  s.show = show.name;

  std::vector<Uuid> inputIDs;
  std::vector<Uuid> stripIDs;
  bool hasReplay = false;
  for (const auto& in : show.inputs) {
    s.inputs.push_back(input(in, live));
    inputIDs.push_back(in.id);
    if (in.source.as<ReplayInputSettings>()) hasReplay = true;
    if (!in.audio.hasActiveSplit()) continue;
    const auto& split = *in.audio.split;
    const auto channel = in.audio.channelSelection.firstChannel;
    s.strips.push_back({split.firstStripID, in.id,
                        in.name + " \u00B7 Ch " + std::to_string(channel), 1,
                        in.audio.gain.decibels});
    s.strips.push_back({split.stripID, in.id, in.name + " \u00B7 Ch " + std::to_string(channel + 1),
                        2, split.gain.decibels});
    stripIDs.push_back(split.firstStripID);
    stripIDs.push_back(split.stripID);
  }
  std::vector<Uuid> inputsThenStrips = inputIDs;
  inputsThenStrips.insert(inputsThenStrips.end(), stripIDs.begin(), stripIDs.end());

  s.program = surface.programInputID;
  s.preview = surface.previewInputID;
  s.isTransitioning = conditions.isTransitioning;
  s.transition = conditions.runningTransition;
  s.overlaysOnAir = inOrder(inputIDs, surface.overlaysOnAir);
  s.muted = inOrder(inputsThenStrips, surface.mutedInputs);
  s.followingProgram = inOrder(inputIDs, surface.inputsFollowingProgram);
  s.soloed = inOrder(inputsThenStrips, surface.soloedInputs);
  for (const auto mix : show.audio.mixMutes.muted()) s.mutedMixes.emplace_back(toString(mix));

  const auto buses = busesOf(show);
  for (const auto mix : buses) {
    const auto color = show.audio.color(mix);
    s.buses.push_back({std::string(toString(mix)), std::string(letter(mix).value_or("")),
                       name(mix, show.audio.buses),
                       color ? std::string(hex(*color)) : std::string("#808080")});
  }
  for (const auto& target : compositeLayerTargets(show.inputs))
    s.layers.push_back({target.layer.id, target.compositeID, target.layer.inputID, target.name,
                        target.layer.isVisible});
  s.programPicture = CompanionState::ProgramPicture{AutomationAction::programTargetID(),
                                                    effectNames(show.program.videoEffects)};
  s.framingPresets = framingPresets(show);
  s.outputs = {surface.isStreaming, surface.isRecording, surface.isRecordingInputs,
               surface.isNDIOutputRunning, surface.isExternalOutputRunning};
  s.autoDirector = surface.isAutoDirectorRunning;
  s.quickOverlay = surface.isQuickOverlayUp;
  for (const auto& destination : show.outputs.stream.destinations)
    s.streamDestinations.push_back({destination.id, destination.name, destination.isEnabled});
  for (const auto& source : show.dataSources) {
    std::optional<ControlLiveFacts::DataSnapshot> snapshot;
    if (const auto found = live.dataSources.find(source.id); found != live.dataSources.end())
      snapshot = found->second;
    s.dataSources.push_back(
        ControlLiveFacts::dataSource({source.id, source.name, {}, {}, {}, {}}, snapshot));
  }
  s.replayPlaying = surface.isReplayPlaying;
  if (hasReplay)
    for (const auto& bucket : show.replay.buckets)
      s.replayBuckets.push_back({bucket.id, bucket.name});
  s.selectedReplayBucket = surface.selectedReplayBucketID;
  s.fadedToBlack = surface.isFadedToBlack;
  s.transformAnimations = surface.areTransformAnimationsEnabled;
  s.animatedInputs = inOrder(inputIDs, surface.inputsWithTransformAnimationEnabled);

  const auto targets = show.targetsByID();
  for (const auto& mapping : show.controlMappings) {
    if (!mapping.isEnabled) continue;
    CompanionState::Hotkey hotkey;
    hotkey.id = mapping.id;
    hotkey.name = WebRemoteStateBuilder::name(mapping, targets, show.audio.buses);
    hotkey.isActive = ControlAPIStateBuilder::isActive(mapping.firstAction(), surface);
    if (mapping.color) {
      hotkey.color = std::string(hex(*mapping.color));
      hotkey.idleColor = controlColorMix(*hotkey.color, idleBase, idleAmount);
    }
    s.hotkeys.push_back(std::move(hotkey));
  }

  CompanionState::Mixes mixes;
  std::vector<AudioMix> levels{AudioMix::master, AudioMix::busA, AudioMix::busB};
  levels.insert(levels.end(), buses.begin(), buses.end());
  for (const auto mix : levels)
    mixes.decibels.emplace(mix, show.audio.mixGains.values.values[index(mix)].decibels);
  s.mixes = std::move(mixes);
  s.stream = live.stream;
  s.recording = live.recording;
  return s;
}

}  // namespace vorlantic::CompanionStateBuilder
