#pragma once

// Hotkeys: a trigger bound to an ordered list of timed actions, kept in the show in the
// operator's order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/automation/automation_action.h"
#include "model/coding/coding.h"
#include "model/control/control_color.h"
#include "platform/uuid.h"

namespace vorlantic {

struct ShowInput;
struct ShowDataSource;
struct ReplayBucketDefinition;
struct StreamDestination;
struct AudioBusSettings;
struct FramingPreset;

// The modifier keys held with a key. Bits the key monitor never produces are kept as
// they were stored.
struct ControlKeyModifiers {
  std::int64_t rawValue = 0;

  static constexpr ControlKeyModifiers command() { return {1}; }
  static constexpr ControlKeyModifiers shift() { return {2}; }
  static constexpr ControlKeyModifiers option() { return {4}; }
  static constexpr ControlKeyModifiers control() { return {8}; }

  constexpr bool contains(ControlKeyModifiers other) const {
    return (rawValue & other.rawValue) == other.rawValue;
  }
  constexpr ControlKeyModifiers operator|(ControlKeyModifiers other) const {
    return {rawValue | other.rawValue};
  }

  bool operator==(const ControlKeyModifiers&) const = default;
};

// What presses a mapping.
struct ControlTriggerIdentity {
  // A key with exactly these modifiers: ⌘K is another trigger than K.
  struct Keyboard {
    std::uint16_t keyCode = 0;  // the platform's virtual key code
    ControlKeyModifiers modifiers;
    bool operator==(const Keyboard&) const = default;
  };
  // No key: pressed only from a remote or a control client.
  struct Unassigned {
    bool operator==(const Unassigned&) const = default;
  };
  // A Stream Deck key learned by older shows: never matched, written as unassigned.
  struct RetiredStreamDeck {
    std::string buttonID;
    bool operator==(const RetiredStreamDeck&) const = default;
  };

  std::variant<Keyboard, Unassigned, RetiredStreamDeck> value{Unassigned{}};

  static ControlTriggerIdentity keyboard(std::uint16_t keyCode, ControlKeyModifiers modifiers) {
    return {Keyboard{keyCode, modifiers}};
  }
  static ControlTriggerIdentity unassigned() { return {Unassigned{}}; }
  static ControlTriggerIdentity retiredStreamDeck(std::string buttonID) {
    return {RetiredStreamDeck{std::move(buttonID)}};
  }

  // The key when this is a keyboard trigger.
  const Keyboard* key() const { return std::get_if<Keyboard>(&value); }
  bool isKeyboard() const { return key() != nullptr; }

  bool operator==(const ControlTriggerIdentity&) const = default;
};

// One timed step of a mapping; it is identified by its action's id.
struct HotkeyStep {
  AutomationAction action;
  std::int64_t delayMilliseconds = 0;  // 0 or less: no wait

  const Uuid& id() const { return action.id; }

  bool operator==(const HotkeyStep&) const = default;
};

struct ShowControlMapping {
  Uuid id;
  // May be empty; the mapping is then named after its first action.
  std::string name;
  // A disabled mapping is never run by its key and gives the key up to an enabled one.
  bool isEnabled = true;
  ControlTriggerIdentity trigger;
  std::vector<HotkeyStep> steps;
  // The key as the operator saw it when learning it (⌃⇧F5).
  std::optional<std::string> learnedLabel;
  std::optional<ControlColor> color;

  bool operator==(const ShowControlMapping&) const = default;

  // The first step's action; a cut with a fresh id and no target when there is none.
  AutomationAction firstAction() const;

  // How journal lines, repair reports and remotes name the mapping: its name in double
  // quotes, else its first action's label with the target and the number of further
  // steps.
  std::string spokenName(const std::vector<ShowInput>& inputs) const;

  // Everything that keeps the mapping from working as meant, for the editor. Without a
  // bus list, mixes are not examined.
  std::vector<std::string> problems(const std::vector<ShowInput>& inputs,
                                    const std::vector<ShowDataSource>& dataSources,
                                    const std::vector<ReplayBucketDefinition>& replayBuckets,
                                    const std::vector<StreamDestination>& streamDestinations,
                                    const std::optional<std::vector<AudioBusSettings>>& buses,
                                    const std::vector<FramingPreset>& framingPresets) const;

  // The problems of one action; at most one text, except a framing recall, which can
  // name its preset and its layer.
  static std::vector<std::string> problems(
      const AutomationAction& of, const std::vector<ShowInput>& inputs,
      const std::vector<ShowDataSource>& dataSources,
      const std::vector<ReplayBucketDefinition>& replayBuckets,
      const std::vector<StreamDestination>& streamDestinations,
      const std::optional<std::vector<AudioBusSettings>>& buses,
      const std::vector<FramingPreset>& framingPresets);
};

// A mapping that gave its key up to another when the show was opened.
struct SharedPress {
  ShowControlMapping lost;  // as it was before
  ShowControlMapping kept;

  bool operator==(const SharedPress&) const = default;
};

// ---- Operations on the show's list of mappings; each returns a new list ----

// The mapping `mappingID` gets the trigger and the label; a keyboard trigger is taken
// away from every other mapping that had the same key and modifiers.
std::vector<ShowControlMapping> learning(const std::vector<ShowControlMapping>& mappings,
                                         const ControlTriggerIdentity& trigger,
                                         const std::string& label, const Uuid& mappingID);

struct DuplicatedControlMappings {
  std::vector<ShowControlMapping> mappings;
  Uuid copyID;

  bool operator==(const DuplicatedControlMappings&) const = default;
};

// A copy right after the first mapping with `mappingID`: "<name> copy", no key, fresh
// action ids. None when no mapping has the id.
std::optional<DuplicatedControlMappings> duplicating(
    const std::vector<ShowControlMapping>& mappings, const Uuid& mappingID);

// Moves `mappingID` to where `onto` stands; unchanged unless both are there.
std::vector<ShowControlMapping> moving(const std::vector<ShowControlMapping>& mappings,
                                       const Uuid& mappingID, const Uuid& onto);
// Moves `mappingID` by `offset` places, kept within the list.
std::vector<ShowControlMapping> moving(const std::vector<ShowControlMapping>& mappings,
                                       const Uuid& mappingID, std::int64_t by);

struct SharedPressResolution {
  std::vector<ShowControlMapping> mappings;
  std::vector<SharedPress> unlearned;

  bool operator==(const SharedPressResolution&) const = default;
};

// Every key ends up with one mapping, the one a press runs: the first enabled mapping
// with it, else the first one. The others become unassigned, in list order.
SharedPressResolution resolvingSharedPresses(const std::vector<ShowControlMapping>& mappings);

VORLANTIC_CODABLE(ControlKeyModifiers);
VORLANTIC_CODABLE(ControlTriggerIdentity);
VORLANTIC_CODABLE(HotkeyStep);
// Reads the single "action" of files from before mappings had steps; a colour that
// cannot be read is dropped.
VORLANTIC_CODABLE(ShowControlMapping);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::ControlTriggerIdentity> {
  std::size_t operator()(const vorlantic::ControlTriggerIdentity& trigger) const noexcept;
};
