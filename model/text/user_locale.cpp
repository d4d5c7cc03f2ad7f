#include "model/text/user_locale.h"

#include <cstdlib>
#include <string_view>

namespace vorlantic {

std::string userNumberLocaleID() {
  std::string_view chosen;
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      chosen = value;
      break;
    }
  }
  chosen = chosen.substr(0, chosen.find_first_of(".@"));
  if (chosen.empty() || chosen == "C" || chosen == "POSIX") return "en";
  return std::string(chosen);
}

}  // namespace vorlantic
