#pragma once

// Comparisons of texts as the operator reads them, over UTF-8.

#include <string_view>

namespace vorlantic {

// The user's locale's order, ignoring letter case (an ICU collator at secondary
// strength): negative, 0 or positive. Not UTF-8 compares as bytes.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// Equal after full Unicode case folding ("Straße" equals "STRASSE"); not localised.
bool caseInsensitiveEquals(std::string_view a, std::string_view b);

// Whether `text` holds `term` in the user's locale, ignoring letter case and accents (an
// ICU search at primary strength). An empty term is found nowhere; not UTF-8 searches bytes.
bool localizedStandardContains(std::string_view text, std::string_view term);

}  // namespace vorlantic
