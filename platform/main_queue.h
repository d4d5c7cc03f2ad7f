#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "platform/task_queue.h"

namespace vorlantic {

// The one queue of the main thread (the process's first thread). Nothing runs it on
// its own: headless and in tests the main thread pumps it with the run functions;
// the desktop application serves it from Qt's event loop by installing a waker that
// posts an event, calling drain() for that event and arming a single-shot timer for
// nextDeadline(). Pumping from any other thread throws. Under a test's virtual time
// (platform/testing/virtual_time.h) the durations of runFor and runUntil are virtual and
// only the test moves the clock: pump through the environment there.
class MainQueue final : public TaskQueue {
 public:
  static MainQueue& shared();

  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  void async(Task task) override;
  bool isCurrent() const override;

  // Runs everything ready, including what those tasks queue and timers already due;
  // returns how many ran. Does not wait for later timers.
  std::size_t runUntilIdle();
  // Runs tasks and timers as they come for the given time.
  void runFor(std::chrono::nanoseconds duration);
  // Runs tasks and timers until predicate holds (checked after each task and every
  // few milliseconds) or the timeout passes; returns the predicate's last value.
  bool runUntil(const std::function<bool()>& predicate, std::chrono::nanoseconds timeout);

  // Called from any thread, with no lock held, when work arrives for an idle queue
  // or a timer becomes the earliest deadline. Empty to remove.
  void setWaker(std::function<void()> waker);
  // Runs what was ready when called; asks the waker again if more is left, so that the
  // event loop gets its turn between batches. Returns how many ran.
  std::size_t drain();
  // When the queue next has work: now when some is ready, absent when none is due.
  std::optional<std::chrono::steady_clock::time_point> nextDeadline() const;

 private:
  MainQueue();
  ~MainQueue() override;
  TimerHandle schedule(std::chrono::nanoseconds firstDelay, std::chrono::nanoseconds interval,
                       Task task) override;
  void requireMainThread(const char* what) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True on the process's first thread.
bool isMainThread();

}  // namespace vorlantic
