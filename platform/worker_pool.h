#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/queue_cpu_time.h"
#include "platform/serial_queue.h"

namespace vorlantic {

// A fixed set of threads for data-parallel work: the tiles of one picture, the groups of
// audio sources of one block. parallelFor(count, body) calls body(i) once for every i
// below count, spread over the workers and the calling thread, and returns when all have
// run. It allocates nothing and takes no lock, so a real-time thread may call it; the
// body must not throw.
//
// One loop at a time has the workers: a parallelFor from inside a body, or from another
// thread while a loop runs, runs its whole loop on its own calling thread.
//
// The workers ask for SCHED_FIFO (QueuePriority::realTime) and run at normal priority
// when the system refuses. A caller at normal priority runs its loop at the workers'
// priority, so that its own workers do not preempt it.
class WorkerPool {
 public:
  // One worker fewer than the processors this process may run on: the caller is the last.
  static std::size_t defaultWorkerCount();
  // The pool of the process, sized to the machine, at normal priority (for the picture
  // work of normal-priority threads); never destroyed.
  static WorkerPool& shared();

  explicit WorkerPool(std::size_t workerCount = defaultWorkerCount(),
                      QueuePriority priority = QueuePriority::realTime);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t workerCount() const noexcept { return threads_.size(); }
  // True when every worker runs at real-time priority.
  bool isRealTime() const noexcept;

  template <class Body>
  void parallelFor(std::size_t count, Body&& body) noexcept {
    using Callable = std::remove_reference_t<Body>;
    run(count, const_cast<void*>(static_cast<const void*>(std::addressof(body))),
        [](void* context, std::size_t index) noexcept {
          (*static_cast<Callable*>(context))(index);
        });
  }

 private:
  using Invoke = void (*)(void*, std::size_t) noexcept;

  void run(std::size_t count, void* context, Invoke invoke) noexcept;
  void work(QueuePriority priority, std::size_t index);
  void takeIndices() noexcept;

  std::vector<std::thread> threads_;
  std::atomic<std::size_t> realTimeWorkers_{0};
  // The SCHED_FIFO priority the workers were granted; a normal caller takes it for a loop.
  std::atomic<int> workerPriority_{0};
  // Workers that have settled their priority: isRealTime() holds once all have.
  std::atomic<std::size_t> settledWorkers_{0};
  std::atomic<bool> inUse_{false};
  std::atomic<bool> stopping_{false};
  // Odd while a caller sets a loop up; a worker takes part in the loop of an even value.
  std::atomic<std::uint32_t> generation_{0};
  // Workers inside a loop; a caller changes the loop only when none is.
  std::atomic<std::uint32_t> joined_{0};
  // The loop, written by its caller while no worker has joined.
  std::size_t count_ = 0;
  void* context_ = nullptr;
  Invoke invoke_ = nullptr;
  queue_cpu_time::detail::Account* account_ = nullptr;  // the caller's queue, when counted
  alignas(64) std::atomic<std::size_t> next_{0};
};

}  // namespace vorlantic
