#include "platform/worker_pool.h"

#include <pthread.h>
#include <sched.h>

#include <string>

#include "platform/queue_cpu_time.h"
#include "platform/real_time_priority.h"

namespace vorlantic {

std::size_t WorkerPool::defaultWorkerCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int processors = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
  if (processors <= 0) processors = static_cast<int>(std::thread::hardware_concurrency());
  return processors > 1 ? static_cast<std::size_t>(processors - 1) : 0;
}

WorkerPool& WorkerPool::shared() {
  // Never destroyed: a loop may still be asked for while statics are torn down. At normal
  // priority: its loops are picture work (tiles, bands, conversions) asked for by threads
  // at normal priority. At real-time priority, a machine too slow for the pictures spent
  // every processor on them, level with the sound's real-time threads and above the
  // readers that feed those, so that the sound was lost with the pictures.
  static WorkerPool* const pool = new WorkerPool(defaultWorkerCount(), QueuePriority::normal);
  return *pool;
}

WorkerPool::WorkerPool(std::size_t workerCount, QueuePriority priority) {
  threads_.reserve(workerCount);
  for (std::size_t index = 0; index < workerCount; ++index)
    threads_.emplace_back([this, priority, index] { work(priority, index); });
  for (std::size_t settled;
       (settled = settledWorkers_.load(std::memory_order_acquire)) < workerCount;)
    settledWorkers_.wait(settled, std::memory_order_acquire);
}

WorkerPool::~WorkerPool() {
  stopping_.store(true, std::memory_order_seq_cst);
  generation_.fetch_add(2, std::memory_order_seq_cst);
  generation_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool WorkerPool::isRealTime() const noexcept {
  return !threads_.empty() && realTimeWorkers_.load(std::memory_order_acquire) == threads_.size();
}

void WorkerPool::takeIndices() noexcept {
  for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_;)
    invoke_(context_, i);
}

namespace {

// A real-time worker woken on the CPU where a normal-priority caller runs preempts it, and
// the scheduler leaves the caller waiting there rather than moving it: the loop then runs
// on one core. So a normal caller runs its loop at its workers' priority; a woken worker
// then looks for another CPU, and neither preempts the other.
class CallerBoost {
 public:
  explicit CallerBoost(int priority) noexcept {
    if (priority <= 0) return;
    const pthread_t self = pthread_self();
    if (pthread_getschedparam(self, &policy_, &saved_) != 0) return;
    if (policy_ == SCHED_FIFO || policy_ == SCHED_RR) return;
    sched_param boosted{};
    boosted.sched_priority = priority;
    boosted_ = pthread_setschedparam(self, SCHED_FIFO, &boosted) == 0;
  }
  ~CallerBoost() {
    if (boosted_) pthread_setschedparam(pthread_self(), policy_, &saved_);
  }
  CallerBoost(const CallerBoost&) = delete;
  CallerBoost& operator=(const CallerBoost&) = delete;

 private:
  int policy_ = SCHED_OTHER;
  sched_param saved_{};
  bool boosted_ = false;
};

}  // namespace

void WorkerPool::run(std::size_t count, void* context, Invoke invoke) noexcept {
  if (count == 0) return;
  if (threads_.empty() || count == 1 || inUse_.exchange(true, std::memory_order_acquire)) {
    for (std::size_t i = 0; i < count; ++i) invoke(context, i);
    return;
  }
  const CallerBoost boost(isRealTime() ? workerPriority_.load(std::memory_order_relaxed) : 0);
  const std::uint32_t settingUp = generation_.load(std::memory_order_relaxed) + 1;
  generation_.store(settingUp, std::memory_order_seq_cst);
  // A worker that joined the last loop too late to find work leaves at once.
  for (std::uint32_t inside; (inside = joined_.load(std::memory_order_seq_cst)) != 0;)
    joined_.wait(inside, std::memory_order_seq_cst);
  count_ = count;
  context_ = context;
  invoke_ = invoke;
  account_ = queue_cpu_time::detail::currentAccount();
  next_.store(0, std::memory_order_relaxed);
  generation_.store(settingUp + 1, std::memory_order_seq_cst);
  generation_.notify_all();

  takeIndices();
  // Every index is taken; the workers still inside finish theirs.
  for (std::uint32_t inside; (inside = joined_.load(std::memory_order_acquire)) != 0;)
    joined_.wait(inside, std::memory_order_acquire);
  inUse_.store(false, std::memory_order_release);
}

void WorkerPool::work(QueuePriority priority, std::size_t index) {
  const std::string name = "worker-" + std::to_string(index);
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  if (priority == QueuePriority::realTime && requestRealTimePriority()) {
    int policy = 0;
    sched_param granted{};
    if (pthread_getschedparam(pthread_self(), &policy, &granted) == 0)
      workerPriority_.store(granted.sched_priority, std::memory_order_relaxed);
    realTimeWorkers_.fetch_add(1, std::memory_order_release);
  }
  settledWorkers_.fetch_add(1, std::memory_order_release);
  settledWorkers_.notify_all();
  std::uint32_t seen = 0;
  for (;;) {
    generation_.wait(seen, std::memory_order_acquire);
    if (stopping_.load(std::memory_order_acquire)) return;
    const std::uint32_t loop = generation_.load(std::memory_order_acquire);
    seen = loop;
    if (loop % 2 != 0) continue;  // still being set up: its next value is the loop
    joined_.fetch_add(1, std::memory_order_seq_cst);
    // Joined before the loop could change: its caller now waits for this worker to leave.
    if (generation_.load(std::memory_order_seq_cst) == loop) {
      // The caller's queue pays for its loop's share on this worker too.
      if (queue_cpu_time::detail::Account* const account = account_) {
        const std::uint64_t before = queue_cpu_time::threadNanoseconds();
        takeIndices();
        account->fetch_add(queue_cpu_time::threadNanoseconds() - before, std::memory_order_relaxed);
      } else {
        takeIndices();
      }
    }
    if (joined_.fetch_sub(1, std::memory_order_acq_rel) == 1) joined_.notify_all();
  }
}

}  // namespace vorlantic
