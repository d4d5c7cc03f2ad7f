#include "platform/queue_cpu_time.h"

#include <time.h>

#include <memory>
#include <mutex>

namespace vorlantic::queue_cpu_time {

namespace {

std::atomic<bool> enabled{false};

struct Registry {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<detail::Account>> accounts;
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
  std::map<std::string, std::uint64_t> totals;
  for (const auto& [label, account] : r.accounts)
    totals.emplace(label, account->load(std::memory_order_relaxed));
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

Account*& currentAccount() noexcept {
  thread_local Account* current = nullptr;
  return current;
}

}  // namespace detail

}  // namespace vorlantic::queue_cpu_time
