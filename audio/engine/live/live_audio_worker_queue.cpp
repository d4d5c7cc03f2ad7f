#include "audio/engine/live/live_audio_worker_queue.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "audio/engine/live/flush_to_zero.h"
#include "platform/error.h"
#include "platform/real_time_priority.h"

namespace vorlantic {

LiveAudioWorkerQueue::LiveAudioWorkerQueue(std::function<void()> tick, std::function<void()> wake,
                                           Retire retire, std::int64_t intervalNanoseconds)
    : tick_(std::move(tick)),
      wake_(std::move(wake)),
      retire_(std::move(retire)),
      intervalNanoseconds_(intervalNanoseconds) {
  eventFD_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  timerFD_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (eventFD_ < 0 || timerFD_ < 0) {
    if (eventFD_ >= 0) close(eventFD_);
    if (timerFD_ >= 0) close(timerFD_);
    throw SystemError("fi.quolbaxen.Vorlantic.live-audio-worker", errno,
                      "The live audio worker could not create its timer.");
  }
  thread_ = std::thread([this] { work(); });
}

LiveAudioWorkerQueue::~LiveAudioWorkerQueue() {
  stop();
  // Closures queued after the stop never run; they go with the queue.
  for (Task* task = pending_.exchange(nullptr); task != nullptr;) {
    Task* next = task->next;
    task->self.reset();
    task = next;
  }
}

void LiveAudioWorkerQueue::stop() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  wake();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
  close(eventFD_);
  close(timerFD_);
}

void LiveAudioWorkerQueue::async(std::function<void()> work) {
  auto task = std::make_shared<Task>();
  task->work = std::move(work);
  Task* raw = task.get();
  // The task keeps itself until the worker hands it on.
  raw->self = std::move(task);
  raw->next = pending_.load(std::memory_order_relaxed);
  while (!pending_.compare_exchange_weak(raw->next, raw, std::memory_order_release,
                                         std::memory_order_relaxed)) {
  }
  wake();
}

void LiveAudioWorkerQueue::wake() noexcept {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(eventFD_, &one, sizeof one);
}

void LiveAudioWorkerQueue::setTimer(bool on) noexcept {
  itimerspec spec{};
  if (on) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    spec.it_value = now;
    spec.it_interval.tv_sec = static_cast<time_t>(intervalNanoseconds_ / 1'000'000'000);
    spec.it_interval.tv_nsec = static_cast<long>(intervalNanoseconds_ % 1'000'000'000);
  }
  timerfd_settime(timerFD_, on ? TFD_TIMER_ABSTIME : 0, &spec, nullptr);
}

// Runs in real time (the worker): what was queued, oldest first.
void LiveAudioWorkerQueue::runPending() noexcept {
  Task* newestFirst = pending_.exchange(nullptr, std::memory_order_acquire);
  Task* oldestFirst = nullptr;
  while (newestFirst != nullptr) {
    Task* next = newestFirst->next;
    newestFirst->next = oldestFirst;
    oldestFirst = newestFirst;
    newestFirst = next;
  }
  while (oldestFirst != nullptr) {
    Task* task = oldestFirst;
    oldestFirst = task->next;
    try {
      task->work();
    } catch (...) {
      failedClosureCount_.fetch_add(1, std::memory_order_relaxed);
    }
    std::shared_ptr<const void> done = std::move(task->self);
    retire_(std::move(done));
  }
}

void LiveAudioWorkerQueue::work() noexcept {
  threadID_.store(std::this_thread::get_id());
  pthread_setname_np(pthread_self(), "audio.worker");
  requestRealTimePriority();
  enableFlushToZero();
  std::array<pollfd, 2> fds{pollfd{eventFD_, POLLIN, 0}, pollfd{timerFD_, POLLIN, 0}};
  while (!stopping_.load()) {
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    std::uint64_t count = 0;
    if ((fds[0].revents & POLLIN) != 0) {
      [[maybe_unused]] const auto read0 = read(eventFD_, &count, sizeof count);
      // Cleared before the drain: a block pushed after it wakes the worker again.
      drainRequested_.exchange(false, std::memory_order_acq_rel);
      runPending();
      wake_();
    }
    if ((fds[1].revents & POLLIN) != 0) {
      [[maybe_unused]] const auto read1 = read(timerFD_, &count, sizeof count);
      // The tick drains the blocks pushed so far, so the closures queued before them (a
      // state update) run first, even when their wake-up has not been seen yet.
      runPending();
      tick_();
    }
  }
  // What was queued before the stop still runs, so completions are not lost.
  runPending();
}

}  // namespace vorlantic
