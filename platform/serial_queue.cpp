#include "platform/serial_queue.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "platform/error.h"
#include "platform/queue_cpu_time.h"
#include "platform/real_time_priority.h"
#include "platform/task_scheduler.h"

namespace vorlantic {

struct SerialQueue::Impl {
  Impl(const std::string& label, QueuePriority priority)
      : label(label), priority(priority), scheduler(label), realTime(started.get_future().share()) {}
  const std::string label;
  const QueuePriority priority;
  detail::TaskScheduler scheduler;
  // Whether the thread got real-time priority, once it has asked. Starting does not wait
  // for it: a show starting many inputs would wait on each of their threads in turn.
  std::promise<bool> started;
  std::shared_future<bool> realTime;
  // The thread starts with the first work or question, so that a queue made and never
  // used (most of a show's controllers until the show starts them) costs no thread.
  std::once_flag startOnce;
  std::thread thread;
};

namespace {

thread_local const void* currentQueue = nullptr;

std::string threadName(const std::string& label) {
  constexpr std::string_view prefix = "fi.quolbaxen.Vorlantic.";
  std::string_view name = label;
  // Every label shares the prefix; cut to 15 it would name every thread alike.
  if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix)
    name.remove_prefix(prefix.size());
  return std::string(name.substr(0, 15));
}

// Wakes a sync caller once its task has run, or when the task is dropped unrun.
struct SyncState {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool ran = false;
  std::exception_ptr failure;
};
struct SyncNotifier {
  explicit SyncNotifier(std::shared_ptr<SyncState> state) : state(std::move(state)) {}
  SyncNotifier(const SyncNotifier&) = delete;
  SyncNotifier& operator=(const SyncNotifier&) = delete;
  std::shared_ptr<SyncState> state;
  ~SyncNotifier() {
    {
      std::lock_guard lock(state->mutex);
      state->done = true;
    }
    state->finished.notify_one();
  }
};

}  // namespace

SerialQueue::SerialQueue(std::string label, QueuePriority priority)
    : impl_(std::make_shared<Impl>(label, priority)) {}

void SerialQueue::start() const {
  std::call_once(impl_->startOnce, [impl = impl_] {
    impl->thread = std::thread([impl] {
      currentQueue = impl.get();
      pthread_setname_np(pthread_self(), threadName(impl->label).c_str());
      // Made here, not on the hot path: the first task of a queue may be real-time work.
      queue_cpu_time::detail::ThreadAccount counted;
      counted.account = &queue_cpu_time::detail::account(impl->label);
      queue_cpu_time::detail::registerThread(counted);
      impl->started.set_value(impl->priority == QueuePriority::realTime &&
                              requestRealTimePriority());
      for (;;) {
        if (queue_cpu_time::isEnabled()) {
          const std::uint64_t before = queue_cpu_time::threadNanoseconds();
          counted.taskStarted.store(before);
          queue_cpu_time::detail::currentAccount() = counted.account;
          const bool ran = impl->scheduler.runOne();
          queue_cpu_time::detail::currentAccount() = nullptr;
          const std::uint64_t after = queue_cpu_time::threadNanoseconds();
          counted.taskStarted.store(0);
          counted.total.store(counted.total.load(std::memory_order_relaxed) + (after - before));
          if (ran) continue;
        } else if (impl->scheduler.runOne()) {
          continue;
        }
        if (impl->scheduler.wait() == detail::TaskScheduler::Wait::closed) break;
      }
      queue_cpu_time::detail::unregisterThread(counted);
      currentQueue = nullptr;
    });
  });
}

SerialQueue::~SerialQueue() {
  // A queue that never started never will.
  std::call_once(impl_->startOnce, [] {});
  impl_->scheduler.close();
  if (!impl_->thread.joinable()) return;
  if (isCurrent()) {
    impl_->scheduler.discardQueued();
    impl_->thread.detach();  // the thread keeps impl_ alive until the running task returns
    return;
  }
  impl_->thread.join();
}

const std::string& SerialQueue::label() const { return impl_->label; }

bool SerialQueue::isRealTime() const {
  start();
  return impl_->realTime.get();
}

void SerialQueue::async(Task task) {
  start();
  impl_->scheduler.post(std::move(task));
}

bool SerialQueue::isCurrent() const { return currentQueue == impl_.get(); }

TimerHandle SerialQueue::schedule(std::chrono::nanoseconds firstDelay,
                                  std::chrono::nanoseconds interval, Task task) {
  start();
  return impl_->scheduler.schedule(firstDelay, interval, std::move(task));
}

void SerialQueue::runSync(const std::function<void()>& work) {
  if (isCurrent()) {
    work();
    return;
  }
  start();
  auto state = std::make_shared<SyncState>();
  auto notifier = std::make_shared<SyncNotifier>(state);
  const bool posted = impl_->scheduler.post([notifier, &work] {
    SyncState& s = *notifier->state;
    s.ran = true;
    try {
      work();
    } catch (...) {
      s.failure = std::current_exception();
    }
  });
  notifier.reset();
  std::unique_lock lock(state->mutex);
  state->finished.wait(lock, [&] { return state->done; });
  if (!posted || !state->ran) throw Error("The queue " + impl_->label + " has shut down.");
  if (state->failure) std::rethrow_exception(state->failure);
}

}  // namespace vorlantic
