#include "model/overlay/countdown_shortcode.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vorlantic {

namespace {

using Clock = std::chrono::system_clock;
constexpr std::int64_t maximumSeconds = std::numeric_limits<std::int32_t>::max();

std::unique_ptr<icu::Calendar> gregorian(const ShortcodeCalendar& calendar) {
  std::unique_ptr<icu::TimeZone> zone(
      calendar.timeZoneID.empty()
          ? icu::TimeZone::detectHostTimeZone()
          : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZoneID)));
  if (!zone) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  auto made = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
  if (U_FAILURE(status)) return nullptr;
  return made;
}

// The length of the scalar at `at` when it passes the test, else 0.
template <class Test>
std::size_t scalarLength(std::string_view text, std::size_t at, Test test) {
  if (at >= text.size()) return 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int32_t>(at);
  UChar32 scalar = 0;
  U8_NEXT(bytes, i, static_cast<std::int32_t>(text.size()), scalar);
  if (scalar < 0 || !test(scalar)) return 0;
  return static_cast<std::size_t>(i) - at;
}

std::size_t whitespaceLength(std::string_view text, std::size_t at) {
  return scalarLength(text, at, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}
std::size_t letterLength(std::string_view text, std::size_t at) {
  return scalarLength(text, at, [](UChar32 c) { return u_isalpha(c) != 0; });
}

std::vector<std::string_view> split(std::string_view text, char separator, bool dropEmpty) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      if (!dropEmpty || i > start) parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::optional<int> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
  }
  return static_cast<int>(value);
}

std::optional<CountdownShortcode::TimeOfDay> timeOf(std::string_view text) {
  const auto parts = split(text, ':', false);
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  const auto hour = number(parts[0]);
  const auto minute = number(parts[1]);
  const auto second = parts.size() == 3 ? number(parts[2]) : std::optional<int>(0);
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
    return std::nullopt;
  return CountdownShortcode::TimeOfDay{*hour, *minute, *second};
}

int daysIn(int month, int year) {
  switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    default:
      return 31;
  }
}

}  // namespace

ShortcodeCalendar ShortcodeCalendar::current() { return {}; }

std::optional<ShortcodeCalendar::Fields> ShortcodeCalendar::fields(Clock::time_point date) const {
  const auto calendar = gregorian(*this);
  if (!calendar) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  calendar->setTime(static_cast<UDate>(milliseconds), status);
  Fields result;
  result.year = calendar->get(UCAL_EXTENDED_YEAR, status);
  result.month = calendar->get(UCAL_MONTH, status) + 1;
  result.day = calendar->get(UCAL_DATE, status);
  result.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
  result.minute = calendar->get(UCAL_MINUTE, status);
  result.second = calendar->get(UCAL_SECOND, status);
  result.weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
  if (U_FAILURE(status)) return std::nullopt;
  return result;
}

std::optional<Clock::time_point> ShortcodeCalendar::date(int year, int month, int day, int hour,
                                                         int minute, int second) const {
  const auto calendar = gregorian(*this);
  if (!calendar) return std::nullopt;
  calendar->clear();
  calendar->set(UCAL_EXTENDED_YEAR, year);
  calendar->set(UCAL_MONTH, month - 1);
  calendar->set(UCAL_DATE, day);
  calendar->set(UCAL_HOUR_OF_DAY, hour);
  calendar->set(UCAL_MINUTE, minute);
  calendar->set(UCAL_SECOND, second);
  UErrorCode status = U_ZERO_ERROR;
  const UDate milliseconds = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  // The clock counts nanoseconds and ends in 2262; a later date stands at its end, which
  // is still further away than any countdown shows.
  constexpr double limit = static_cast<double>(std::numeric_limits<Clock::rep>::max() / 1'000'000);
  if (milliseconds >= limit) return Clock::time_point::max();
  if (milliseconds <= -limit) return Clock::time_point::min();
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::milliseconds(static_cast<std::int64_t>(milliseconds))));
}

