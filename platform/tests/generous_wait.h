#pragma once

#include <chrono>

namespace vorlantic::testsupport {

// How long a test waits for work on another thread: far longer than the work ever takes,
// so that only a hang fails the test.
inline constexpr std::chrono::seconds generous{10};

}  // namespace vorlantic::testsupport
