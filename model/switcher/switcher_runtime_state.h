#pragma once

// The switcher's whole live state as one value, changed only by pure operations that
// are handed the time, the default durations and the id of a new transition. The same
// command on the same state at the same time always gives the same result, so the
// controller, the cadence engine and the audio engine can each keep a copy and agree.

#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "model/coding/enum_strings.h"
#include "model/media/media_timing.h"
#include "model/switcher/switcher_command.h"
#include "model/switcher/switcher_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

struct SwitcherTransition {
  // Runs by itself from startedAt for duration.
  struct Automatic {
    MediaTimestamp startedAt;
    MediaDuration duration;
    bool operator==(const Automatic&) const = default;
  };
  // Follows the T-bar.
  struct Manual {
    double progress = 0;
    bool operator==(const Manual&) const = default;
  };
  using Pacing = std::variant<Automatic, Manual>;

  enum class Style { crossfade, dipToBlack };
  using Button = SwitcherTransitionButton;

  Uuid id;
  std::optional<Uuid> targetInputID;
  std::optional<Uuid> returnPreviewInputID;
  // Started while another transition ran: the outgoing side is a frozen picture of
  // the mix on screen at that moment.
  bool usesOutgoingSnapshot = false;
  std::map<Uuid, double> outgoingAudioWeights;
  Pacing pacing = Manual{};
  Style style = Style::crossfade;
  Button button = Button::fade;

  // 0 to 1 at time t; the renderer uses the same rule.
  double progress(MediaTimestamp at) const noexcept;

  bool operator==(const SwitcherTransition&) const = default;
};

template <>
struct EnumStrings<SwitcherTransition::Style> {
  static constexpr std::pair<SwitcherTransition::Style, std::string_view> values[] = {
      {SwitcherTransition::Style::crossfade, "crossfade"},
      {SwitcherTransition::Style::dipToBlack, "dipToBlack"},
  };
};

// The fade-to-black ramp; levels are Program visibility, 1 visible and 0 black.
struct SwitcherBlackout {
  MediaTimestamp startedAt;
  MediaDuration duration;
  double startLevel = 1;
  double targetLevel = 0;

  double level(MediaTimestamp at) const noexcept;

  bool operator==(const SwitcherBlackout&) const = default;
};

struct SwitcherTally {
  bool isPreview = false;
  bool isProgram = false;
  bool operator==(const SwitcherTally&) const = default;
};

struct SwitcherRuntimeState {
  std::optional<Uuid> previewInputID;
  // During a transition still the outgoing input; changes when the transition completes.
  std::optional<Uuid> programInputID;
  std::optional<SwitcherTransition> transition;
  std::optional<SwitcherBlackout> blackout;

  // Applies one command at time `at`. Throws SwitcherCommandError for a fade, dip or
  // fade to black whose duration is refused; the advance to `at` has been applied to
  // the value by then, so callers work on a copy and drop it on failure.
  void send(const SwitcherCommand& command, SwitcherFadeDuration defaultFadeDuration,
            SwitcherFadeDuration defaultDipDuration, MediaTimestamp at, Uuid transitionID);
  // Lets time pass: completes automatic transitions and ends a return from black.
  void advance(MediaTimestamp to) noexcept;
  // Forgets an input that goes away, abandoning a transition that names it.
  void letGo(const Uuid& inputID, bool fromPreview, bool fromProgram) noexcept;

  // How much of the input's sound follows Program at time t; not clamped.
  double audioFollowWeight(const Uuid& inputID, MediaTimestamp at) const noexcept;
  // Every input with a weight above 0.
  std::map<Uuid, double> audioFollowWeights(MediaTimestamp at) const;
  SwitcherTally tally(const Uuid& inputID) const noexcept;
  // From the first instant of a fade to black until a return from black starts.
  bool isFadedToBlack() const noexcept;
  // Program visibility at time t: the blackout's level, 1 without one.
  double blackoutLevel(MediaTimestamp at) const noexcept;

  bool operator==(const SwitcherRuntimeState&) const = default;
};

}  // namespace vorlantic
