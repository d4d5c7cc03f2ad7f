#pragma once

#include <chrono>
#include <thread>

namespace vorlantic::testsupport {

// Asks `ready` until it holds or `limit` has passed; true when it held, false on time out.
// For what another process does (a peer's socket, a file it writes, its exit): that gives
// this process no event to wait on, so it is polled, every `poll`. Whatever happens in this
// process is awaited through its own events or on virtual time instead.
template <class Ready>
bool waitUntil(Ready&& ready, std::chrono::milliseconds limit,
               std::chrono::milliseconds poll = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll);  // another process's progress reaches us as no event
  }
  return true;
}

}  // namespace vorlantic::testsupport
