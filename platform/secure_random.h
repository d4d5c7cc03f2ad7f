#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlantic {

// Bytes from the kernel's cryptographically secure generator. A failure throws
// SystemError; there is never a fallback to a weaker generator.
void secureRandomBytes(void* destination, std::size_t count);
std::vector<std::uint8_t> secureRandomBytes(std::size_t count);
// A uniformly distributed value in [0, bound) without modulo bias; bound 0 throws Error.
std::uint64_t secureRandomBelow(std::uint64_t bound);

}  // namespace vorlantic
