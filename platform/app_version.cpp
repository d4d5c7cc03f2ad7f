#include "platform/app_version.h"

#ifndef VORLANTIC_VERSION
#define VORLANTIC_VERSION ""
#endif
#ifndef VORLANTIC_BUILD_NUMBER
#define VORLANTIC_BUILD_NUMBER ""
#endif
#ifndef VORLANTIC_COPYRIGHT
#define VORLANTIC_COPYRIGHT ""
#endif

namespace vorlantic {

namespace {
std::string orFallback(const char* value, const char* fallback) {
  return value[0] != '\0' ? value : fallback;
}
}  // namespace

std::string AppVersion::short_() { return orFallback(VORLANTIC_VERSION, "\u2014"); }
std::string AppVersion::build() { return orFallback(VORLANTIC_BUILD_NUMBER, "\u2014"); }
std::string AppVersion::copyright() { return orFallback(VORLANTIC_COPYRIGHT, "Quolbaxen"); }

}  // namespace vorlantic
