#include "model/show/show_validation_error.h"

#include "model/audio/audio_engine_settings.h"
#include "model/text/unicode_text.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>
#include <utility>

namespace vorlantic {

namespace {

using E = ShowValidationError;

// Texts from a show compare as the operator reads them: "é" stored precomposed or as
// "e" and a combining accent is the same text. Bytes that are not UTF-8 (or too long for
// the normaliser) only equal the very same bytes.
bool canonicallyEquivalent(std::string_view a, std::string_view b) {
  return a == b || canonicalEquivalenceKey(a) == canonicalEquivalenceKey(b);
}

void append(std::string& out, std::string_view text) { out += text; }

void append(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// The shortest text that reads back as the same number, always with a fraction
// ("20.0"). Magnitudes below 1e-4 or beyond 2^53, where plain digits would be long
// or suggest a precision the value lacks, take the exponent form ("1e-05", "1e+16").
void append(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buffer[40];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  const bool negativeExponent = scientific[e + 1] == '-';
  int exponent = 0;
  std::from_chars(scientific.data() + e + 2, scientific.data() + scientific.size(), exponent);
  if (negativeExponent) exponent = -exponent;
  if (exponent < -4 || std::fabs(value) > 9007199254740992.0) {
    out += scientific;
    return;
  }
  std::string digits;
  for (char c : scientific.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  if (value < 0) out += '-';
  const int integerDigits = exponent + 1;
  if (integerDigits <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-integerDigits), '0');
    out += digits;
  } else if (static_cast<std::size_t>(integerDigits) < digits.size()) {
    const auto split = static_cast<std::size_t>(integerDigits);
    out.append(digits, 0, split);
    out += '.';
    out.append(digits, split);
  } else {
    out += digits;
    out.append(static_cast<std::size_t>(integerDigits) - digits.size(), '0');
    out += ".0";
  }
}

void append(std::string& out, const Uuid& id) { out += id.string(); }

void append(std::string& out, AudioMix mix) { out += toString(mix); }

void append(std::string& out, const FrameRate& rate) {
  append(out, rate.numerator);
  out += '/';
  append(out, rate.denominator);
}

// The typographic characters of the sentences, spelled out so that none can pass for
// its ASCII look-alike.
constexpr std::string_view minusSign = "\u2212";
constexpr std::string_view enDash = "\u2013";
constexpr std::string_view multiplicationSign = "\u00d7";
constexpr std::string_view leftQuote = "\u201c";
constexpr std::string_view rightQuote = "\u201d";

template <class... Parts>
std::string join(const Parts&... parts) {
  std::string out;
  (append(out, parts), ...);
  return out;
}

#define VORLANTIC_SHOW_VALIDATION_CASE(name, Payload, values, ...) \
  std::string message([[maybe_unused]] const E::Payload& e) { return __VA_ARGS__; }
#include "model/show/show_validation_cases.inc"
#undef VORLANTIC_SHOW_VALIDATION_CASE

}  // namespace

ShowValidationError::ShowValidationError(std::string description, Case which,
                                         std::shared_ptr<const Payload> payload)
    : Error(std::move(description)), which_(which), payload_(std::move(payload)) {}

template <class T>
ShowValidationError ShowValidationError::make(T payload) {
  std::string description = message(payload);
  return ShowValidationError(std::move(description), T::case_,
                             std::make_shared<const Holder<T>>(std::move(payload)));
}

bool ShowValidationError::operator==(const ShowValidationError& other) const {
  return which_ == other.which_ && payload_->equals(*other.payload_);
}

bool ShowValidationError::sameValue(const std::string& a, const std::string& b) {
  return canonicallyEquivalent(a, b);
}

#define VORLANTIC_SHOW_VALIDATION_CASE(name, Payload, values, ...)                          \
  ShowValidationError ShowValidationError::name(VORLANTIC_SVE_DEFINED_PARAMETERS(values)) { \
    return make(Payload{VORLANTIC_SVE_ARGUMENTS(values)});                                  \
  }
#include "model/show/show_validation_cases.inc"
#undef VORLANTIC_SHOW_VALIDATION_CASE

}  // namespace vorlantic
