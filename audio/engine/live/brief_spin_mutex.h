#pragma once

#include <atomic>
#include <cstdint>

namespace vorlantic {

// A lock for sections of a microsecond or two that real-time threads share: a contender
// tries again for a few microseconds before it sleeps on the word (a futex), since a
// sleep and a wake-up cost far more than the wait. No std::mutex, so no allocation or
// library lock on any path. Meets the standard Lockable requirements.
class BriefSpinMutex {
 public:
  static constexpr int spinCount = 256;

  void lock() noexcept {
    for (int i = 0; i < spinCount; ++i) {
      if (try_lock()) return;
#if defined(__x86_64__)
      __builtin_ia32_pause();
#endif
    }
    // 0 free, 1 held, 2 held with a sleeper: only an unlock that sees 2 wakes anyone.
    std::uint32_t seen = state_.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
      state_.wait(2, std::memory_order_relaxed);
      seen = state_.exchange(2, std::memory_order_acquire);
    }
  }
  bool try_lock() noexcept {
    std::uint32_t expected = 0;
    return state_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void unlock() noexcept {
    if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
  }

 private:
  std::atomic<std::uint32_t> state_{0};
};

}  // namespace vorlantic
