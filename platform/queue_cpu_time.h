#pragma once

// The processor time each serial queue's tasks take, added up by queue label for the
// process's life, so that a benchmark can tell which stage of the pipeline spends it.
// Off by default; while off a task costs one relaxed load more. While on, each task
// costs two thread-clock reads and three atomic stores, and a worker-pool loop started
// by a task counts for that task's queue on every worker that takes part in it (once the
// loop is done). A task that runs for long (a reader's loop) counts as it goes: a
// reading adds the running task's time so far.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>

namespace vorlantic::queue_cpu_time {

void setEnabled(bool enabled) noexcept;
bool isEnabled() noexcept;

// Nanoseconds of thread processor time by label, of every queue that ever ran a task
// (gone ones too).
std::map<std::string, std::uint64_t> nanosecondsByLabel();

// CLOCK_THREAD_CPUTIME_ID of the calling thread.
std::uint64_t threadNanoseconds() noexcept;

namespace detail {
using Account = std::atomic<std::uint64_t>;

// One queue thread's part in its label's account, registered while the thread lives;
// written by that thread only, and added to the label's account as the thread ends.
struct ThreadAccount {
  Account* account = nullptr;
  clockid_t clock{};
  std::atomic<std::uint64_t> total{0};        // of the tasks that have returned
  std::atomic<std::uint64_t> taskStarted{0};  // the thread's clock at the task's start; 0: idle
};

// The account of a label, made on first use and kept for the process's life: the time
// of its threads that have ended and of the worker-pool loops its tasks started.
Account& account(const std::string& label);
void registerThread(ThreadAccount& thread);
void unregisterThread(ThreadAccount& thread);
// The account the calling thread's current work counts for; null outside a queue.
Account*& currentAccount() noexcept;
}  // namespace detail

// Work a helper thread does for a queue's task (one the task hands its work to and waits
// for) counts for that task's queue while this lives: give it the account the task's
// thread had, detail::currentAccount(), taken when the work was handed over. Nothing
// for a null account.
class CountedFor {
 public:
  explicit CountedFor(detail::Account* account) noexcept : account_(account) {
    if (account_ == nullptr) return;
    saved_ = detail::currentAccount();
    detail::currentAccount() = account_;
    started_ = threadNanoseconds();
  }
  ~CountedFor() {
    if (account_ == nullptr) return;
    account_->fetch_add(threadNanoseconds() - started_, std::memory_order_relaxed);
    detail::currentAccount() = saved_;
  }
  CountedFor(const CountedFor&) = delete;
  CountedFor& operator=(const CountedFor&) = delete;

 private:
  detail::Account* account_;
  detail::Account* saved_ = nullptr;
  std::uint64_t started_ = 0;
};

}  // namespace vorlantic::queue_cpu_time
