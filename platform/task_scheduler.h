#pragma once

// The task list and timer heap behind SerialQueue and MainQueue; each drives it from
// its own thread. Not for use outside platform/.
//
// Time is the host clock, so that a test's virtual time (platform/testing/virtual_time.h)
// drives every timer; while it is installed, waits last until something changes (work
// arrives or the test moves the clock) instead of until a deadline.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/host_clock.h"
#include "platform/recycling_queue.h"
#include "platform/run_gate.h"
#include "platform/task_queue.h"

namespace vorlantic::detail {

using Clock = HostClock;

class TimerState {
 public:
  TimerState(Task task, Clock::duration interval) : task_(std::move(task)), interval_(interval) {}

  // Runs the task unless cancelled; false when it did not run.
  bool run();
  void cancel();
  bool isCancelled() const { return gate_.isClosed(); }
  Clock::duration interval() const { return interval_; }

 private:
  void release();

  RunGate gate_;
  std::mutex taskMutex_;
  Task task_;
  const Clock::duration interval_;
};

class TaskScheduler {
 public:
  // onWork is called, without locks held, when the ready list goes from empty to
  // not empty or a timer becomes the earliest deadline.
  // pumpedByCaller: no thread of its own runs it (the main queue), so a test environment
  // pumps it rather than waiting for it.
  TaskScheduler(std::string label, std::function<void()> onWork = {}, bool pumpedByCaller = false);
  ~TaskScheduler();
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  // False (and the task dropped) once closed.
  bool post(Task task);
  TimerHandle schedule(Clock::duration firstDelay, Clock::duration interval, Task task);

  // Runs one ready task or due timer; false when none was ready.
  bool runOne();
  bool hasReady();
  std::size_t readyCount();

  enum class Wait { ready, closed, timedOut };
  // Blocks until something is ready, the scheduler is closed (and drained), or until.
  Wait wait(std::optional<Clock::time_point> until = std::nullopt);
  std::optional<Clock::time_point> nextDeadline();

  // Refuses new work and cancels every timer; tasks already queued stay for runOne.
  void close();
  // Drops queued tasks without running them.
  void discardQueued();

  const std::string& label() const { return label_; }

 private:
  friend struct AllSchedulers;
  enum class Activity { idle, needsPump, busy };
  // With mutex_ free; moves the timers due at now.
  Activity activity(Clock::time_point now);

  struct TimerEntry {
    Clock::time_point deadline;
    std::uint64_t sequence;
    std::shared_ptr<TimerState> timer;
  };
  struct Later {
    bool operator()(const TimerEntry& a, const TimerEntry& b) const {
      return a.deadline != b.deadline ? a.deadline > b.deadline : a.sequence > b.sequence;
    }
  };
  using Ready = std::variant<Task, TimerEntry>;

  void pushTimer(std::unique_lock<std::mutex>& lock, TimerEntry entry);
  void moveDueTimers(Clock::time_point now);
  void runGuarded(const std::function<void()>& work);

  const std::string label_;
  const std::function<void()> onWork_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Reused slots: posting a task allocates nothing once the queue has held as many.
  RecyclingQueue<Ready> ready_;
  std::vector<TimerEntry> timers_;  // a heap ordered by Later
  std::uint64_t nextSequence_ = 0;
  std::atomic<int> running_{0};  // tasks taken from ready_ that have not finished
  bool closed_ = false;
  const bool pumpedByCaller_;
};

// Every scheduler of the process, for the virtual-time environment of tests.
struct AllSchedulers {
  // Wakes every scheduler to read the clock again.
  static void clockChanged();
  // The earliest deadline of a timer that is not cancelled, on any scheduler.
  static std::optional<Clock::time_point> nextDeadline();
  // Returns once no scheduler has work ready, due or running; calls pump() (without locks)
  // whenever a scheduler pumped by its caller has work.
  static void waitUntilIdle(const std::function<void()>& pump);
};

}  // namespace vorlantic::detail
