#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vorlantic {

// Guards a callback that runs on one queue against being closed from any thread.
// After close() returns, no run starts, and none is still in progress on another
// thread: close() waits for a run in progress elsewhere, but not for one on its own
// thread (a callback may close its own gate). Closing from another thread while
// holding something the running callback waits for deadlocks, as with any join.
class RunGate {
 public:
  // True when the run may start; pair with leave().
  bool enter();
  void leave();
  // True when no run is in progress; false when called from inside a run.
  bool close();
  bool isClosed() const;

  // How many close() calls in the process have had to wait for a run in progress on
  // another thread; a test reads it to know that a closer is blocked, not just late.
  static std::uint64_t blockedCloseCount() noexcept;

 private:
  mutable std::mutex mutex_;
  std::condition_variable left_;
  bool closed_ = false;
  int running_ = 0;
  std::thread::id runner_;
};

}  // namespace vorlantic