std::optional<std::pair<std::string, std::size_t>> ShortcodeSyntax::quotedValue(
    std::string_view text, std::size_t after) {
  if (after >= text.size() || text[after] != '"') return std::nullopt;
  std::string value;
  for (std::size_t i = after + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      if (++i >= text.size()) return std::nullopt;
      value += text[i];
    } else if (text[i] == '"') {
      return std::pair{std::move(value), i + 1};
    } else {
      value += text[i];
    }
  }
  return std::nullopt;
}

std::optional<std::pair<ShortcodeSyntax::Attributes, std::size_t>> ShortcodeSyntax::attributes(
    std::string_view in, std::size_t at, std::string_view opening) {
  std::size_t position = at + opening.size();
  if (position >= in.size()) return std::nullopt;
  if (in[position] != ']' && whitespaceLength(in, position) == 0) return std::nullopt;
  Attributes attributes;
  while (true) {
    while (const std::size_t length = whitespaceLength(in, position)) position += length;
    if (position >= in.size()) return std::nullopt;
    if (in[position] == ']') return std::pair{std::move(attributes), position + 1};
    const std::size_t nameStart = position;
    while (const std::size_t length = letterLength(in, position)) position += length;
    const std::string name(in.substr(nameStart, position - nameStart));
    if (name.empty() || attributes.contains(name) || position >= in.size()) return std::nullopt;
    if (in[position] != '=') return std::nullopt;
    auto value = quotedValue(in, position + 1);
    if (!value) return std::nullopt;
    attributes.emplace(name, std::move(value->first));
    position = value->second;
    if (position >= in.size()) return std::nullopt;
  }
}

std::string ShortcodeSyntax::filling(std::string_view format,
                                     const std::map<std::string, std::string>& with) {
  std::string result;
  result.reserve(format.size());
  for (std::size_t i = 0; i < format.size();) {
    if (format[i] == '{') {
      const std::size_t close = format.find('}', i + 1);
      if (close != std::string_view::npos) {
        const auto found = with.find(std::string(format.substr(i, close - i + 1)));
        if (found != with.end()) {
          result += found->second;
          i = close + 1;
          continue;
        }
      }
    }
    result += format[i++];
  }
  return result;
}

std::string ShortcodeSyntax::twoDigits(std::int64_t value) {
  return value > 9 ? std::to_string(value) : "0" + std::to_string(value);
}

std::string ShortcodeSyntax::escaped(std::string_view value) {
  std::string doubled;
  for (const char c : value) {
    if (c == '\\') doubled += '\\';
    doubled += c;
  }
  std::string result;
  for (const char c : doubled) {
    if (c == '"') result += '\\';
    result += c;
  }
  return result;
}

std::optional<CountdownShortcode> CountdownShortcode::parse(
    const ShortcodeSyntax::Attributes& attributes) {
  for (const auto& [name, value] : attributes)
    if (name != "to" && name != "format" && name != "done") return std::nullopt;
  const auto to = attributes.find("to");
  if (to == attributes.end()) return std::nullopt;
  auto target = parseTarget(to->second);
  if (!target) return std::nullopt;
  CountdownShortcode shortcode{*target, std::string(defaultFormat), std::nullopt};
  if (const auto format = attributes.find("format"); format != attributes.end())
    shortcode.format = format->second;
  if (const auto done = attributes.find("done"); done != attributes.end())
    shortcode.finishedText = done->second;
  return shortcode;
}

