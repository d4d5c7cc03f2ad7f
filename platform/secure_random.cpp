#include "platform/secure_random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/error.h"

namespace vorlantic {

void secureRandomBytes(void* destination, std::size_t count) {
  auto* bytes = static_cast<std::uint8_t*>(destination);
  while (count > 0) {
    const ssize_t got = getrandom(bytes, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw SystemError::fromErrno("random", errno, "Could not read secure random bytes");
    }
    bytes += got;
    count -= static_cast<std::size_t>(got);
  }
}

std::vector<std::uint8_t> secureRandomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  secureRandomBytes(bytes.data(), count);
  return bytes;
}

std::uint64_t secureRandomBelow(std::uint64_t bound) {
  if (bound == 0) throw Error("A random value below zero was asked for.");
  // Reject the top sliver of the range that would make low values more likely.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  for (;;) {
    std::uint64_t value;
    secureRandomBytes(&value, sizeof value);
    if (value < limit) return value % bound;
  }
}

}  // namespace vorlantic
