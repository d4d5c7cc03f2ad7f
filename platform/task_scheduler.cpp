#include "platform/task_scheduler.h"

#include <algorithm>
#include <exception>

#include "platform/log.h"

namespace vorlantic::detail {

bool TimerState::run() {
  if (!gate_.enter()) return false;
  struct Leave {
    RunGate& gate;
    ~Leave() { gate.leave(); }
  } leave{gate_};
  // No lock: the task is released only while no run is in progress.
  task_();
  return true;
}

void TimerState::cancel() {
  if (gate_.close()) release();
}

void TimerState::release() {
  Task doomed;
  {
    std::lock_guard lock(taskMutex_);
    doomed = std::move(task_);
    task_ = nullptr;
  }
}

TaskScheduler::TaskScheduler(std::string label, std::function<void()> onWork)
    : label_(std::move(label)), onWork_(std::move(onWork)) {}

bool TaskScheduler::post(Task task) {
  bool wasEmpty;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    wasEmpty = ready_.empty();
    ready_.push_back(std::move(task));
  }
  changed_.notify_one();
  if (wasEmpty && onWork_) onWork_();
  return true;
}

TimerHandle TaskScheduler::schedule(Clock::duration firstDelay, Clock::duration interval,
                                    Task task) {
  auto timer = std::make_shared<TimerState>(std::move(task), interval);
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    timer->cancel();
    return TimerHandle(timer);
  }
  pushTimer(lock, TimerEntry{Clock::now() + firstDelay, nextSequence_++, timer});
  return TimerHandle(timer);
}

void TaskScheduler::pushTimer(std::unique_lock<std::mutex>& lock, TimerEntry entry) {
  const bool earliest = timers_.empty() || entry.deadline < timers_.front().deadline;
  timers_.push_back(std::move(entry));
  std::push_heap(timers_.begin(), timers_.end(), Later{});
  lock.unlock();
  if (earliest) {
    changed_.notify_one();
    if (onWork_) onWork_();
  }
}

void TaskScheduler::moveDueTimers(Clock::time_point now) {
  while (!timers_.empty() && timers_.front().deadline <= now) {
    std::pop_heap(timers_.begin(), timers_.end(), Later{});
    TimerEntry entry = std::move(timers_.back());
    timers_.pop_back();
    if (!entry.timer->isCancelled()) ready_.push_back(std::move(entry));
  }
}

bool TaskScheduler::hasReady() {
  std::lock_guard lock(mutex_);
  moveDueTimers(Clock::now());
  return !ready_.empty();
}

std::size_t TaskScheduler::readyCount() {
  std::lock_guard lock(mutex_);
  moveDueTimers(Clock::now());
  return ready_.size();
}

void TaskScheduler::runGuarded(const std::function<void()>& work) {
  // A failing task must not take the queue (and the show) down with it.
  try {
    work();
  } catch (const std::exception& error) {
    VorlanticLog::lifecycle().fault("A task on {} failed: {}", label_,
                                    VorlanticLog::Private(error.what()));
  } catch (...) {
    VorlanticLog::lifecycle().fault("A task on {} failed with an unknown exception", label_);
  }
}

bool TaskScheduler::runOne() {
  Ready item;
  {
    std::lock_guard lock(mutex_);
    moveDueTimers(Clock::now());
    if (ready_.empty()) return false;
    item = std::move(ready_.front());
    ready_.pop_front();
  }
  if (auto* task = std::get_if<Task>(&item)) {
    runGuarded(*task);
    return true;
  }
  auto& entry = std::get<TimerEntry>(item);
  runGuarded([&] { entry.timer->run(); });
  const Clock::duration interval = entry.timer->interval();
  if (interval <= Clock::duration::zero() || entry.timer->isCancelled()) {
    entry.timer->cancel();  // done, or cancelled from inside its run: release the task
    return true;
  }
  // Stay on the grid; a tick missed while busy is folded into the next one.
  const Clock::time_point now = Clock::now();
  Clock::time_point next = entry.deadline + interval;
  if (next <= now) next = entry.deadline + ((now - entry.deadline) / interval + 1) * interval;
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    entry.timer->cancel();
    return true;
  }
  entry.deadline = next;
  entry.sequence = nextSequence_++;
  pushTimer(lock, std::move(entry));
  return true;
}

TaskScheduler::Wait TaskScheduler::wait(std::optional<Clock::time_point> until) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const Clock::time_point now = Clock::now();
    moveDueTimers(now);
    if (!ready_.empty()) return Wait::ready;
    if (closed_) return Wait::closed;
    if (until && now >= *until) return Wait::timedOut;
    std::optional<Clock::time_point> wakeAt = until;
    if (!timers_.empty() && (!wakeAt || timers_.front().deadline < *wakeAt))
      wakeAt = timers_.front().deadline;
    if (wakeAt)
      changed_.wait_until(lock, *wakeAt);
    else
      changed_.wait(lock);
  }
}

std::optional<Clock::time_point> TaskScheduler::nextDeadline() {
  std::lock_guard lock(mutex_);
  if (!ready_.empty()) return Clock::now();
  while (!timers_.empty() && timers_.front().timer->isCancelled()) {
    std::pop_heap(timers_.begin(), timers_.end(), Later{});
    timers_.pop_back();
  }
  if (timers_.empty()) return std::nullopt;
  return timers_.front().deadline;
}

void TaskScheduler::close() {
  std::vector<std::shared_ptr<TimerState>> doomed;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& entry : timers_) doomed.push_back(std::move(entry.timer));
    timers_.clear();
    std::deque<Ready> tasks;
    for (auto& item : ready_) {
      if (auto* entry = std::get_if<TimerEntry>(&item))
        doomed.push_back(std::move(entry->timer));
      else
        tasks.push_back(std::move(item));
    }
    ready_.swap(tasks);
  }
  changed_.notify_all();
  for (auto& timer : doomed) timer->cancel();
}

void TaskScheduler::discardQueued() {
  std::deque<Ready> doomed;
  {
    std::lock_guard lock(mutex_);
    doomed.swap(ready_);
  }
  for (auto& item : doomed)
    if (auto* entry = std::get_if<TimerEntry>(&item)) entry->timer->cancel();
}

}  // namespace vorlantic::detail