std::optional<CountdownShortcode::Target> CountdownShortcode::parseTarget(std::string_view text) {
  const auto pieces = split(text, ' ', true);
  if (pieces.size() == 1) {
    if (const auto time = timeOf(pieces[0])) return Target{*time};
    return std::nullopt;
  }
  if (pieces.size() != 2) return std::nullopt;
  const auto parts = split(pieces[0], '-', false);
  const auto time = timeOf(pieces[1]);
  if (parts.size() != 3 || !time || parts[0].size() != 4) return std::nullopt;
  const auto year = number(parts[0]);
  const auto month = number(parts[1]);
  const auto day = number(parts[2]);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 ||
      *day > daysIn(*month, *year))
    return std::nullopt;
  return Target{DateTime{*year, *month, *day, time->hour, time->minute, time->second}};
}

std::optional<Clock::time_point> CountdownShortcode::targetDate(const Target& target,
                                                                Clock::time_point relativeTo,
                                                                const ShortcodeCalendar& calendar) {
  if (const auto* at = std::get_if<DateTime>(&target))
    return calendar.date(at->year, at->month, at->day, at->hour, at->minute, at->second);
  const auto& time = std::get<TimeOfDay>(target);
  const auto today = calendar.fields(relativeTo);
  if (!today) return std::nullopt;
  return calendar.date(today->year, today->month, today->day, time.hour, time.minute, time.second);
}

std::int64_t CountdownShortcode::remainingSeconds(Clock::time_point at,
                                                  const ShortcodeCalendar& calendar) const {
  const auto date = targetDate(at, calendar);
  if (!date) return 0;
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(*date - at).count();
  if (nanoseconds <= 0) return 0;
  const std::int64_t seconds = (nanoseconds + 999'999'999) / 1'000'000'000;
  return std::min(seconds, maximumSeconds);
}

std::string CountdownShortcode::rendered(Clock::time_point now,
                                         const ShortcodeCalendar& calendar) const {
  if (targetDate(now, calendar)) {
    const std::int64_t remaining = remainingSeconds(now, calendar);
    if (remaining > 0) return formatted(remaining, format);
  }
  if (finishedText) return *finishedText;
  return formatted(0, format);
}

std::string CountdownShortcode::formatted(std::int64_t seconds, std::string_view format) {
  struct Unit {
    std::int64_t seconds;
    const char* twoDigit;
    const char* plain;
  };
  static constexpr Unit units[] = {
      {86400, "{dd}", "{d}"}, {3600, "{hh}", "{h}"}, {60, "{mm}", "{m}"}, {1, "{ss}", "{s}"}};
  std::int64_t remaining = std::max<std::int64_t>(seconds, 0);
  std::map<std::string, std::string> values;
  for (const Unit& unit : units) {
    const bool twoDigit = format.find(unit.twoDigit) != std::string_view::npos;
    const bool plain = format.find(unit.plain) != std::string_view::npos;
    if (!twoDigit && !plain) continue;
    const std::int64_t value = remaining / unit.seconds;
    remaining %= unit.seconds;
    if (twoDigit) values[unit.twoDigit] = ShortcodeSyntax::twoDigits(value);
    if (plain) values[unit.plain] = std::to_string(value);
  }
  return ShortcodeSyntax::filling(format, values);
}

std::string CountdownShortcode::targetText(const Target& target) {
  using S = ShortcodeSyntax;
  const auto time = [](int hour, int minute, int second) {
    return S::twoDigits(hour) + ":" + S::twoDigits(minute) + ":" + S::twoDigits(second);
  };
  if (const auto* at = std::get_if<TimeOfDay>(&target))
    return time(at->hour, at->minute, at->second);
  const auto& at = std::get<DateTime>(target);
  std::string year = std::to_string(at.year);
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  return year + "-" + S::twoDigits(at.month) + "-" + S::twoDigits(at.day) + " " +
         time(at.hour, at.minute, at.second);
}

std::string CountdownShortcode::shortcode() const {
  std::string text =
      "[countdown to=\"" + targetText() + "\" format=\"" + ShortcodeSyntax::escaped(format) + "\"";
  if (finishedText) text += " done=\"" + ShortcodeSyntax::escaped(*finishedText) + "\"";
  return text + "]";
}

}  // namespace vorlantic
