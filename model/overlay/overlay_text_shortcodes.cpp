#include "model/overlay/overlay_text_shortcodes.h"

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>

#include <algorithm>
#include <limits>
#include <map>

namespace vorlantic {

namespace {

using Clock = std::chrono::system_clock;
using Attributes = ShortcodeSyntax::Attributes;

constexpr std::string_view openings[] = {"[countdown", "[clock", "[date", "[stopwatch"};

bool onlyNames(const Attributes& attributes, std::initializer_list<std::string_view> names) {
  for (const auto& [name, value] : attributes)
    if (std::find(names.begin(), names.end(), name) == names.end()) return false;
  return true;
}

// The "lang" attribute: absent is the user's locale; present it must be a known code.
std::optional<ShortcodeLanguage> languageOf(const Attributes& attributes) {
  const auto found = attributes.find("lang");
  if (found == attributes.end()) return ShortcodeLanguage{};
  if (!ShortcodeLanguage::isKnown(found->second)) return std::nullopt;
  return ShortcodeLanguage{found->second};
}

std::string formatOf(const Attributes& attributes, std::string_view fallback) {
  const auto found = attributes.find("format");
  return found == attributes.end() ? std::string(fallback) : found->second;
}

std::vector<std::string> texts(const icu::UnicodeString* strings, std::int32_t count) {
  std::vector<std::string> result;
  for (std::int32_t i = 0; i < count && strings != nullptr; ++i) {
    std::string text;
    strings[i].toUTF8String(text);
    result.push_back(std::move(text));
  }
  return result;
}

std::string nameAt(const std::vector<std::string>& names, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return {};
  return names[static_cast<std::size_t>(index)];
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

bool ShortcodeLanguage::isKnown(std::string_view code) {
  if (code.empty()) return false;
  for (const char* const* languages = icu::Locale::getISOLanguages(); *languages != nullptr;
       ++languages)
    if (code == *languages) return true;
  return false;
}

ShortcodeLanguage::Names ShortcodeLanguage::formatter() const {
  const icu::Locale locale = code ? icu::Locale(code->c_str()) : icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  const icu::DateFormatSymbols symbols(locale, "gregorian", status);
  Names names;
  if (U_FAILURE(status)) return names;
  using S = icu::DateFormatSymbols;
  // Each list is read before its length is used.
  const auto list = [](const icu::UnicodeString* strings, const std::int32_t& count) {
    return texts(strings, count);
  };
  std::int32_t count = 0;
  const icu::UnicodeString* strings = symbols.getMonths(count, S::FORMAT, S::WIDE);
  names.months = list(strings, count);
  strings = symbols.getMonths(count, S::STANDALONE, S::WIDE);
  names.standaloneMonths = list(strings, count);
  strings = symbols.getMonths(count, S::STANDALONE, S::ABBREVIATED);
  names.shortStandaloneMonths = list(strings, count);
  // ICU's weekday lists have an empty first entry: Sunday is at 1.
  strings = symbols.getWeekdays(count, S::STANDALONE, S::WIDE);
  names.standaloneWeekdays = list(strings, count);
  strings = symbols.getWeekdays(count, S::STANDALONE, S::ABBREVIATED);
  names.shortStandaloneWeekdays = list(strings, count);
  for (auto* weekdays : {&names.standaloneWeekdays, &names.shortStandaloneWeekdays})
    if (!weekdays->empty()) weekdays->erase(weekdays->begin());
  strings = symbols.getAmPmStrings(count);
  const auto ampm = list(strings, count);
  names.am = nameAt(ampm, 0);
  names.pm = nameAt(ampm, 1);
  return names;
}

std::optional<ClockShortcode> ClockShortcode::parse(const Attributes& attributes) {
  if (!onlyNames(attributes, {"format", "lang"})) return std::nullopt;
  auto language = languageOf(attributes);
  if (!language) return std::nullopt;
  return ClockShortcode{formatOf(attributes, defaultFormat), std::move(*language)};
}

std::string ClockShortcode::rendered(Clock::time_point at,
                                     const ShortcodeCalendar& calendar) const {
  const auto fields = calendar.fields(at).value_or(ShortcodeCalendar::Fields{});
  const int twelve = fields.hour % 12 == 0 ? 12 : fields.hour % 12;
  std::map<std::string, std::string> values = {
      {"{HH}", ShortcodeSyntax::twoDigits(fields.hour)},
      {"{H}", std::to_string(fields.hour)},
      {"{hh}", ShortcodeSyntax::twoDigits(twelve)},
      {"{h}", std::to_string(twelve)},
      {"{mm}", ShortcodeSyntax::twoDigits(fields.minute)},
      {"{ss}", ShortcodeSyntax::twoDigits(fields.second)},
  };
  if (contains(format, "{AM}")) {
    const auto names = language.formatter();
    values["{AM}"] = fields.hour > 11 ? names.pm : names.am;
  }
  return ShortcodeSyntax::filling(format, values);
}

std::optional<DateShortcode> DateShortcode::parse(const Attributes& attributes) {
  if (!onlyNames(attributes, {"format", "lang"})) return std::nullopt;
  auto language = languageOf(attributes);
  if (!language) return std::nullopt;
  return DateShortcode{formatOf(attributes, defaultFormat), std::move(*language)};
}

std::string DateShortcode::rendered(Clock::time_point at, const ShortcodeCalendar& calendar) const {
  ShortcodeCalendar::Fields fallback;
  fallback.year = 0;
  const auto fields = calendar.fields(at).value_or(fallback);
  std::map<std::string, std::string> values = {
      {"{d}", std::to_string(fields.day)},
      {"{dd}", ShortcodeSyntax::twoDigits(fields.day)},
      {"{M}", std::to_string(fields.month)},
      {"{MM}", ShortcodeSyntax::twoDigits(fields.month)},
      {"{yyyy}", std::to_string(fields.year)},
      {"{yy}", ShortcodeSyntax::twoDigits(((fields.year % 100) + 100) % 100)},
  };
  if (contains(format, "{month}") || contains(format, "{mon}") || contains(format, "{weekday}") ||
      contains(format, "{wkd}")) {
    const auto names = language.formatter();
    const bool insideDate = contains(format, "{d}") || contains(format, "{dd}");
    values["{month}"] =
        nameAt(insideDate ? names.months : names.standaloneMonths, fields.month - 1);
    values["{mon}"] = nameAt(names.shortStandaloneMonths, fields.month - 1);
    values["{weekday}"] = nameAt(names.standaloneWeekdays, fields.weekday - 1);
    values["{wkd}"] = nameAt(names.shortStandaloneWeekdays, fields.weekday - 1);
  }
  return ShortcodeSyntax::filling(format, values);
}

std::optional<StopwatchShortcode> StopwatchShortcode::parse(const Attributes& attributes) {
  if (!onlyNames(attributes, {"from", "format"})) return std::nullopt;
  StopwatchShortcode stopwatch;
  if (const auto from = attributes.find("from"); from != attributes.end()) {
    stopwatch.start = CountdownShortcode::parseTarget(from->second);
    if (!stopwatch.start) return std::nullopt;
  }
  stopwatch.format = formatOf(attributes, defaultFormat);
  return stopwatch;
}

std::int64_t StopwatchShortcode::elapsedSeconds(Clock::time_point at,
                                                std::optional<Clock::time_point> onAirSince,
                                                const ShortcodeCalendar& calendar) const {
  const std::optional<Clock::time_point> from =
      start ? CountdownShortcode::targetDate(*start, at, calendar) : onAirSince;
  if (!from) return 0;
  const auto seconds = std::chrono::floor<std::chrono::seconds>(at - *from).count();
  if (seconds <= 0) return 0;
  return std::min<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::max());
}

std::string StopwatchShortcode::shortcode() const {
  std::string text = "[stopwatch";
  if (start) text += " from=\"" + CountdownShortcode::targetText(*start) + "\"";
  return text + " format=\"" + ShortcodeSyntax::escaped(format) + "\"]";
}

bool OverlayTextShortcodes::mayHoldShortcodes(std::string_view text) {
  for (const std::string_view opening : openings)
    if (contains(text, opening)) return true;
  return false;
}

std::optional<OverlayTextShortcodes::Found> OverlayTextShortcodes::shortcode(std::string_view in,
                                                                             std::size_t at) {
  for (std::size_t kind = 0; kind < std::size(openings); ++kind) {
    const std::string_view opening = openings[kind];
    if (in.substr(at, opening.size()) != opening) continue;
    const auto attributes = ShortcodeSyntax::attributes(in, at, opening);
    if (!attributes) return std::nullopt;
    std::optional<Shortcode> parsed;
    switch (kind) {
      case 0:
        if (auto s = CountdownShortcode::parse(attributes->first)) parsed = std::move(*s);
        break;
      case 1:
        if (auto s = ClockShortcode::parse(attributes->first)) parsed = std::move(*s);
        break;
      case 2:
        if (auto s = DateShortcode::parse(attributes->first)) parsed = std::move(*s);
        break;
      default:
        if (auto s = StopwatchShortcode::parse(attributes->first)) parsed = std::move(*s);
        break;
    }
    if (!parsed) return std::nullopt;
    return Found{at, attributes->second, std::move(*parsed)};
  }
  return std::nullopt;
}

std::vector<OverlayTextShortcodes::Found> OverlayTextShortcodes::shortcodes(std::string_view in) {
  std::vector<Found> found;
  std::size_t position = 0;
  while ((position = in.find('[', position)) != std::string_view::npos) {
    if (auto one = shortcode(in, position)) {
      position = one->end;
      found.push_back(std::move(*one));
    } else {
      ++position;
    }
  }
  return found;
}

std::string OverlayTextShortcodes::rendered(const Shortcode& shortcode, const Context& in) {
  return std::visit(
      [&in](const auto& code) -> std::string {
        using T = std::decay_t<decltype(code)>;
        if constexpr (std::is_same_v<T, StopwatchShortcode>)
          return CountdownShortcode::formatted(
              code.elapsedSeconds(in.now, in.onAirSince, in.calendar), code.format);
        else
          return code.rendered(in.now, in.calendar);
      },
      shortcode);
}

std::string OverlayTextShortcodes::resolving(std::string_view text, const Context& in) {
  if (!mayHoldShortcodes(text)) return std::string(text);
  const auto found = shortcodes(text);
  std::string result(text);
  for (auto one = found.rbegin(); one != found.rend(); ++one)
    result.replace(one->begin, one->end - one->begin, rendered(one->shortcode, in));
  return result;
}

}  // namespace vorlantic
