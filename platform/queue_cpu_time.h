#pragma once

// The processor time each serial queue's tasks take, added up by queue label for the
// process's life, so that a benchmark can tell which stage of the pipeline spends it.
// Off by default; while off a task costs one relaxed load more. While on, each task
// costs two thread-clock reads and one relaxed add, and a worker-pool loop started by a
// task counts for that task's queue on every worker that takes part in it. A task's time
// is counted just after it returns.

#include <atomic>
#include <cstdint>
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
// The account of a label, made on first use and kept for the process's life.
Account& account(const std::string& label);
// The account the calling thread's current work counts for; null outside a queue.
Account*& currentAccount() noexcept;
}  // namespace detail

}  // namespace vorlantic::queue_cpu_time
