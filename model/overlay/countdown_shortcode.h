#pragma once

// The countdown shortcode of overlay texts, the calendar the time shortcodes read and the
// bracket syntax they share: "[countdown to="18:30" format="{mm}:{ss}" done="Live"]".

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vorlantic {

// A Gregorian calendar in one time zone.
struct ShortcodeCalendar {
  std::string timeZoneID;  // an ICU zone id; empty is the system's zone (TZ)

  bool operator==(const ShortcodeCalendar&) const = default;

  // The system's zone, as TZ names it now.
  static ShortcodeCalendar current();

  struct Fields {
    int year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 1;  // 1 is Sunday
  };
  // None when the zone cannot be used.
  std::optional<Fields> fields(std::chrono::system_clock::time_point date) const;
  std::optional<std::chrono::system_clock::time_point> date(int year, int month, int day, int hour,
                                                            int minute, int second) const;
};

// The bracket syntax: an opening, attributes name="value" (a backslash takes the next
// character literally) and a closing "]".
struct ShortcodeSyntax {
  ShortcodeSyntax() = delete;

  using Attributes = std::map<std::string, std::string>;

  // From the position of "[", with the opening that matched there: the attributes and the
  // position after "]".
  static std::optional<std::pair<Attributes, std::size_t>> attributes(std::string_view in,
                                                                      std::size_t at,
                                                                      std::string_view opening);
  // From the position of the opening double quote: the value and the position after the
  // closing one.
  static std::optional<std::pair<std::string, std::size_t>> quotedValue(std::string_view text,
                                                                        std::size_t after);
  // Each "{…}" that is a key of `with` replaced by its value; everything else as written.
  static std::string filling(std::string_view format,
                             const std::map<std::string, std::string>& with);
  static std::string twoDigits(std::int64_t value);
  // Backslashes doubled, then a backslash before each double quote.
  static std::string escaped(std::string_view value);
};

struct CountdownShortcode {
  struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const TimeOfDay&) const = default;
  };
  struct DateTime {
    int year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const DateTime&) const = default;
  };
  using Target = std::variant<TimeOfDay, DateTime>;

  static constexpr std::string_view defaultFormat = "{hh}:{mm}:{ss}";

  Target target;
  std::string format{defaultFormat};
  std::optional<std::string> finishedText;

  bool operator==(const CountdownShortcode&) const = default;

  static std::optional<CountdownShortcode> parse(const ShortcodeSyntax::Attributes& attributes);
  static std::optional<Target> parseTarget(std::string_view text);

  // A time of day is today's, never tomorrow's.
  static std::optional<std::chrono::system_clock::time_point> targetDate(
      const Target& target, std::chrono::system_clock::time_point relativeTo,
      const ShortcodeCalendar& calendar);
  std::optional<std::chrono::system_clock::time_point> targetDate(
      std::chrono::system_clock::time_point relativeTo, const ShortcodeCalendar& calendar) const {
    return targetDate(target, relativeTo, calendar);
  }
  // Rounded up, at least 0, at most 2147483647.
  std::int64_t remainingSeconds(std::chrono::system_clock::time_point at,
                                const ShortcodeCalendar& calendar) const;
  // What the countdown shows at `now`.
  std::string rendered(std::chrono::system_clock::time_point now,
                       const ShortcodeCalendar& calendar) const;

  static std::string formatted(std::int64_t seconds, std::string_view format);
  static std::string targetText(const Target& target);
  std::string targetText() const { return targetText(target); }
  std::string shortcode() const;
};

}  // namespace vorlantic
