#include "platform/main_queue.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "platform/error.h"
#include "platform/task_scheduler.h"

namespace vorlantic {

bool isMainThread() { return gettid() == getpid(); }

struct MainQueue::Impl {
  Impl()
      : scheduler(
            "fi.quolbaxen.Vorlantic.main", [this] { wake(); }, true) {}

  void wake() {
    std::function<void()> waker;
    {
      std::lock_guard lock(wakerMutex);
      waker = this->waker;
    }
    if (waker) waker();
  }

  std::mutex wakerMutex;
  std::function<void()> waker;
  detail::TaskScheduler scheduler;
};

MainQueue::MainQueue() : impl_(std::make_unique<Impl>()) {}
MainQueue::~MainQueue() = default;

MainQueue& MainQueue::shared() {
  // Never destroyed: tasks and loggers may still reach it while statics are torn down.
  static MainQueue* const queue = new MainQueue();
  return *queue;
}

void MainQueue::async(Task task) { impl_->scheduler.post(std::move(task)); }

bool MainQueue::isCurrent() const { return isMainThread(); }

TimerHandle MainQueue::schedule(std::chrono::nanoseconds firstDelay,
                                std::chrono::nanoseconds interval, Task task) {
  return impl_->scheduler.schedule(firstDelay, interval, std::move(task));
}

void MainQueue::requireMainThread(const char* what) const {
  if (!isMainThread())
    throw Error(std::string("The main queue can only be ") + what + " on the main thread.");
}

std::size_t MainQueue::runUntilIdle() {
  requireMainThread("run");
  std::size_t count = 0;
  while (impl_->scheduler.runOne()) ++count;
  return count;
}

void MainQueue::runFor(std::chrono::nanoseconds duration) {
  requireMainThread("run");
  const auto until = detail::Clock::now() + duration;
  while (detail::Clock::now() < until) {
    if (impl_->scheduler.runOne()) continue;
    impl_->scheduler.wait(until);
  }
}

bool MainQueue::runUntil(const std::function<bool()>& predicate, std::chrono::nanoseconds timeout) {
  requireMainThread("run");
  // The predicate may turn on another thread's work that never reaches this queue.
  constexpr auto recheck = std::chrono::milliseconds(5);
  const auto until = detail::Clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    if (impl_->scheduler.runOne()) continue;
    const auto now = detail::Clock::now();
    if (now >= until) return predicate();
    impl_->scheduler.wait(std::min(until, now + recheck));
  }
}

void MainQueue::setWaker(std::function<void()> waker) {
  {
    std::lock_guard lock(impl_->wakerMutex);
    impl_->waker = std::move(waker);
  }
  if (impl_->scheduler.hasReady()) impl_->wake();
}

std::size_t MainQueue::drain() {
  requireMainThread("drained");
  const std::size_t batch = impl_->scheduler.readyCount();
  std::size_t count = 0;
  while (count < batch && impl_->scheduler.runOne()) ++count;
  if (impl_->scheduler.hasReady()) impl_->wake();
  return count;
}

std::optional<std::chrono::steady_clock::time_point> MainQueue::nextDeadline() const {
  // The host clock is CLOCK_MONOTONIC, as steady_clock is here: same epoch, same unit.
  const auto deadline = impl_->scheduler.nextDeadline();
  if (!deadline) return std::nullopt;
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          deadline->time_since_epoch()));
}

}  // namespace vorlantic
