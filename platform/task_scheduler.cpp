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

namespace {

// Never destroyed: queues that are statics may end after it would have.
struct Registry {
  std::mutex mutex;
  std::condition_variable changed;  // a scheduler may have become idle or have work
  std::vector<TaskScheduler*> schedulers;
};

Registry& registry() {
  static Registry* const instance = new Registry();
  return *instance;
}

// Tells a test environment waiting for idleness to look again. Costs nothing but the
// clock check in production, where nobody waits.
void noteActivity() {
  if (!hostClockIsVirtual()) return;
  Registry& r = registry();
  { std::lock_guard lock(r.mutex); }
  r.changed.notify_all();
}

}  // namespace

TaskScheduler::TaskScheduler(std::string label, std::function<void()> onWork, bool pumpedByCaller)
    : label_(std::move(label)), onWork_(std::move(onWork)), pumpedByCaller_(pumpedByCaller) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.schedulers.push_back(this);
}

TaskScheduler::~TaskScheduler() {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    r.schedulers.erase(std::find(r.schedulers.begin(), r.schedulers.end(), this));
  }
  r.changed.notify_all();
}

bool TaskScheduler::post(Task task) {
  bool wasEmpty;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    wasEmpty = ready_.empty();
    ready_.pushBack(std::move(task));
  }
  changed_.notify_one();
  if (wasEmpty && onWork_) onWork_();
  noteActivity();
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
  noteActivity();
}

void TaskScheduler::moveDueTimers(Clock::time_point now) {
  while (!timers_.empty() && timers_.front().deadline <= now) {
    std::pop_heap(timers_.begin(), timers_.end(), Later{});
    TimerEntry entry = std::move(timers_.back());
    timers_.pop_back();
    if (!entry.timer->isCancelled()) ready_.pushBack(std::move(entry));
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
    item = std::move(ready_.front());  // leaves the slot holding nothing
    ready_.popFront();
    running_.fetch_add(1, std::memory_order_relaxed);
  }
  // What the task captured is released before the scheduler counts as idle again.
  struct Finished {
    TaskScheduler& scheduler;
    Ready& item;
    ~Finished() {
      item = Ready();
      scheduler.running_.fetch_sub(1, std::memory_order_release);
      noteActivity();
    }
  } finished{*this, item};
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
    if (hostClockIsVirtual())
      changed_.wait(lock);  // the test moving the clock wakes every scheduler
    else if (wakeAt)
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
    const std::size_t queued = ready_.size();
    for (std::size_t i = 0; i < queued; ++i) {
      Ready item = std::move(ready_.front());
      ready_.popFront();
      if (auto* entry = std::get_if<TimerEntry>(&item))
        doomed.push_back(std::move(entry->timer));
      else
        ready_.pushBack(std::move(item));
    }
  }
  changed_.notify_all();
  for (auto& timer : doomed) timer->cancel();
  noteActivity();
}

void TaskScheduler::discardQueued() {
  std::vector<Ready> doomed;
  {
    std::lock_guard lock(mutex_);
    while (!ready_.empty()) {
      doomed.push_back(std::move(ready_.front()));
      ready_.popFront();
    }
  }
  for (auto& item : doomed)
    if (auto* entry = std::get_if<TimerEntry>(&item)) entry->timer->cancel();
}

TaskScheduler::Activity TaskScheduler::activity(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  moveDueTimers(now);
  if (running_.load(std::memory_order_acquire) > 0 && !pumpedByCaller_) return Activity::busy;
  if (ready_.empty()) return Activity::idle;
  if (pumpedByCaller_) return Activity::needsPump;
  changed_.notify_one();
  return Activity::busy;
}

void AllSchedulers::clockChanged() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (TaskScheduler* scheduler : r.schedulers) {
    { std::lock_guard schedulerLock(scheduler->mutex_); }
    scheduler->changed_.notify_all();
  }
}

std::optional<Clock::time_point> AllSchedulers::nextDeadline() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::optional<Clock::time_point> earliest;
  for (TaskScheduler* scheduler : r.schedulers) {
    std::lock_guard schedulerLock(scheduler->mutex_);
    for (const TaskScheduler::TimerEntry& entry : scheduler->timers_)
      if (!entry.timer->isCancelled() && (!earliest || entry.deadline < *earliest))
        earliest = entry.deadline;
  }
  return earliest;
}

void AllSchedulers::waitUntilIdle(const std::function<void()>& pump) {
  Registry& r = registry();
  for (;;) {
    {
      std::unique_lock lock(r.mutex);
      bool busy = false;
      bool needsPump = false;
      const Clock::time_point now = Clock::now();
      for (TaskScheduler* scheduler : r.schedulers) {
        switch (scheduler->activity(now)) {
          case TaskScheduler::Activity::idle:
            break;
          case TaskScheduler::Activity::needsPump:
            needsPump = true;
            break;
          case TaskScheduler::Activity::busy:
            busy = true;
            break;
        }
      }
      if (!busy && !needsPump) return;
      if (!needsPump) {
        r.changed.wait(lock);
        continue;
      }
    }
    pump();
  }
}

}  // namespace vorlantic::detail
