#include "model/overlay/overlay_text_shortcodes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

namespace vorlantic {
namespace overlay_text_shortcodes_test {
namespace {

using namespace std::chrono;
using Clock = system_clock;

const ShortcodeCalendar helsinki{"Europe/Helsinki"};  // UTC+2 in winter, +3 in summer

// A wall-clock time in Helsinki in winter.
Clock::time_point at(int year, unsigned month, unsigned day, int hour, int minute, int second = 0,
                     milliseconds extra = {}) {
  return sys_days{std::chrono::year{year} / month / day} + hours{hour - 2} + minutes{minute} +
         seconds{second} + extra;
}

std::string resolve(const std::string& text, Clock::time_point now,
                    std::optional<Clock::time_point> onAir = std::nullopt) {
  return OverlayTextShortcodes::resolving(text, {now, onAir, helsinki});
}

TEST(OverlayTextShortcodesTest, ClockDateAndStopwatch) {
  const auto afternoon = at(2025, 3, 7, 14, 5, 9);
  const struct {
    const char* text;
    Clock::time_point now;
    std::optional<Clock::time_point> onAir;
    std::string expected;
  } rows[] = {
      {"[clock]", afternoon, std::nullopt, "14:05"},
      {R"([clock format="{h}:{mm} {AM}" lang="en"])", afternoon, std::nullopt, "2:05 PM"},
      {R"([clock format="{h}:{mm} {AM}" lang="en"])", at(2025, 3, 7, 0, 30), std::nullopt,
       "12:30 AM"},
      {R"([clock format="{HH}{ss}"])", afternoon, std::nullopt, "1409"},
      {R"([clock lang=""])", afternoon, std::nullopt, R"([clock lang=""])"},
      {R"([clock LANG="en"])", afternoon, std::nullopt, R"([clock LANG="en"])"},
      {R"([clock lang="xx"])", afternoon, std::nullopt, R"([clock lang="xx"])"},
      {R"([clock size="2"])", afternoon, std::nullopt, R"([clock size="2"])"},
      {R"([clock format="a" format="b"])", afternoon, std::nullopt,
       R"([clock format="a" format="b"])"},
      {R"([clock format = "a"])", afternoon, std::nullopt, R"([clock format = "a"])"},
      {"[clock and more", afternoon, std::nullopt, "[clock and more"},
      {"[clockwork]", afternoon, std::nullopt, "[clockwork]"},
      {"[[clock]]", afternoon, std::nullopt, "[14:05]"},
      {"[date]", afternoon, std::nullopt, "7.3.2025"},
      {R"([date format="{dd}.{MM}.{yy}"])", afternoon, std::nullopt, "07.03.25"},
      {R"([date format="{weekday} {wkd} {mon}" lang="en"])", afternoon, std::nullopt,
       "Friday Fri Mar"},
      {R"([date format="{d} {month}" lang="fi"])", afternoon, std::nullopt, "7 maaliskuuta"},
      {R"([date format="{month} {yyyy}" lang="fi"])", afternoon, std::nullopt, "maaliskuu 2025"},
      {R"([date format="\\\"{d}\\\""])", afternoon, std::nullopt, R"(\"7\")"},
      {R"([date format="\"{d}\""])", afternoon, std::nullopt, "\"7\""},
      {R"([date format="a\\b"])", afternoon, std::nullopt, R"(a\b)"},
      {R"([date format="{foo} { {d}"])", afternoon, std::nullopt, "{foo} { 7"},
      {"[stopwatch]", afternoon, afternoon - seconds{75}, "00:01:15"},
      {"[stopwatch]", afternoon, std::nullopt, "00:00:00"},
      {R"([stopwatch from="09:00"])", at(2025, 3, 7, 8, 0), std::nullopt, "00:00:00"},
      {R"([stopwatch from="09:00"])", at(2025, 3, 7, 10, 0), std::nullopt, "01:00:00"},
      {R"([stopwatch from="9"])", afternoon, std::nullopt, R"([stopwatch from="9"])"},
      {"[clock] and [date]", afternoon, std::nullopt, "14:05 and 7.3.2025"},
      {R"([date format="[clock]"])", afternoon, std::nullopt, "[clock]"},
      {R"([date format="{d}"] [clock])", afternoon, std::nullopt, "7 14:05"},
      {"no shortcodes [here]", afternoon, std::nullopt, "no shortcodes [here]"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(resolve(row.text, row.now, row.onAir), row.expected) << row.text;
}

TEST(OverlayTextShortcodesTest, Countdowns) {
  const auto beforeSix = at(2025, 3, 7, 18, 29, 0, milliseconds{800});
  const struct {
    const char* text;
    Clock::time_point now;
    std::string expected;
  } rows[] = {
      {R"([countdown to="18:30"])", beforeSix, "00:01:00"},  // 59.2 s count as 60
      {R"([countdown to="18:30"])", at(2025, 3, 7, 18, 30), "00:00:00"},
      {R"([countdown to="18:30"])", at(2025, 3, 7, 19, 0), "00:00:00"},  // no rollover
      {R"([countdown to="18:30" done="Live"])", at(2025, 3, 7, 18, 30), "Live"},
      {R"([countdown to="18:30" done=""])", at(2025, 3, 7, 18, 30), ""},
      {R"([countdown to="2025-03-08 19:31:01"])", at(2025, 3, 7, 18, 30), "25:01:01"},
      {R"([countdown to="2025-03-08 19:31:01" format="{d} days {hh}:{mm}"])",
       at(2025, 3, 7, 18, 30), "1 days 01:01"},
      {R"([countdown to="2025-03-07 19:32:05" format="{mm}:{ss}"])", at(2025, 3, 7, 18, 30),
       "62:05"},
      {R"([countdown to="2025-02-29 10:00"])", beforeSix, R"([countdown to="2025-02-29 10:00"])"},
      {R"([countdown to="2024-02-29 10:00" format="{x}{s}"])", at(2024, 2, 29, 9, 59), "{x}60"},
      {R"([countdown to="25-01-01 10:00"])", beforeSix, R"([countdown to="25-01-01 10:00"])"},
      {R"([countdown to="18:30" size="1"])", beforeSix, R"([countdown to="18:30" size="1"])"},
      {R"([countdown format="{ss}"])", beforeSix, R"([countdown format="{ss}"])"},
      {R"([countdown to="9999-12-31 23:59"])", beforeSix, "596523:14:07"},  // capped
  };
  for (const auto& row : rows) EXPECT_EQ(resolve(row.text, row.now), row.expected) << row.text;
}

TEST(OverlayTextShortcodesTest, Targets) {
  using C = CountdownShortcode;
  const struct {
    const char* text;
    std::optional<std::string> readBack;
  } rows[] = {
      {"7:5", "07:05:00"},
      {"  2024-2-29   23:59:59 ", "2024-02-29 23:59:59"},
      {"0001-01-01 00:00", "0001-01-01 00:00:00"},
      {"24:00", std::nullopt},
      {"12:60", std::nullopt},
      {"12:00:60", std::nullopt},
      {"12::00", std::nullopt},
      {"12:", std::nullopt},
      {"１2:00", std::nullopt},
      {"2025-04-31 10:00", std::nullopt},
      {"1900-02-29 10:00", std::nullopt},
      {"2000-02-29 10:00", "2000-02-29 10:00:00"},
      {"2025-01-01", std::nullopt},
      {"2025-01-01 10:00 x", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto target = C::parseTarget(row.text);
    EXPECT_EQ(target ? std::optional(C::targetText(*target)) : std::nullopt, row.readBack)
        << row.text;
  }
}

TEST(OverlayTextShortcodesTest, WrittenShortcodesReadBack) {
  CountdownShortcode countdown{CountdownShortcode::TimeOfDay{7, 5, 0}, R"(a"b\c{ss})", "do\"ne"};
  EXPECT_EQ(countdown.shortcode(),
            R"([countdown to="07:05:00" format="a\"b\\c{ss}" done="do\"ne"])");
  const auto found = OverlayTextShortcodes::shortcodes(countdown.shortcode());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].shortcode, OverlayTextShortcodes::Shortcode(countdown));

