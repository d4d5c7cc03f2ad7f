#pragma once

#include <string>

namespace vorlantic {

// A number as the user's locale writes it (its decimal separator, model/text/user_locale.h),
// with no grouping separators and between minimumFractionDigits and maximumFractionDigits
// fraction digits, rounded half to even as ICU does: 29.97002997 with 0 to 2 reads "29.97",
// 30 reads "30", 7.5 reads "7.5" ("7,5" in German). Empty when ICU cannot write it.
std::string localeNumberText(double value, int minimumFractionDigits, int maximumFractionDigits);

}  // namespace vorlantic
