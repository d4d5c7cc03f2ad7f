#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "model/coding/enum_strings.h"
#include "model/switcher/switcher_settings.h"
#include "platform/error.h"
#include "platform/uuid.h"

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

// A command for the switcher, from any control path.
struct SwitcherCommand {
  // An input, or nothing, on Preview.
  struct SelectPreview {
    std::optional<Uuid> inputID;
    bool operator==(const SelectPreview&) const = default;
  };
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
  // The T-bar's position, 0 to 1.
  struct MoveTBar {
    double position = 0;
    bool operator==(const MoveTBar&) const = default;
  };
  // Program to black, or back; no duration means the show's Fade 1 length.
  struct ToggleFadeToBlack {
    std::optional<SwitcherFadeDuration> duration;
    bool operator==(const ToggleFadeToBlack&) const = default;
  };
  // Preview to Program at once.
  struct Cut {
    bool operator==(const Cut&) const = default;
  };
  // The operator let go of the T-bar.
  struct ReleaseTBar {
    bool operator==(const ReleaseTBar&) const = default;
  };

  using Value =
      std::variant<SelectPreview, Fade, Dip, MoveTBar, ToggleFadeToBlack, Cut, ReleaseTBar>;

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

// Who sent a command. The state machine ignores it; the controller records it.
enum class SwitcherCommandOrigin { operator_, automation, director, api };

template <>
struct EnumStrings<SwitcherCommandOrigin> {
  static constexpr std::pair<SwitcherCommandOrigin, std::string_view> values[] = {
      {SwitcherCommandOrigin::operator_, "operator"},
      {SwitcherCommandOrigin::automation, "automation"},
      {SwitcherCommandOrigin::director, "director"},
      {SwitcherCommandOrigin::api, "api"},
  };
};

inline constexpr std::array<SwitcherCommandOrigin, 4> allSwitcherCommandOrigins = {
    SwitcherCommandOrigin::operator_, SwitcherCommandOrigin::automation,
    SwitcherCommandOrigin::director, SwitcherCommandOrigin::api};

// A command the switcher refused.
class SwitcherCommandError : public Error {
 public:
  // A transition or fade-to-black length below 1 ms, or too long for 64-bit nanoseconds.
  struct InvalidFadeDuration {
    std::int64_t milliseconds;
    bool operator==(const InvalidFadeDuration&) const = default;
  };
  using Case = std::variant<InvalidFadeDuration>;

  explicit SwitcherCommandError(Case value);

  const Case& value() const noexcept { return value_; }
  bool operator==(const SwitcherCommandError& other) const { return value_ == other.value_; }

 private:
  Case value_;
};

}  // namespace vorlantic
