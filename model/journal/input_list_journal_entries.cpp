// The lines of every change between two input lists.

#include "model/journal/input_list_journal_entries.h"

#include <map>
#include <set>

#include "model/audio/audio_mix.h"
#include "model/automation/source_automation.h"
#include "model/input/composite_layer_targets.h"
#include "model/input/show_input.h"

namespace vorlantic::InputListJournalEntries {

namespace {

using journal_text::decimal;

void add(std::vector<JournalEntry>& lines, JournalLevel level, std::string text) {
  lines.push_back({level, std::move(text)});
}

std::string kindLabel(const ShowInput& input) {
  return " [" + std::string(input.source.operatorTypeLabel()) + "]";
}

std::optional<std::string> lookPath(const ShowInput& input) {
  if (!input.colorAdjustment || !input.colorAdjustment->look) return std::nullopt;
  return input.colorAdjustment->look->filePath;
}

bool chromaKeyOn(const ShowInput& input) { return input.chromaKey && input.chromaKey->isEnabled; }

bool effectOn(const std::optional<InputVideoEffects>& effects, InputVideoEffects::Kind kind) {
  if (!effects) return false;
  switch (kind) {
    case InputVideoEffects::Kind::blackAndWhite:
      return effects->blackAndWhite.isOn;
    case InputVideoEffects::Kind::noiseReduction:
      return effects->noiseReduction.isOn;
    case InputVideoEffects::Kind::blur:
      return effects->blur.isOn;
    case InputVideoEffects::Kind::sharpen:
      return effects->sharpen.isOn;
    case InputVideoEffects::Kind::vignette:
      return effects->vignette.isOn;
  }
  return false;
}

std::optional<InputFrameShape> visibleShapeOf(const std::optional<InputTransform>& transform) {
  return transform ? transform->visibleShape() : std::nullopt;
}

std::string shapeOrPlain(const std::optional<InputFrameShape>& shape) {
  return shape ? shapeText(*shape) : "plain frame";
}

std::string fontText(const OverlayTextFont& font) {
  return font.face ? font.family + " (" + *font.face + ")" : font.family;
}

// The strip's gain and routing, compared as one.
struct InputStripAudioJournal {
  double decibels = 0;
  InputAudioMixAssignments routes;
};

void stripLines(std::vector<JournalEntry>& lines, const std::string& name,
                const InputStripAudioJournal& from, const InputStripAudioJournal& to) {
  if (from.decibels != to.decibels)
    add(lines, JournalLevel::info, name + ": level " + InputAudioGain::journalText(to.decibels));
  for (AudioMix mix : allAudioMixes)
    if (from.routes[mix] != to.routes[mix])
      add(lines, JournalLevel::info,
          name + ": " + (to.routes[mix] ? "to " : "not to ") + std::string(label(mix)));
}

std::optional<std::string> relayOf(const NetworkInputSettings& settings) {
  if (settings.direction != NetworkInputDirection::internet || !settings.relay) return std::nullopt;
  return relayText(*settings.relay);
}

void networkLines(std::vector<JournalEntry>& lines, const std::string& name,
                  const NetworkInputSettings& from, const NetworkInputSettings& to) {
  const auto oldRelay = relayOf(from);
  const auto newRelay = relayOf(to);
  if (oldRelay != newRelay)
    add(lines, JournalLevel::info, name + ": " + newRelay.value_or("comes in on this network"));
  if (from.latencyMilliseconds != to.latencyMilliseconds)
    add(lines, JournalLevel::info,
        name + ": latency " +
            (to.latencyMilliseconds ? decimal(*to.latencyMilliseconds) + " ms" : "Automatic"));
  // The key is a secret of the phone's link: only that there is one is written.
  if (!from.tallyKey && to.tallyKey) add(lines, JournalLevel::info, name + ": a tally key");
  if (from.tallyKey && to.tallyKey && *from.tallyKey != *to.tallyKey)
    add(lines, JournalLevel::info, name + ": a new tally key");
}

// The layer's target name within its composite, without the composite's own name.
std::string layerTargetName(const CompositeLayer& layer, const ShowInput& composite,
                            const std::vector<ShowInput>& inputs) {
  const auto target = compositeLayerTarget(layer.id, composite.id, inputs);
  if (!target) return "a missing layer";
  const std::string prefix = composite.name + " \u00B7 ";
  if (target->name.starts_with(prefix)) return target->name.substr(prefix.size());
  return target->name;
}

std::string layerInputName(const CompositeLayer& layer, const std::vector<ShowInput>& inputs) {
  for (const ShowInput& input : inputs)
    if (input.id == layer.inputID) return input.name;
  return "a missing input";
}

void compositeLines(std::vector<JournalEntry>& lines, const ShowInput& composite,
                    const CompositeInputSettings& from, const CompositeInputSettings& to,
                    const std::vector<ShowInput>& inputs) {
  auto oldLayer = [&](const Uuid& id) -> const CompositeLayer* {
    for (const CompositeLayer& layer : from.layers)
      if (layer.id == id) return &layer;
    return nullptr;
  };
  for (const CompositeLayer& layer : to.layers) {
    const CompositeLayer* old = oldLayer(layer.id);
    const auto oldShape = old ? visibleShapeOf(old->transform) : std::nullopt;
    const auto newShape = visibleShapeOf(layer.transform);
    if (oldShape != newShape)
      add(lines, JournalLevel::info,
          composite.name + ": layer " + layerInputName(layer, inputs) + " " +
              shapeOrPlain(newShape));
  }
  for (const CompositeLayer& layer : to.layers) {
    const CompositeLayer* old = oldLayer(layer.id);
    if (old && old->isVisible != layer.isVisible)
      add(lines, JournalLevel::info,
          composite.name + ": layer " + layerTargetName(layer, composite, inputs) + " " +
              (layer.isVisible ? "shown" : "hidden"));
  }
}

void inputLines(std::vector<JournalEntry>& lines, const ShowInput& from, const ShowInput& to,
                const std::vector<ShowInput>& inputs) {
  const std::string& name = to.name;
  if (from.name != to.name)
    add(lines, JournalLevel::info, "Input renamed: " + from.name + " \u2192 " + to.name);
  if (from.source.operatorTypeLabel() != to.source.operatorTypeLabel()) {
    const NameLookup lookup = [&inputs](const Uuid& id) -> std::optional<std::string> {
      for (const ShowInput& input : inputs)
        if (input.id == id) return input.name;
      return std::nullopt;
    };
    add(lines, JournalLevel::notice, typeChangeText(to, from, lookup));
  }
  for (JournalEntry& line : ruleChanges(to, from.automations)) lines.push_back(std::move(line));
  const auto* oldOverlay = from.source.as<LocalHTMLOverlaySettings>();
  const auto* newOverlay = to.source.as<LocalHTMLOverlaySettings>();
  if (oldOverlay && newOverlay)
    for (JournalEntry& line :
         overlayFontChanges(name, oldOverlay->parameterFonts, newOverlay->parameterFonts))
      lines.push_back(std::move(line));

  const std::string mainStrip = to.stripName(InputAudioSplitChannel::first);
  const std::string splitStrip = to.stripName(InputAudioSplitChannel::second);
  if (from.audio.balance != to.audio.balance)
    add(lines, JournalLevel::info,
        mainStrip + ": balance " + InputAudioSettings::balanceText(to.audio.balance));
  const bool bothSplit = from.audio.split && to.audio.split;
  if (bothSplit && from.audio.split->balance != to.audio.split->balance)
    add(lines, JournalLevel::info,
        splitStrip + ": balance " + InputAudioSettings::balanceText(to.audio.split->balance));
  stripLines(lines, mainStrip, {from.audio.gain.decibels, from.audio.mixAssignments},
             {to.audio.gain.decibels, to.audio.mixAssignments});
  if (bothSplit)
    stripLines(lines, splitStrip,
               {from.audio.split->gain.decibels, from.audio.split->mixAssignments},
               {to.audio.split->gain.decibels, to.audio.split->mixAssignments});

  if (const auto* a = from.source.as<StatisticsInputSettings>())
    if (const auto* b = to.source.as<StatisticsInputSettings>(); b && a->sections != b->sections)
      add(lines, JournalLevel::info, name + ": " + statisticsText(*b));
  if (const auto* a = from.source.as<WindowCaptureSettings>())
    if (const auto* b = to.source.as<WindowCaptureSettings>()) {
      std::string text = windowText(*b);
      if (windowText(*a) != text) add(lines, JournalLevel::info, name + ": " + std::move(text));
    }
  if (const auto* a = from.source.as<NetworkInputSettings>())
    if (const auto* b = to.source.as<NetworkInputSettings>()) networkLines(lines, name, *a, *b);

  const auto oldLook = lookPath(from);
  const auto newLook = lookPath(to);
  if (oldLook != newLook)
    add(lines, JournalLevel::info,
        name + ": " + (newLook ? lookText(*to.colorAdjustment->look) : "LUT removed"));
  if (chromaKeyOn(from) != chromaKeyOn(to))
    add(lines, JournalLevel::info, name + ": chroma key " + (chromaKeyOn(to) ? "on" : "off"));
  for (InputVideoEffects::Kind kind : InputVideoEffects::allKinds) {
    const bool on = effectOn(to.videoEffects, kind);
    if (effectOn(from.videoEffects, kind) != on)
      add(lines, JournalLevel::info,
          name + ": " + std::string(videoEffectText(kind)) + (on ? " on" : " off"));
  }
  if (from.labelColor != to.labelColor)
    add(lines, JournalLevel::info,
        name + ": label colour " +
            (to.labelColor ? std::string(rawValue(*to.labelColor)) : std::string("none")));
  const auto oldShape = visibleShapeOf(from.transform);
  const auto newShape = visibleShapeOf(to.transform);
  if (oldShape != newShape) add(lines, JournalLevel::info, name + ": " + shapeOrPlain(newShape));
  if (const auto* a = from.source.as<CompositeInputSettings>())
    if (const auto* b = to.source.as<CompositeInputSettings>())
      compositeLines(lines, to, *a, *b, inputs);
}

}  // namespace

std::string_view videoEffectText(InputVideoEffects::Kind kind) {
  switch (kind) {
    case InputVideoEffects::Kind::blackAndWhite:
      return "Black & white";
    case InputVideoEffects::Kind::noiseReduction:
      return "Noise reduction";
    case InputVideoEffects::Kind::blur:
      return "Blur";
    case InputVideoEffects::Kind::sharpen:
      return "Sharpen";
    case InputVideoEffects::Kind::vignette:
      return "Vignette";
  }
  return {};
}

std::vector<JournalEntry> changes(const std::vector<ShowInput>& from,
                                  const std::vector<ShowInput>& to) {
  std::vector<JournalEntry> lines;
  if (from == to) return lines;
  std::map<Uuid, const ShowInput*> old;
  for (const ShowInput& input : from) old.emplace(input.id, &input);
  std::set<Uuid> kept;
  for (const ShowInput& input : to) kept.insert(input.id);
  for (const ShowInput& input : from)
    if (!kept.contains(input.id))
      add(lines, JournalLevel::notice, "Input removed: " + input.name + kindLabel(input));
  for (const ShowInput& input : to) {
    const auto found = old.find(input.id);
    if (found == old.end()) {
      add(lines, JournalLevel::notice, "Input added: " + input.name + kindLabel(input));
    } else if (!(*found->second == input)) {
      inputLines(lines, *found->second, input, to);
    }
  }
  return lines;
}

std::vector<JournalEntry> ruleChanges(const ShowInput& of,
                                      const std::vector<SourceAutomation>& from) {
  std::vector<JournalEntry> lines;
  const std::string& name = of.name;
  std::map<Uuid, const SourceAutomation*> old;
  for (const SourceAutomation& rule : from) old.emplace(rule.id, &rule);
  std::set<Uuid> current;
  for (const SourceAutomation& rule : of.automations) current.insert(rule.id);
  for (const SourceAutomation& rule : from)
    if (!current.contains(rule.id))
      add(lines, JournalLevel::notice, name + ": rule removed \u2014 " + ruleText(rule));
  for (const SourceAutomation& rule : of.automations) {
    const auto found = old.find(rule.id);
    if (found == old.end()) {
      add(lines, JournalLevel::notice,
          name + ": rule added, " + (rule.isEnabled ? "on" : "off") + " \u2014 " + ruleText(rule));
      continue;
    }
    const SourceAutomation& before = *found->second;
    if (before.isEnabled != rule.isEnabled)
      add(lines, JournalLevel::notice,
          name + ": rule " + (rule.isEnabled ? "on" : "off") + " \u2014 " + ruleText(rule));
    if (before.name != rule.name || before.trigger != rule.trigger ||
        before.delayMilliseconds != rule.delayMilliseconds || before.actions != rule.actions)
      add(lines, JournalLevel::info, name + ": rule changed \u2014 " + ruleText(rule));
  }
  return lines;
}

std::vector<JournalEntry> overlayFontChanges(const std::string& of,
                                             const std::map<std::string, OverlayTextFont>& from,
                                             const std::map<std::string, OverlayTextFont>& to) {
  std::vector<JournalEntry> lines;
  std::set<std::string> keys;
  for (const auto& entry : from) keys.insert(entry.first);
  for (const auto& entry : to) keys.insert(entry.first);
  for (const std::string& key : keys) {
    const auto a = from.find(key);
    const auto b = to.find(key);
    const bool hadFont = a != from.end();
    const bool hasFont = b != to.end();
    if (hadFont == hasFont &&
        (!hadFont || (a->second.family == b->second.family && a->second.face == b->second.face)))
      continue;
    add(lines, JournalLevel::info,
        of + ": " + key + " font " + (hasFont ? fontText(b->second) : "back to the overlay's own"));
  }
  return lines;
}

}  // namespace vorlantic::InputListJournalEntries
