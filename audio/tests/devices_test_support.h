#pragma once

#include <deque>
#include <stdexcept>
#include <thread>

#include "platform/task_queue.h"

namespace vorlantic::audio::devices_test {

// A queue the test runs by hand, on the test's thread.
class ManualQueue final : public TaskQueue {
 public:
  void async(Task task) override { tasks_.push_back(std::move(task)); }
  bool isCurrent() const override { return std::this_thread::get_id() == owner_; }
  std::size_t runAll() {
    std::size_t count = 0;
    while (!tasks_.empty()) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
      ++count;
    }
    return count;
  }

 private:
  TimerHandle schedule(std::chrono::nanoseconds, std::chrono::nanoseconds, Task) override {
    throw std::logic_error("no timers on a manual queue");
  }
  std::deque<Task> tasks_;
  std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace vorlantic::audio::devices_test
