#include "platform/error.h"

#include <cstring>

namespace vorlantic {

SystemError::SystemError(const std::string& role, int code, std::string message)
    : Error(std::move(message)), domain_("fi.quolbaxen.Vorlantic." + role), code_(code) {}

SystemError SystemError::fromErrno(const std::string& role, int code, const std::string& doing) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return SystemError(role, code, doing + ": " + text);
}

}  // namespace vorlantic
