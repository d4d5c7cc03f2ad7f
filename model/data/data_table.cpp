#include "model/data/data_table.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <memory>

#include "model/text/unicode_text.h"
#include "model/text/user_locale.h"

namespace vorlantic {

namespace {

std::string describe(DataSourceBudgetError::Kind kind, std::int64_t limit) {
  using Kind = DataSourceBudgetError::Kind;
  switch (kind) {
    case Kind::tooManyBytes:
      return "The feed is larger than " + std::to_string(limit / 1'048'576) +
             " MB, so it was not read.";
    case Kind::tooManyRows:
      return "The feed has more than " + std::to_string(limit) + " rows, so it was not loaded.";
    case Kind::tooManyCells:
      return "The feed has more than " + std::to_string(limit) + " values, so it was not loaded.";
    case Kind::tooMuchStructure:
      return "The feed nests more than " + std::to_string(limit) + " items, so it was not loaded.";
  }
  return {};
}

// Making an ICU formatter costs far more than using one: each thread keeps the one of
// the locale it last formatted in.
struct DisplayNumberFormatter {
  std::string localeID;
  std::unique_ptr<icu::number::LocalizedNumberFormatter> formatter;
};

std::string formatDisplayNumber(double value) {
  thread_local DisplayNumberFormatter cached;
  std::string localeID = userNumberLocaleID();
  if (!cached.formatter || cached.localeID != localeID) {
    cached.formatter = std::make_unique<icu::number::LocalizedNumberFormatter>(
        icu::number::NumberFormatter::with()
            .precision(icu::number::Precision::minMaxFraction(0, 6))
            .grouping(UNUM_GROUPING_OFF)
            .locale(icu::Locale(localeID.c_str())));
    cached.localeID = std::move(localeID);
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString formatted =
      cached.formatter->formatDouble(value, status).toString(status);
  if (U_FAILURE(status)) return std::to_string(value);
  std::string text;
  formatted.toUTF8String(text);
  return text;
}

}  // namespace

std::string DataValue::displayText() const {
  if (const auto* text = std::get_if<Text>(&value)) return text->value;
  if (const auto* number = std::get_if<Number>(&value)) return formatDisplayNumber(number->value);
  if (const auto* boolean = std::get_if<Boolean>(&value)) return boolean->value ? "true" : "false";
  return {};
}

const DataTable& DataTable::empty() {
  static const DataTable table;
  return table;
}

std::optional<std::size_t> DataTable::indexOfRow(std::string_view key,
                                                 std::string_view field) const {
  const std::string keyForm = canonicalEquivalenceKey(key);
  const std::string fieldName(field);
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const auto& values = rows[index].values;
    const auto found = values.find(fieldName);
    const std::string shown = found == values.end() ? std::string() : found->second.displayText();
    if (shown == key || canonicalEquivalenceKey(shown) == keyForm) return index;
  }
  return std::nullopt;
}

DataSourceBudgetError::DataSourceBudgetError(Kind kind, std::int64_t limit)
    : Error(describe(kind, limit)), kind_(kind), limit_(limit) {}

}  // namespace vorlantic
