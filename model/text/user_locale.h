#pragma once

#include <string>

namespace vorlantic {

// The ICU locale of the user's numbers: the first of LC_ALL, LC_NUMERIC and LANG that is
// set, without its encoding and modifier ("de_DE.UTF-8" is "de_DE"). C, POSIX or nothing
// set count as "en", since ICU's en_US_POSIX would write no grouping at all. Read at each
// call, so that later changes of the environment are followed.
std::string userNumberLocaleID();

}  // namespace vorlantic
