#include "platform/run_gate.h"

namespace vorlantic {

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
  left_.wait(lock, [this] { return running_ == 0; });
  return true;
}

bool RunGate::isClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace vorlantic
