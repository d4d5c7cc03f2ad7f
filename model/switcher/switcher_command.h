#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "model/coding/enum_strings.h"
#include "model/switcher/switcher_settings.h"

namespace vorlantic {

// Which control started a transition; a text that names none of them gives none.
enum class SwitcherTransitionButton { fade, fade2, dip, manual };

template <>
struct EnumStrings<SwitcherTransitionButton> {
  static constexpr std::pair<SwitcherTransitionButton, std::string_view> values[] = {
      {SwitcherTransitionButton::fade, "fade"},
      {SwitcherTransitionButton::fade2, "fade2"},
      {SwitcherTransitionButton::dip, "dip"},
      {SwitcherTransitionButton::manual, "manual"},
  };
};

// A command for the switcher. Only the takes that stored settings turn into commands
// are here so far: the automatic director's cut, fade and dip.
struct SwitcherCommand {
  // An automatic crossfade to Preview; no duration means the show's Fade 1 length.
  struct Fade {
    std::optional<SwitcherFadeDuration> duration;
    SwitcherTransitionButton button = SwitcherTransitionButton::fade;
    bool operator==(const Fade&) const = default;
  };
  // An automatic dip through black to Preview; no duration means the show's Dip length.
  struct Dip {
    std::optional<SwitcherFadeDuration> duration;
    bool operator==(const Dip&) const = default;
  };
  // Preview to Program at once.
  struct Cut {
    bool operator==(const Cut&) const = default;
  };

  using Value = std::variant<Fade, Dip, Cut>;

  template <class Case>
  requires std::is_constructible_v<Value, Case> SwitcherCommand(
      Case command)  // NOLINT: a case is its own command
      : value_(std::move(command)) {}

  const Value& value() const { return value_; }
  template <class Case>
  const Case* as() const {
    return std::get_if<Case>(&value_);
  }

  bool operator==(const SwitcherCommand&) const = default;

 private:
  Value value_;
};

}  // namespace vorlantic
