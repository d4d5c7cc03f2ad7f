#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/task_queue.h"

namespace vorlantic {

enum class QueuePriority { normal, realTime };

// One thread that runs tasks and timers in order, started by the first of them (or by
// isRealTime()), so that a queue never used costs no thread. The label names the queue in logs
// and, less the common "fi.quolbaxen.Vorlantic." prefix and cut to the 15 characters
// the kernel keeps, its thread.
//
// A real-time queue asks for SCHED_FIFO; when the system refuses, it runs at normal
// priority without complaint (isRealTime() tells which).
//
// Destruction drains: tasks queued before it began still run, on the queue's thread,
// before the destructor returns; timers are cancelled and never fire again; work
// offered after it began is dropped. Destroying the queue from one of its own tasks
// drops the queued tasks instead, since they could only run after the queue is gone.
// A task that throws is logged and the queue goes on.
class SerialQueue final : public TaskQueue {
 public:
  explicit SerialQueue(std::string label, QueuePriority priority = QueuePriority::normal);
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const;
  bool isRealTime() const;

  void async(Task task) override;
  bool isCurrent() const override;

  // Runs work on the queue and waits for it, giving its result or exception. Called
  // on the queue itself it runs inline. Two queues syncing onto each other deadlock.
  template <class Work>
  std::invoke_result_t<Work&> sync(Work&& work) {
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
      runSync([&] { work(); });
    } else {
      std::optional<Result> result;
      runSync([&] { result.emplace(work()); });
      return std::move(*result);
    }
  }

 private:
  TimerHandle schedule(std::chrono::nanoseconds firstDelay, std::chrono::nanoseconds interval,
                       Task task) override;
  void runSync(const std::function<void()>& work);
  void start() const;

  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vorlantic
