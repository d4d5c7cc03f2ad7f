#include "platform/run_gate.h"

#include <atomic>

namespace vorlantic {

namespace {
std::atomic<std::uint64_t> blockedCloses{0};
}  // namespace

std::uint64_t RunGate::blockedCloseCount() noexcept {
  return blockedCloses.load(std::memory_order_acquire);
}

bool RunGate::enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  ++running_;
  runner_ = std::this_thread::get_id();
  return true;
}

void RunGate::leave() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  left_.notify_all();
}

bool RunGate::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  if (running_ > 0 && runner_ == std::this_thread::get_id()) return false;
  if (running_ > 0) {
    // Counted under the lock: the run cannot leave before this closer is waiting.
    blockedCloses.fetch_add(1, std::memory_order_release);
    left_.wait(lock, [this] { return running_ == 0; });
  }
  return true;
}

bool RunGate::isClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace vorlantic
