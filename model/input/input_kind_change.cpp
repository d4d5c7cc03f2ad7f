#include "model/input/input_kind_change.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>

#include "model/show/show.h"

namespace vorlantic {
namespace ShowInputTypeChange {
namespace {

template <class... Settings>
bool isOneOf(const InputSourceSettings& source) {
  return ((source.as<Settings>() != nullptr) || ...);
}

// Kinds whose inputs are built around the show itself and are never converted.
bool isUnchangeable(const InputSourceSettings& source) {
  return isOneOf<CompositeInputSettings, ReplayInputSettings, StatisticsInputSettings>(source);
}

// Kinds that input recording does not record.
bool disarmsInputRecording(const InputSourceSettings& source) {
  return isOneOf<CompositeInputSettings, ImageInputSettings, MediaFileInputSettings,
                 LocalHTMLOverlaySettings, ReplayInputSettings, StatisticsInputSettings,
                 WebInputSettings>(source);
}

bool isAudioOnlyNDI(const InputSourceSettings& source) {
  const auto* ndi = source.as<NDIInputSettings>();
  return ndi && ndi->streamQuality == NDIStreamQuality::audioOnly;
}

InputAudioPairing changedPairing(const InputSourceSettings& from, const InputSourceSettings& to,
                                 const InputAudioPairing& pairing) {
  if (isOneOf<AudioDeviceInputSettings>(from))
    return isOneOf<BlackmagicInputSettings>(to) ? InputAudioPairing::none()
                                                : InputAudioPairing::own();
  if (isOneOf<AudioDeviceInputSettings, LocalHTMLOverlaySettings>(to) || isAudioOnlyNDI(to))
    return InputAudioPairing::own();
  return pairing;
}

ShowInput changedInput(const ShowInput& current, const InputSourceSettings& to) {
  ShowInput changed = current;
  changed.source = to;

  const bool toOverlay = isOneOf<LocalHTMLOverlaySettings>(to);
  if (toOverlay && !changed.overlayPlacement)
    changed.overlayPlacement = InputOverlayPlacement{OverlayPriority{1}, false, std::nullopt};

  if (isOneOf<AudioDeviceInputSettings>(to)) {
    changed.transform = std::nullopt;
    changed.transformAnimation = std::nullopt;
    changed.colorAdjustment = std::nullopt;
    changed.chromaKey = std::nullopt;
    changed.videoEffects = std::nullopt;
    changed.overlayPlacement = std::nullopt;
  }

  if (changed.isArmedForInputRecording == true && disarmsInputRecording(to))
    changed.isArmedForInputRecording = std::nullopt;

  InputAudioSettings& audio = changed.audio;
  audio.pairing = changedPairing(current.source, to, audio.pairing);
  if (audio.split && audio.split->isEnabled &&
      !(audio.channelSelection.mode == InputAudioChannelSelection::Mode::stereo &&
        audio.pairing.includesOwn))
    audio.split->isEnabled = false;
  return changed;
}

std::string_view phrase(const Dropped& dropped, std::string& scratch) {
  return std::visit(
      [&](const auto& item) -> std::string_view {
        using Item = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<Item, Dropped::PairedSound>) {
          scratch = "its sound from " + item.from;
          return scratch;
        } else if constexpr (std::is_same_v<Item, Dropped::Framing>) {
          return "its size and position";
        } else if constexpr (std::is_same_v<Item, Dropped::Animation>) {
          return "its zoom and position animation";
        } else if constexpr (std::is_same_v<Item, Dropped::Colour>) {
          return "its colour correction";
        } else if constexpr (std::is_same_v<Item, Dropped::ChromaKey>) {
          return "its chroma key";
        } else if constexpr (std::is_same_v<Item, Dropped::VideoEffects>) {
          return "its Video FX";
        } else if constexpr (std::is_same_v<Item, Dropped::OverlayPlacement>) {
          return "placing it over Program";
        } else if constexpr (std::is_same_v<Item, Dropped::InputRecording>) {
          return "arming it for input recording";
        } else {
          return {};  // leaving Preview or Program has a sentence of its own
        }
      },
      dropped.value);
}

template <class Item>
bool contains(const std::vector<Dropped>& dropped) {
  return std::any_of(dropped.begin(), dropped.end(),
                     [](const Dropped& d) { return std::holds_alternative<Item>(d.value); });
}

}  // namespace

std::string Refusal::operatorText() const {
  return std::visit(
      [](const auto& refusal) -> std::string {
        using Case = std::decay_t<decltype(refusal)>;
        if constexpr (std::is_same_v<Case, TypeNotChangeable>) {
          return "A source of type " + refusal.label + " is not changed to another type.";
        } else if constexpr (std::is_same_v<Case, OverlayInComposite>) {
          return "It is a layer of " + refusal.compositeName +
                 ", and an overlay cannot be. Take it out of " + refusal.compositeName + " first.";
        } else if constexpr (std::is_same_v<Case, UnknownInput>) {
          return "That source is no longer in the Show.";
        } else {
          return "It is already that type.";
        }
      },
      value);
}

std::string Plan::confirmationText() const {
  std::vector<std::string> phrases;
  for (const Dropped& item : dropped) {
    std::string scratch;
    const std::string_view text = phrase(item, scratch);
    if (!text.empty()) phrases.emplace_back(text);
  }

  std::vector<std::string> sentences;
  if (!phrases.empty()) {
    std::string list = phrases.front();
    for (std::size_t i = 1; i < phrases.size(); ++i)
      list += (i + 1 == phrases.size() ? " and " : ", ") + phrases[i];
    sentences.push_back("It loses " + list + ".");
  }
  const bool preview = contains<Dropped::LeavesPreview>(dropped);
  const bool program = contains<Dropped::LeavesProgram>(dropped);
  if (preview && program)
    sentences.emplace_back("It leaves Preview and Program.");
  else if (program)
    sentences.emplace_back("It leaves Program.");
  else if (preview)
    sentences.emplace_back("It leaves Preview.");

  std::string text;
  for (const std::string& sentence : sentences) {
    if (!text.empty()) text += ' ';
    text += sentence;
  }
  return text;
}

std::vector<Dropped> droppedSettings(const ShowInput& from, const ShowInput& to,
                                     const InputNameLookup& name) {
  std::vector<Dropped> dropped;
  const auto lost = [&](bool before, bool after, Dropped::Case item) {
    if (before && !after) dropped.push_back(Dropped{std::move(item)});
  };
  lost(from.transform.has_value(), to.transform.has_value(), Dropped::Framing{});
  lost(from.transformAnimation.has_value(), to.transformAnimation.has_value(),
       Dropped::Animation{});
  lost(from.colorAdjustment.has_value(), to.colorAdjustment.has_value(), Dropped::Colour{});
  lost(from.chromaKey.has_value(), to.chromaKey.has_value(), Dropped::ChromaKey{});
  lost(from.videoEffects.has_value(), to.videoEffects.has_value(), Dropped::VideoEffects{});
  lost(from.overlayPlacement.has_value(), to.overlayPlacement.has_value(),
       Dropped::OverlayPlacement{});
  lost(from.isArmedForInputRecording == true, to.isArmedForInputRecording == true,
       Dropped::InputRecording{});

  const std::vector<Uuid>& kept = to.audio.pairing.otherInputIDs;
  for (const Uuid& id : from.audio.pairing.otherInputIDs) {
    if (std::find(kept.begin(), kept.end(), id) != kept.end()) continue;
    std::optional<std::string> found = name ? name(id) : std::nullopt;
    dropped.push_back(
        Dropped{Dropped::PairedSound{found ? std::move(*found) : std::string("another source")}});
  }
  return dropped;
}

PlanResult plan(const Uuid& inputID, const InputSourceSettings& to, const Show& in) {
  const auto found = std::find_if(in.inputs.begin(), in.inputs.end(),
                                  [&](const ShowInput& input) { return input.id == inputID; });
  if (found == in.inputs.end()) return Refusal{Refusal::UnknownInput{}};
  const ShowInput& current = *found;

  if (isUnchangeable(current.source))
    return Refusal{Refusal::TypeNotChangeable{std::string(current.source.operatorTypeLabel())}};
  if (isUnchangeable(to))
    return Refusal{Refusal::TypeNotChangeable{std::string(to.operatorTypeLabel())}};
  if (current.source.operatorTypeLabel() == to.operatorTypeLabel())
    return Refusal{Refusal::SameType{}};

  const bool toOverlay = isOneOf<LocalHTMLOverlaySettings>(to);
  if (toOverlay) {
    // An overlay is drawn over Program and cannot also sit inside a composite.
    for (const ShowInput& input : in.inputs) {
      const auto* composite = input.source.as<CompositeInputSettings>();
      if (composite && std::any_of(composite->layers.begin(), composite->layers.end(),
                                   [&](const CompositeLayer& l) { return l.inputID == inputID; }))
        return Refusal{Refusal::OverlayInComposite{input.name}};
    }
  }

  Plan result{changedInput(current, to), {}};
  result.dropped =
      droppedSettings(current, result.input, [&](const Uuid& id) -> std::optional<std::string> {
        for (const ShowInput& input : in.inputs)
          if (input.id == id) return input.name;
        return std::nullopt;
      });
  const bool toAudioDevice = isOneOf<AudioDeviceInputSettings>(to);
  if (in.switcher.previewInputID == inputID && toAudioDevice)
    result.dropped.push_back(Dropped{Dropped::LeavesPreview{}});
  if (in.switcher.programInputID == inputID && (toAudioDevice || toOverlay))
    result.dropped.push_back(Dropped{Dropped::LeavesProgram{}});
  return result;
}

}  // namespace ShowInputTypeChange

void Show::applyTypeChange(const ShowInputTypeChange::Plan& plan) {
  const auto found = std::find_if(inputs.begin(), inputs.end(), [&](const ShowInput& input) {
    return input.id == plan.input.id;
  });
  if (found == inputs.end()) return;
  *found = plan.input;
  using ShowInputTypeChange::Dropped;
  if (ShowInputTypeChange::contains<Dropped::LeavesPreview>(plan.dropped))
    switcher.previewInputID = std::nullopt;
  if (ShowInputTypeChange::contains<Dropped::LeavesProgram>(plan.dropped))
    switcher.programInputID = std::nullopt;
}

}  // namespace vorlantic
