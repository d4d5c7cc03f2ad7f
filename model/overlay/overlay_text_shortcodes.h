#pragma once

// Live texts inside overlay text values: "[clock]", "[date format="{d} {month}"]",
// "[stopwatch]" and "[countdown to="18:30"]" are replaced by what they show now before
// the text reaches the page; the stored text keeps them. An invalid shortcode stays as
// typed.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/overlay/countdown_shortcode.h"

namespace vorlantic {

struct ShortcodeLanguage {
  std::optional<std::string> code;  // none: the user's locale
  bool operator==(const ShortcodeLanguage&) const = default;

  // A code among the system's ISO 639 language codes.
  static bool isKnown(std::string_view code);
  // The names of that language: month and weekday names, AM and PM.
  struct Names {
    std::vector<std::string> months;            // inside a date, January first
    std::vector<std::string> standaloneMonths;  // on their own
    std::vector<std::string> shortStandaloneMonths;
    std::vector<std::string> standaloneWeekdays;  // Sunday first
    std::vector<std::string> shortStandaloneWeekdays;
    std::string am;
    std::string pm;
  };
  Names formatter() const;
};

struct ClockShortcode {
  static constexpr std::string_view defaultFormat = "{HH}:{mm}";
  std::string format{defaultFormat};
  ShortcodeLanguage language;
  bool operator==(const ClockShortcode&) const = default;

  static std::optional<ClockShortcode> parse(const ShortcodeSyntax::Attributes& attributes);
  std::string rendered(std::chrono::system_clock::time_point at,
                       const ShortcodeCalendar& calendar) const;
};

struct DateShortcode {
  static constexpr std::string_view defaultFormat = "{d}.{M}.{yyyy}";
  std::string format{defaultFormat};
  ShortcodeLanguage language;
  bool operator==(const DateShortcode&) const = default;

  static std::optional<DateShortcode> parse(const ShortcodeSyntax::Attributes& attributes);
  std::string rendered(std::chrono::system_clock::time_point at,
                       const ShortcodeCalendar& calendar) const;
};

struct StopwatchShortcode {
  static constexpr std::string_view defaultFormat = "{hh}:{mm}:{ss}";
  std::optional<CountdownShortcode::Target> start;  // none: from going on air
  std::string format{defaultFormat};
  bool operator==(const StopwatchShortcode&) const = default;

  static std::optional<StopwatchShortcode> parse(const ShortcodeSyntax::Attributes& attributes);
  std::int64_t elapsedSeconds(std::chrono::system_clock::time_point at,
                              std::optional<std::chrono::system_clock::time_point> onAirSince,
                              const ShortcodeCalendar& calendar) const;
  std::string shortcode() const;
};

struct OverlayTextShortcodes {
  OverlayTextShortcodes() = delete;

  using Shortcode =
      std::variant<CountdownShortcode, ClockShortcode, DateShortcode, StopwatchShortcode>;

  struct Context {
    std::chrono::system_clock::time_point now;
    std::optional<std::chrono::system_clock::time_point> onAirSince;
    ShortcodeCalendar calendar;
  };

  struct Found {
    std::size_t begin = 0;  // byte offsets: "[" up to after "]"
    std::size_t end = 0;
    Shortcode shortcode;
  };

  // Whether the text holds an opening at all: the cheap test before a scan.
  static bool mayHoldShortcodes(std::string_view text);
  static std::vector<Found> shortcodes(std::string_view in);
  static std::optional<Found> shortcode(std::string_view in, std::size_t at);
  static std::string resolving(std::string_view text, const Context& in);
  static std::string rendered(const Shortcode& shortcode, const Context& in);
};

}  // namespace vorlantic
