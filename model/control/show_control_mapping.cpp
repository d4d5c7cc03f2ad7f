#include "model/control/show_control_mapping.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "model/audio/audio_bus_settings.h"
#include "model/automation/automation_action_context.h"
#include "model/data/show_data_source.h"
#include "model/outputs/replay_settings.h"
#include "model/outputs/stream_destination.h"
#include "model/picture/framing_preset.h"
#include "model/input/show_input.h"
#include "model/input/show_input_targets.h"
#include "model/text/text_trimming.h"

namespace vorlantic {

namespace {

using Kind = AutomationActionKind;
using Verb = AutomationActionVerb;

std::string decimal(std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

template <class T>
bool containsID(const std::vector<T>& items, const Uuid& id) {
  return std::any_of(items.begin(), items.end(), [&id](const T& item) { return item.id == id; });
}

const ShowInput* inputWithID(const std::vector<ShowInput>& inputs, const Uuid& id) {
  for (const ShowInput& input : inputs)
    if (input.id == id) return &input;
  return nullptr;
}

// Whether the Composite input `compositeID` has a layer `layerID`.
bool compositeHasLayer(const std::vector<ShowInput>& inputs, const Uuid& compositeID,
                       const Uuid& layerID) {
  const ShowInput* input = inputWithID(inputs, compositeID);
  const auto* composite = input ? input->source.as<CompositeInputSettings>() : nullptr;
  return composite && containsID(composite->layers, layerID);
}

std::optional<AudioMix> mixOf(const Kind& kind) {
  if (const auto* k = kind.as<Kind::SetMixGain>()) return k->mix;
  if (const auto* k = kind.as<Kind::MuteMix>()) return k->mix;
  if (const auto* k = kind.as<Kind::UnmuteMix>()) return k->mix;
  if (const auto* k = kind.as<Kind::ToggleMixMute>()) return k->mix;
  return std::nullopt;
}

// For the five data kinds: whether the kind is one, and the source it names.
bool isDataKind(const Kind& kind, std::optional<Uuid>& dataSourceID) {
  if (const auto* k = kind.as<Kind::NextDataRow>()) return dataSourceID = k->dataSourceID, true;
  if (const auto* k = kind.as<Kind::PreviousDataRow>()) return dataSourceID = k->dataSourceID, true;
  if (const auto* k = kind.as<Kind::GoToDataRow>()) return dataSourceID = k->dataSourceID, true;
  if (const auto* k = kind.as<Kind::SelectDataRow>()) return dataSourceID = k->dataSourceID, true;
  if (const auto* k = kind.as<Kind::ReadDataSource>()) return dataSourceID = k->dataSourceID, true;
  return false;
}

std::optional<Uuid> namedBucket(const Kind& kind) {
  if (const auto* k = kind.as<Kind::PlayReplayBucket>()) return k->bucketID;
  if (const auto* k = kind.as<Kind::SelectReplayBucket>()) return k->bucketID;
  if (const auto* k = kind.as<Kind::ClearReplayBucket>()) return k->bucketID;
  return std::nullopt;
}

std::optional<Uuid> layerOf(const Kind& kind) {
  if (const auto* k = kind.as<Kind::ShowCompositeLayer>()) return k->layerID;
  if (const auto* k = kind.as<Kind::HideCompositeLayer>()) return k->layerID;
  if (const auto* k = kind.as<Kind::ToggleCompositeLayer>()) return k->layerID;
  return std::nullopt;
}

bool namesVideoEffect(const Kind& kind) {
  if (const auto* k = kind.as<Kind::EnableVideoEffect>()) return k->effect.has_value();
  if (const auto* k = kind.as<Kind::DisableVideoEffect>()) return k->effect.has_value();
  if (const auto* k = kind.as<Kind::ToggleVideoEffect>()) return k->effect.has_value();
  return false;
}

bool isVideoEffectVerb(Verb verb) {
  return verb == Verb::enableVideoEffect || verb == Verb::disableVideoEffect ||
         verb == Verb::toggleVideoEffect;
}

bool isStripVerb(Verb verb) {
  return verb == Verb::mute || verb == Verb::unmute || verb == Verb::toggleMute ||
         verb == Verb::setGain || verb == Verb::toggleSolo;
}

bool isCompositeLayerVerb(Verb verb) {
  return verb == Verb::showCompositeLayer || verb == Verb::hideCompositeLayer ||
         verb == Verb::toggleCompositeLayer;
}

ShowControlMapping unlearned(ShowControlMapping mapping) {
  mapping.trigger = ControlTriggerIdentity::unassigned();
  mapping.learnedLabel.reset();
  return mapping;
}

// The key and modifiers of a keyboard trigger, as one ordered value.
using KeyIdentity = std::pair<std::uint16_t, std::int64_t>;

KeyIdentity keyIdentity(const ControlTriggerIdentity::Keyboard& key) {
  return {key.keyCode, key.modifiers.rawValue};
}

}  // namespace

// ---- Members ----

AutomationAction ShowControlMapping::firstAction() const {
  if (!steps.empty()) return steps.front().action;
  AutomationAction action;
  action.id = Uuid::random();
  action.kind = Kind::Cut{};
  return action;
}

std::string ShowControlMapping::spokenName(const std::vector<ShowInput>& inputs) const {
  if (!name.empty()) return "\"" + name + "\"";
  const AutomationAction action = firstAction();
  std::string spoken(operatorLabel(action.kind.verb()));
  if (action.targetInputID)
    if (const auto target = targetName(inputs, *action.targetInputID))
      spoken += " (" + *target + ")";
  if (steps.size() >= 2)
    spoken += " and " + decimal(static_cast<std::int64_t>(steps.size()) - 1) + " more";
  return spoken;
}

std::vector<std::string> ShowControlMapping::problems(
    const std::vector<ShowInput>& inputs, const std::vector<ShowDataSource>& dataSources,
    const std::vector<ReplayBucketDefinition>& replayBuckets,
    const std::vector<StreamDestination>& streamDestinations,
    const std::optional<std::vector<AudioBusSettings>>& buses,
    const std::vector<FramingPreset>& framingPresets) const {
  std::vector<std::string> texts;
  if (!trigger.isKeyboard())
    texts.emplace_back("No key is learned for it yet: press Learn\u2026 and then the key.");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    for (std::string& text : problems(steps[i].action, inputs, dataSources, replayBuckets,
                                      streamDestinations, buses, framingPresets)) {
      if (steps.size() >= 2)
        text = "Step " + decimal(static_cast<std::int64_t>(i) + 1) + ": " + text;
      texts.push_back(std::move(text));
    }
  }
  return texts;
}

std::vector<std::string> ShowControlMapping::problems(
    const AutomationAction& of, const std::vector<ShowInput>& inputs,
    const std::vector<ShowDataSource>& dataSources,
    const std::vector<ReplayBucketDefinition>& replayBuckets,
    const std::vector<StreamDestination>& streamDestinations,
    const std::optional<std::vector<AudioBusSettings>>& buses,
    const std::vector<FramingPreset>& framingPresets) {
  const AutomationAction& action = of;
  const Kind& kind = action.kind;
  const Verb verb = kind.verb();
  std::vector<std::string> texts;

  if (action.awaitsVerb) return {"Choose what it does."};
  if (action.awaitsSource && !isShowWide(verb)) return {"Choose which source it acts on."};

  if (const auto mix = mixOf(kind); mix && *mix != AudioMix::master && buses) {
    const bool used = std::any_of(buses->begin(), buses->end(),
                                  [&mix](const AudioBusSettings& bus) { return bus.mix == *mix; });
    if (!used)
      texts.push_back(std::string(label(*mix)) +
                      " is not used in this Show: add it, or choose another mix.");
  }

  if (std::optional<Uuid> dataSourceID; isDataKind(kind, dataSourceID)) {
    if (!dataSourceID)
      texts.emplace_back("Choose which data source it moves.");
    else if (!containsID(dataSources, *dataSourceID))
      texts.emplace_back("The data source it moved was removed: choose another.");
    return texts;
  }
  if (const auto bucket = namedBucket(kind); bucket && !containsID(replayBuckets, *bucket)) {
    texts.emplace_back("The replay bucket it named was removed: choose another.");
    return texts;
  }
  if (const auto* select = kind.as<Kind::SelectReplayBucket>(); select && !select->bucketID) {
    texts.emplace_back("Choose which replay bucket it selects.");
    return texts;
  }
  if (const auto* toggle = kind.as<Kind::ToggleStreamDestination>()) {
    if (!toggle->destinationID)
      texts.emplace_back("Choose which stream destination it switches.");
    else if (!containsID(streamDestinations, *toggle->destinationID))
      texts.emplace_back("The stream destination it switched was removed: choose another.");
    return texts;
  }
  if (isShowWide(verb)) return texts;

  if (!action.targetInputID) return {"Choose which source it acts on."};
  const Uuid& target = *action.targetInputID;
  if (!targetName(inputs, target)) return {"The source it acted on was removed: choose another."};
  const bool targetsProgram = action.targetsProgram();
  if (targetsProgram && !isVideoEffectVerb(verb))
    return {"Program can only have its Video FX switched: choose a source."};
  const bool targetsStrip = isStripTarget(inputs, target);
  if (targetsStrip && !isStripVerb(verb))
    return {"A single strip can only be muted, soloed or set in level."};
  if (!targetsProgram && !targetsStrip)
    if (const ShowInput* input = inputWithID(inputs, target))
      if (!applies(verb, *input, AutomationActionContext(inputs, dataSources)))
        return {doesNotFitText(verb, *input) + " Choose another source or action."};

  if (isVideoEffectVerb(verb) && !namesVideoEffect(kind))
    return {"Choose which Video FX it switches."};
  if (isCompositeLayerVerb(verb)) {
    const auto layer = layerOf(kind);
    if (!layer) return {"Choose which of the Composite's layers it shows and hides."};
    if (!compositeHasLayer(inputs, target, *layer))
      return {"The Composite layer it showed and hid was removed: choose another."};
  }
  if (const auto* recall = kind.as<Kind::RecallFramingPreset>()) {
    if (!recall->presetID)
      texts.emplace_back("Choose which framing preset it recalls.");
    else if (!containsID(framingPresets, *recall->presetID))
      texts.emplace_back("The framing preset it recalled was removed: choose another.");
    if (recall->layerID && !compositeHasLayer(inputs, target, *recall->layerID))
      texts.emplace_back("The Composite layer it framed was removed: choose another.");
  }
  return texts;
}

// ---- List operations ----

std::vector<ShowControlMapping> learning(const std::vector<ShowControlMapping>& mappings,
                                         const ControlTriggerIdentity& trigger,
                                         const std::string& label, const Uuid& mappingID) {
  std::vector<ShowControlMapping> result = mappings;
  for (ShowControlMapping& mapping : result) {
    if (mapping.id == mappingID) {
      mapping.trigger = trigger;
      mapping.learnedLabel = label;
    } else if (trigger.isKeyboard() && mapping.trigger == trigger) {
      mapping = unlearned(std::move(mapping));
    }
  }
  return result;
}

std::optional<DuplicatedControlMappings> duplicating(
    const std::vector<ShowControlMapping>& mappings, const Uuid& mappingID) {
  const auto original = std::find_if(
      mappings.begin(), mappings.end(),
      [&mappingID](const ShowControlMapping& mapping) { return mapping.id == mappingID; });
  if (original == mappings.end()) return std::nullopt;

  ShowControlMapping copy = unlearned(*original);
  copy.id = Uuid::random();
  const std::string_view trimmed = trimmingSpacesAndTabs(original->name);
  copy.name = trimmed.empty() ? std::string() : std::string(trimmed) + " copy";
  for (HotkeyStep& step : copy.steps) step.action.id = Uuid::random();

  DuplicatedControlMappings result{mappings, copy.id};
  result.mappings.insert(result.mappings.begin() + (original - mappings.begin()) + 1,
                         std::move(copy));
  return result;
}

namespace {

std::optional<std::size_t> indexOf(const std::vector<ShowControlMapping>& mappings,
                                   const Uuid& id) {
  for (std::size_t i = 0; i < mappings.size(); ++i)
    if (mappings[i].id == id) return i;
  return std::nullopt;
}

}  // namespace

std::vector<ShowControlMapping> moving(const std::vector<ShowControlMapping>& mappings,
                                       const Uuid& mappingID, const Uuid& onto) {
  const auto from = indexOf(mappings, mappingID);
  const auto to = indexOf(mappings, onto);
  if (!from || !to) return mappings;
  return moving(mappings, mappingID,
                static_cast<std::int64_t>(*to) - static_cast<std::int64_t>(*from));
}

std::vector<ShowControlMapping> moving(const std::vector<ShowControlMapping>& mappings,
                                       const Uuid& mappingID, std::int64_t by) {
  const auto from = indexOf(mappings, mappingID);
  if (!from) return mappings;
  // Clamped before adding, so that no offset can overflow.
  const auto index = static_cast<std::int64_t>(*from);
  const auto last = static_cast<std::int64_t>(mappings.size()) - 1;
  const std::int64_t to = by > last - index ? last : (by < -index ? 0 : index + by);
  if (to == index) return mappings;
  std::vector<ShowControlMapping> result = mappings;
  ShowControlMapping moved = std::move(result[*from]);
  result.erase(result.begin() + index);
  result.insert(result.begin() + to, std::move(moved));
  return result;
}

SharedPressResolution resolvingSharedPresses(const std::vector<ShowControlMapping>& mappings) {
  std::map<KeyIdentity, std::size_t> owners;
  for (std::size_t i = 0; i < mappings.size(); ++i) {
    const auto* key = mappings[i].trigger.key();
    if (!key) continue;
    const auto [owner, isFirst] = owners.try_emplace(keyIdentity(*key), i);
    if (!isFirst && !mappings[owner->second].isEnabled && mappings[i].isEnabled) owner->second = i;
  }

  SharedPressResolution resolution;
  resolution.mappings.reserve(mappings.size());
  for (const ShowControlMapping& mapping : mappings) {
    const auto* key = mapping.trigger.key();
    const ShowControlMapping* owner = key ? &mappings[owners.at(keyIdentity(*key))] : nullptr;
    if (owner && owner->id != mapping.id) {
      resolution.unlearned.push_back({mapping, *owner});
      resolution.mappings.push_back(unlearned(mapping));
    } else {
      resolution.mappings.push_back(mapping);
    }
  }
  return resolution;
}

// ---- Coding ----

ControlKeyModifiers Coding<ControlKeyModifiers>::decode(const Decoder& d) {
  return {d.int64Value()};
}

void Coding<ControlKeyModifiers>::encode(Encoder& e, const ControlKeyModifiers& modifiers) {
  e.setInt64(modifiers.rawValue);
}

ControlTriggerIdentity Coding<ControlTriggerIdentity>::decode(const Decoder& d) {
  // Tried in this order, so a keyboard key wins over anything else; a key holding null
  // counts as missing, as everywhere in the show file.
  const auto c = d.keyed();
  if (c.contains("keyboard")) {
    const auto key = c.at("keyboard").keyed();
    return ControlTriggerIdentity::keyboard(key.require<std::uint16_t>("keyCode"),
                                            key.require<ControlKeyModifiers>("modifiers"));
  }
  if (c.contains("streamDeck")) {
    const auto button = c.at("streamDeck").keyed().optional<std::string>("buttonID");
    if (button && !trimmingWhitespaceAndNewlines(*button).empty())
      return ControlTriggerIdentity::retiredStreamDeck(*button);
    return ControlTriggerIdentity::unassigned();
  }
  if (c.contains("unassigned")) return ControlTriggerIdentity::unassigned();
  d.corrupted("A trigger of no known kind.");
}

void Coding<ControlTriggerIdentity>::encode(Encoder& e, const ControlTriggerIdentity& trigger) {
  if (const auto* key = trigger.key()) {
    auto values = e.oneOf("keyboard");
    values.put("keyCode", key->keyCode);
    values.put("modifiers", key->modifiers);
  } else {
    // A retired Stream Deck key is no longer matched by anything: it is stored as none.
    e.oneOf("unassigned");
  }
}

HotkeyStep Coding<HotkeyStep>::decode(const Decoder& d) {
  const auto c = d.keyed();
  return {c.require<AutomationAction>("action"), c.require<std::int64_t>("delayMilliseconds")};
}

void Coding<HotkeyStep>::encode(Encoder& e, const HotkeyStep& step) {
  auto c = e.keyed();
  c.put("action", step.action);
  c.put("delayMilliseconds", step.delayMilliseconds);
}

ShowControlMapping Coding<ShowControlMapping>::decode(const Decoder& d) {
  const auto c = d.keyed();
  ShowControlMapping mapping;
  mapping.id = c.require<Uuid>("id");
  mapping.name = c.read<std::string>("name", "");
  mapping.isEnabled = c.read("isEnabled", true);
  mapping.trigger = c.require<ControlTriggerIdentity>("trigger");
  if (auto steps = c.optional<std::vector<HotkeyStep>>("steps"))
    mapping.steps = std::move(*steps);
  else
    mapping.steps = {HotkeyStep{c.require<AutomationAction>("action"), 0}};
  mapping.learnedLabel = c.optional<std::string>("learnedLabel");
  mapping.color = c.lenientOptional<ControlColor>("color");
  return mapping;
}

void Coding<ShowControlMapping>::encode(Encoder& e, const ShowControlMapping& mapping) {
  auto c = e.keyed();
  c.put("id", mapping.id);
  c.put("name", mapping.name);
  c.put("isEnabled", mapping.isEnabled);
  c.put("trigger", mapping.trigger);
  c.put("steps", mapping.steps);
  c.put("learnedLabel", mapping.learnedLabel);
  c.put("color", mapping.color);
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::ControlTriggerIdentity>::operator()(
    const vorlantic::ControlTriggerIdentity& trigger) const noexcept {
  using Trigger = vorlantic::ControlTriggerIdentity;
  if (const auto* key = trigger.key())
    return (std::hash<std::int64_t>{}(key->modifiers.rawValue) * 31 + key->keyCode) * 3;
  if (const auto* retired = std::get_if<Trigger::RetiredStreamDeck>(&trigger.value))
    return std::hash<std::string>{}(retired->buttonID) * 3 + 2;
  return 1;
}