  StopwatchShortcode stopwatch{CountdownShortcode::DateTime{2025, 3, 7, 9, 0, 0}, "\"{s}\""};
  const auto back = OverlayTextShortcodes::shortcodes(stopwatch.shortcode());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].shortcode, OverlayTextShortcodes::Shortcode(stopwatch));
  EXPECT_EQ(back[0].begin, 0u);
  EXPECT_EQ(back[0].end, stopwatch.shortcode().size());
}

// The system's zone is what TZ names.
TEST(OverlayTextShortcodesTest, TheSystemZoneFollowsTZ) {
  const char* previous = getenv("TZ");
  const std::optional<std::string> saved =
      previous ? std::optional<std::string>(previous) : std::nullopt;
  const auto noonUTC = sys_days{2025y / 7 / 1} + hours{12};
  const struct {
    const char* zone;
    std::string clock;
  } rows[] = {{"UTC", "12:00"}, {"Europe/Helsinki", "15:00"}, {"America/New_York", "08:00"}};
  for (const auto& row : rows) {
    setenv("TZ", row.zone, 1);
    tzset();
    EXPECT_EQ(OverlayTextShortcodes::resolving(
                  "[clock]", {noonUTC, std::nullopt, ShortcodeCalendar::current()}),
              row.clock)
        << row.zone;
  }
  if (saved)
    setenv("TZ", saved->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace overlay_text_shortcodes_test
}  // namespace vorlantic
