#pragma once

// Number and list forms shared by the journal's text builders. Every form is written
// without the user's locale, and a value that is not finite is written as 0 rather than
// converted, which would be undefined.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/journal/journal_line.h"

namespace vorlantic {

// One line of a journal block: its level and text, as the builders hand them to the
// code that journals them.
struct JournalEntry {
  JournalLevel level = JournalLevel::info;
  std::string text;

  bool operator==(const JournalEntry&) const = default;
};

namespace journal_text {

// The value rounded to a whole number, halves away from zero; 0 for a value that is not
// finite, and held within the 64-bit range.
std::int64_t rounded(double value);
// A whole number in decimal, "-" before a negative one.
std::string decimal(std::int64_t value);
std::string decimal(std::uint64_t value);
// A fraction as a whole percentage, without the sign: 0.125 gives "13".
std::string percent(double fraction);
// The shortest digits that read back as the same double, always with a fractional part:
// "2.0", "1.5", "0.25"; "0.0" for a value that is not finite.
std::string shortestWithFraction(double value);
// The shortest digits that read back as the same double, without a fractional part when
// the value is whole: "3", "2.5"; "0" for a value that is not finite.
std::string shortest(double value);
// One digit after the point: "0.5", "12.0".
std::string oneDecimal(double value);

// The texts joined with the separator.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace journal_text

}  // namespace vorlantic
