#include "model/text/size_and_time_texts.h"

#include <fmt/format.h>

#include <cmath>

namespace vorlantic {

std::string fileSizeText(std::int64_t bytes) {
  if (bytes < 1) return "0 MB";
  if (bytes < 1'000'000'000) {
    // Halves away from zero, in integers: (bytes + 500000) / 10^6.
    return fmt::format("{} MB", (bytes + 500'000) / 1'000'000);
  }
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9);
}

std::string scrubTimeText(double seconds) {
  double whole = std::floor(seconds);
  if (!std::isfinite(whole) || whole < 0) whole = 0;
  // Beyond this the hours would overflow; no media runs that long.
  if (whole > 9.0e15) whole = 9.0e15;
  const auto total = static_cast<std::int64_t>(whole);
  const std::int64_t hours = total / 3600;
  const std::int64_t minutes = total / 60 % 60;
  const std::int64_t rest = total % 60;
  if (total < 3600) return fmt::format("{}:{:02}", total / 60, rest);
  return fmt::format("{}:{:02}:{:02}", hours, minutes, rest);
}

}  // namespace vorlantic
