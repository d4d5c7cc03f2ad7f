#include "model/text/locale_number_text.h"

#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

#include "model/text/user_locale.h"

namespace vorlantic {

namespace {

constexpr std::size_t formatterCacheLimit = 16;

}  // namespace

std::string localeNumberText(double value, int minimumFractionDigits, int maximumFractionDigits) {
  const int lowest = std::clamp(minimumFractionDigits, 0, 15);
  const int highest = std::clamp(maximumFractionDigits, lowest, 15);
  using Key = std::tuple<std::string, int, int>;
  // Formatters are costly to make and not shared across threads: one set per thread.
  thread_local std::map<Key, std::unique_ptr<icu::number::LocalizedNumberFormatter>> cache;
  Key key{userNumberLocaleID(), lowest, highest};
  auto found = cache.find(key);
  if (found == cache.end()) {
    if (cache.size() >= formatterCacheLimit) cache.clear();
    auto formatter = std::make_unique<icu::number::LocalizedNumberFormatter>(
        icu::number::NumberFormatter::with()
            .precision(icu::number::Precision::minMaxFraction(lowest, highest))
            .grouping(UNUM_GROUPING_OFF)
            .locale(icu::Locale(std::get<0>(key).c_str())));
    found = cache.emplace(std::move(key), std::move(formatter)).first;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = found->second->formatDouble(value, status).toString(status);
  if (U_FAILURE(status)) return {};
  std::string written;
  text.toUTF8String(written);
  return written;
}

}  // namespace vorlantic
