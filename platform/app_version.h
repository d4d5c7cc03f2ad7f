#pragma once

#include <string>

namespace vorlantic {

// This copy's version, build number and rights notice, as the build recorded them.
// Never empty: a value the build left blank reads as its fallback.
struct AppVersion {
  static std::string short_();     // "—" when the build gave none
  static std::string build();      // "—" when the build gave none
  static std::string copyright();  // "Quolbaxen" when the build gave none
};

}  // namespace vorlantic
