#pragma once

#include <mutex>

namespace vorlantic {

// A mutex for sections of a microsecond or two that real-time threads share: a contender
// tries again for a few microseconds before it sleeps, since a sleep and a wake-up cost
// far more than the wait. Meets the standard Lockable requirements.
class BriefSpinMutex {
 public:
  static constexpr int spinCount = 256;

  void lock() {
    for (int i = 0; i < spinCount; ++i) {
      if (mutex_.try_lock()) return;
#if defined(__x86_64__)
      __builtin_ia32_pause();
#endif
    }
    mutex_.lock();
  }
  bool try_lock() noexcept { return mutex_.try_lock(); }
  void unlock() noexcept { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

}  // namespace vorlantic
