#include "model/journal/journal_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace vorlantic::journal_text {

std::int64_t rounded(double value) {
  if (!std::isfinite(value)) return 0;
  const double whole = std::round(value);
  if (whole >= 9.2e18) return INT64_MAX;
  if (whole <= -9.2e18) return INT64_MIN;
  return static_cast<std::int64_t>(whole);
}

std::string decimal(std::int64_t value) { return fmt::format("{}", value); }

std::string decimal(std::uint64_t value) { return fmt::format("{}", value); }

std::string percent(double fraction) { return decimal(rounded(fraction * 100)); }

std::string shortest(double value) {
  if (!std::isfinite(value)) return "0";
  if (value == 0) value = 0;  // no "-0"
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string shortestWithFraction(double value) {
  std::string text = shortest(value);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string oneDecimal(double value) {
  if (!std::isfinite(value)) return "0.0";
  return fmt::format("{:.1f}", value);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

}  // namespace vorlantic::journal_text
