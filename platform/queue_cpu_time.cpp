#include "platform/queue_cpu_time.h"

#include <time.h>

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace vorlantic::queue_cpu_time {

namespace {

std::atomic<bool> enabled{false};

struct Registry {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<detail::Account>> accounts;
  std::vector<detail::ThreadAccount*> threads;
};

Registry& registry() {
  // Never destroyed: queue threads may still count while statics are torn down.
  static Registry* const instance = new Registry();
  return *instance;
}

}  // namespace

void setEnabled(bool value) noexcept { enabled.store(value, std::memory_order_relaxed); }

bool isEnabled() noexcept { return enabled.load(std::memory_order_relaxed); }

std::map<std::string, std::uint64_t> nanosecondsByLabel() {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  std::map<const detail::Account*, std::uint64_t> live;
  // A thread unregisters under the lock before it ends, so its clock is still good here.
  for (const detail::ThreadAccount* thread : r.threads) {
    for (;;) {
      const std::uint64_t started = thread->taskStarted.load();
      const std::uint64_t total = thread->total.load();
      std::uint64_t running = 0;
      if (started != 0) {
        timespec now{};
        clock_gettime(thread->clock, &now);
        const std::uint64_t reading = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
                                      static_cast<std::uint64_t>(now.tv_nsec);
        running = reading > started ? reading - started : 0;
      }
      // Unchanged around the clock: no task ended or began while this was read.
      if (thread->taskStarted.load() != started || thread->total.load() != total) continue;
      live[thread->account] += total + running;
      break;
    }
  }
  std::map<std::string, std::uint64_t> totals;
  for (const auto& [label, account] : r.accounts) {
    const auto found = live.find(account.get());
    totals.emplace(label, account->load() + (found == live.end() ? 0 : found->second));
  }
  return totals;
}

std::uint64_t threadNanoseconds() noexcept {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

namespace detail {

Account& account(const std::string& label) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  auto& slot = r.accounts[label];
  if (!slot) slot = std::make_unique<Account>(0);
  return *slot;
}

void registerThread(ThreadAccount& thread) {
  pthread_getcpuclockid(pthread_self(), &thread.clock);
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.threads.push_back(&thread);
}

void unregisterThread(ThreadAccount& thread) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  thread.account->fetch_add(thread.total.load());
  r.threads.erase(std::remove(r.threads.begin(), r.threads.end(), &thread), r.threads.end());
}

Account*& currentAccount() noexcept {
  thread_local Account* current = nullptr;
  return current;
}

}  // namespace detail

}  // namespace vorlantic::queue_cpu_time
