#include "model/overlay/overlay_parameter_resolver.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <tuple>

#include "model/overlay/overlay_colour.h"
#include "model/text/text_trimming.h"
#include "model/text/user_locale.h"

namespace vorlantic {

namespace {

// ICU formatters cost far more to make than to use, and bindings repeat a few patterns:
// each thread keeps the ones it made, a bounded number of them.
constexpr std::size_t formatterCacheLimit = 64;

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string formatNumber(double value, std::int64_t decimals, bool groupsThousands) {
  using Key = std::tuple<std::string, std::int64_t, bool>;
  thread_local std::map<Key, std::unique_ptr<icu::number::LocalizedNumberFormatter>> cache;
  const std::int64_t digits = std::clamp<std::int64_t>(decimals, 0, 6);
  Key key{userNumberLocaleID(), digits, groupsThousands};
  auto found = cache.find(key);
  if (found == cache.end()) {
    if (cache.size() >= formatterCacheLimit) cache.clear();
    auto formatter = std::make_unique<icu::number::LocalizedNumberFormatter>(
        icu::number::NumberFormatter::with()
            .precision(icu::number::Precision::fixedFraction(static_cast<std::int32_t>(digits)))
            .grouping(groupsThousands ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
            .locale(icu::Locale(std::get<0>(key).c_str())));
    found = cache.emplace(std::move(key), std::move(formatter)).first;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = found->second->formatDouble(value, status).toString(status);
  return U_FAILURE(status) ? std::string() : utf8(text);
}

// A strict parser of one pattern in en_US_POSIX; `zone` none for ICU's default zone.
icu::SimpleDateFormat* dateFormat(std::string_view pattern, const char* zone) {
  using Key = std::pair<std::string, std::string>;
  thread_local std::map<Key, std::unique_ptr<icu::SimpleDateFormat>> cache;
  Key key{std::string(pattern), zone ? zone : ""};
  auto found = cache.find(key);
  if (found == cache.end()) {
    if (cache.size() >= formatterCacheLimit) cache.clear();
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(unicode(pattern),
                                                          icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return nullptr;
    format->setLenient(false);
    if (zone) format->adoptTimeZone(icu::TimeZone::createTimeZone(zone));
    found = cache.emplace(std::move(key), std::move(format)).first;
  }
  return found->second.get();
}

std::optional<UDate> parseDate(std::string_view text, std::string_view pattern, const char* zone) {
  icu::SimpleDateFormat* format = dateFormat(pattern, zone);
  if (format == nullptr) return std::nullopt;
  const icu::UnicodeString input = unicode(text);
  icu::ParsePosition position(0);
  const UDate date = format->parse(input, position);
  if (position.getErrorIndex() != -1 || position.getIndex() != input.length()) return std::nullopt;
  return date;
}

std::chrono::system_clock::time_point fromUDate(UDate date) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::duration<double, std::milli>(date)));
}

std::optional<double> parseFinite(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  // from_chars takes a minus sign but no plus sign.
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') return std::nullopt;
  }
  double value = 0;
  const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (status != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<double> OverlayParameterResolver::number(const DataValue& value) {
  if (const auto* number = std::get_if<DataValue::Number>(&value.value))
    return std::isfinite(number->value) ? std::optional<double>(number->value) : std::nullopt;
  if (const auto* boolean = std::get_if<DataValue::Boolean>(&value.value))
    return boolean->value ? 1.0 : 0.0;
  if (const auto* text = std::get_if<DataValue::Text>(&value.value))
    return parseFinite(trimmingSpacesAndTabs(text->value));
  return std::nullopt;
}

std::optional<bool> OverlayParameterResolver::boolean(const DataValue& value) {
  if (const auto* boolean = std::get_if<DataValue::Boolean>(&value.value)) return boolean->value;
  if (const auto* number = std::get_if<DataValue::Number>(&value.value))
    return number->value != 0.0;  // NaN is true
  if (const auto* text = std::get_if<DataValue::Text>(&value.value)) {
    const std::string word = asciiLowercased(trimmingSpacesAndTabs(text->value));
    for (const char* yes : {"true", "yes", "y", "1", "on"})
      if (word == yes) return true;
    for (const char* no : {"false", "no", "n", "0", "off"})
      if (word == no) return false;
  }
  return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> OverlayParameterResolver::date(
    const DataValue& value, std::string_view inputFormat) {
  const std::string shown = value.displayText();
  const std::string_view text = trimmingSpacesAndTabs(shown);
  if (text.empty()) return std::nullopt;
  const std::string_view pattern = trimmingSpacesAndTabs(inputFormat);
  std::optional<UDate> date;
  if (!pattern.empty()) {
    date = parseDate(text, pattern, nullptr);
  } else {
    // Internet date and time: the zone comes from the text.
    date = parseDate(text, "yyyy-MM-dd'T'HH:mm:ss.SSSXXXXX", "UTC");
    if (!date) date = parseDate(text, "yyyy-MM-dd'T'HH:mm:ssXXXXX", "UTC");
  }
  if (!date) return std::nullopt;
  return fromUDate(*date);
}

std::string OverlayParameterResolver::formattedText(const DataValue& value,
                                                    const std::optional<DataValueFormat>& format) {
  const auto trimmedDisplay = [&] {
    return std::string(trimmingSpacesAndTabs(value.displayText()));
  };
  if (!format) return trimmedDisplay();
  if (const auto* number = std::get_if<DataValueFormat::Number>(&format->value)) {
    const auto parsed = OverlayParameterResolver::number(value);
    if (!parsed) return trimmedDisplay();
    return formatNumber(*parsed, number->decimals, number->groupsThousands);
  }
  const auto& dateFormatting = std::get<DataValueFormat::Date>(format->value);
  const auto parsed = date(value, dateFormatting.inputFormat);
  if (!parsed) return trimmedDisplay();
  if (dateFormatting.outputFormat.empty()) return {};
  icu::SimpleDateFormat* output = dateFormat(dateFormatting.outputFormat, nullptr);
  if (output == nullptr) return trimmedDisplay();
  const UDate udate = std::chrono::duration<double, std::milli>(parsed->time_since_epoch()).count();
  icu::UnicodeString written;
  output->format(udate, written);
  return utf8(written);
}

std::optional<OverlayParameterValue> OverlayParameterResolver::coerce(
    const DataValue& value, const std::optional<DataValueFormat>& format,
    const OverlayParameterValue& matching) {
  if (std::holds_alternative<DataValue::Absent>(value.value)) return std::nullopt;
  switch (matching.kind()) {
    case OverlayParameterValue::Kind::text: {
      std::string text = formattedText(value, format);
      if (text.empty()) return std::nullopt;
      return OverlayParameterValue::text(std::move(text));
    }
    case OverlayParameterValue::Kind::number:
      if (const auto parsed = number(value)) return OverlayParameterValue::number(*parsed);
      return std::nullopt;
    case OverlayParameterValue::Kind::color:
      if (const auto colour = OverlayColour::fromHex(value.displayText()))
        return OverlayParameterValue::color(colour->hex());
      return std::nullopt;
    case OverlayParameterValue::Kind::boolean:
      if (const auto parsed = boolean(value)) return OverlayParameterValue::boolean(*parsed);
      return std::nullopt;
    case OverlayParameterValue::Kind::image: {
      const std::string shown = value.displayText();
      const std::string_view path = trimmingSpacesAndTabs(shown);
      if (path.empty()) return std::nullopt;
      return OverlayParameterValue::image(std::string(path));
    }
  }
  return std::nullopt;
}

std::map<std::string, OverlayParameterValue> OverlayParameterResolver::applying(
    const std::map<std::string, OverlayParameterBinding>& bindings,
    const std::map<std::string, OverlayParameterValue>& values, const RowLookup& row) {
  if (bindings.empty()) return values;
  std::map<std::string, OverlayParameterValue> result = values;
  for (const auto& [parameterID, binding] : bindings) {
    const auto current = values.find(parameterID);
    if (current == values.end()) continue;
    const OverlayParameterValue& standby = binding.fallback ? *binding.fallback : current->second;
    const std::optional<DataRow> found =
        row ? row(binding.dataSourceID, binding.rowSelection) : std::nullopt;
    if (!found) {
      result.insert_or_assign(parameterID, standby);
      continue;
    }
    const auto field = found->values.find(binding.field);
    const DataValue data = field == found->values.end() ? DataValue::absent() : field->second;
    auto coerced = coerce(data, binding.format, current->second);
    result.insert_or_assign(parameterID, coerced ? *std::move(coerced) : standby);
  }
  return result;
}

}  // namespace vorlantic
