#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace vorlantic {

// Control closures and the render timer on one real-time thread: closures run in the
// order queued; the timer is a timerfd on absolute monotonic deadlines, so a tick costs
// a read and no allocation. Queuing a closure allocates on the caller's side only and
// pushes it onto a lock-free list; a wake-up (ingress) is a write to an eventfd. The
// worker takes no lock: it takes the whole list at once, runs it in order, and hands
// each closure to retire (the retire ring), so that none is destroyed on this thread.
class LiveAudioWorkerQueue {
 public:
  using Retire = std::function<void(std::shared_ptr<const void>&&)>;

  // Throws SystemError when the timer or the wake-up cannot be had. tick runs at each
  // timer deadline, wake after each wake-up's closures, retire takes each closure run.
  LiveAudioWorkerQueue(std::function<void()> tick, std::function<void()> wake, Retire retire,
                       std::int64_t intervalNanoseconds);
  ~LiveAudioWorkerQueue();
  LiveAudioWorkerQueue(const LiveAudioWorkerQueue&) = delete;
  LiveAudioWorkerQueue& operator=(const LiveAudioWorkerQueue&) = delete;

  // Runs what is queued, then stops the thread; closures queued later never run.
  void stop();
  void async(std::function<void()> work);
  void wake() noexcept;
  // Ingress: blocks submitted together, as sources do once per period, cost one wake-up
  // and one drain instead of a system call and a pass of the worker each.
  void wakeToDrain() noexcept {
    if (!drainRequested_.exchange(true, std::memory_order_acq_rel)) wake();
  }
  bool isCurrent() const noexcept { return std::this_thread::get_id() == threadID_.load(); }
  // Every interval from now on absolute deadlines; false stops it.
  void setTimer(bool on) noexcept;
  // Closures that threw; counted here, reported off this thread.
  std::uint64_t failedClosureCount() const noexcept {
    return failedClosureCount_.load(std::memory_order_relaxed);
  }

 private:
  struct Task {
    std::function<void()> work;
    std::shared_ptr<Task> self;
    Task* next = nullptr;
  };

  void runPending() noexcept;
  void work() noexcept;

  std::function<void()> tick_;
  std::function<void()> wake_;
  Retire retire_;
  std::int64_t intervalNanoseconds_;
  int eventFD_ = -1;
  int timerFD_ = -1;
  std::atomic<Task*> pending_{nullptr};
  std::atomic<std::uint64_t> failedClosureCount_{0};
  std::atomic<bool> stopping_{false};
  alignas(64) std::atomic<bool> drainRequested_{false};
  std::atomic<std::thread::id> threadID_{};
  std::thread thread_;
};

}  // namespace vorlantic
