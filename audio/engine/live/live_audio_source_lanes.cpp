#include "audio/engine/live/live_audio_source_lanes.h"

#include "audio/engine/live/flush_to_zero.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/real_time_priority.h"

namespace vorlantic {

namespace {

// Waits while word holds expected, until woken or, with a deadline, until CLOCK_MONOTONIC
// reaches it. Spurious returns are the caller's to handle.
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
               const timespec* deadline = nullptr) noexcept {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected,
          deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void futexWakeAll(std::atomic<std::uint32_t>& word) noexcept {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
}

timespec monotonicDeadline(std::chrono::nanoseconds timeout) noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t total =
      static_cast<std::int64_t>(now.tv_nsec) + std::max<std::int64_t>(0, timeout.count());
  timespec deadline{};
  deadline.tv_sec = now.tv_sec + static_cast<time_t>(total / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(total % 1'000'000'000);
  return deadline;
}

std::int64_t monotonicNanoseconds() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// How long a caller waiting for lanes spins before it sleeps: waking a sleeping thread
// costs more than the short pieces of work it waits for.
constexpr std::int64_t spinNanoseconds = 30'000;
// How long an idle lane spins before it sleeps. The worker queues a source's blocks in
// batches, and one runTogether per quantum, so work rarely follows within microseconds of
// the last: a longer spin only takes the processors the other lanes need.
constexpr std::int64_t laneSpinNanoseconds = 5'000;

void spinPause() noexcept {
#if defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

bool hasPassed(const timespec& deadline) noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > deadline.tv_sec ||
         (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// A count that reaches zero once, waited on with the futex.
struct LaneCountdown {
  explicit LaneCountdown(std::uint32_t count) : remaining(count) {}
  void arrive() noexcept {
    if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) futexWakeAll(remaining);
  }
  // True when the count reached zero before the deadline (none: no limit).
  bool wait(const timespec* deadline) noexcept {
    const std::int64_t spinEnd = monotonicNanoseconds() + spinNanoseconds;
    while (remaining.load(std::memory_order_acquire) != 0 && monotonicNanoseconds() < spinEnd)
      spinPause();
    for (;;) {
      const std::uint32_t value = remaining.load(std::memory_order_acquire);
      if (value == 0) return true;
      if (deadline != nullptr && hasPassed(*deadline)) return false;
      futexWait(remaining, value, deadline);
    }
  }
  std::atomic<std::uint32_t> remaining;
};

std::string threadNameFor(const std::string& label) {
  constexpr std::string_view prefix = "fi.quolbaxen.Vorlantic.";
  std::string name = label.starts_with(prefix) ? label.substr(prefix.size()) : label;
  // The kernel keeps 15 characters; the lane number is what tells lanes apart.
  if (name.size() > 15) name = name.substr(name.size() - 15);
  return name;
}

std::size_t roundedCapacity(std::size_t capacity) {
  std::size_t size = 1;
  while (size < capacity) size *= 2;
  return size;
}

}  // namespace

LiveAudioLaneJobRing::LiveAudioLaneJobRing(std::size_t capacity)
    : slots_(roundedCapacity(std::max<std::size_t>(capacity, 1))), fifo_(slots_.size()) {}

bool LiveAudioLaneJobRing::push(LiveAudioLaneJob& job) noexcept {
  std::uint64_t position = 0;
  if (!fifo_.beginPush(position)) return false;
  slots_[fifo_.slot(position)] = std::move(job);
  fifo_.endPush(position);
  return true;
}

bool LiveAudioLaneJobRing::pop(LiveAudioLaneJob& job) noexcept {
  std::uint64_t position = 0;
  if (!fifo_.beginPop(position)) return false;
  job = std::move(slots_[fifo_.slot(position)]);
  fifo_.endPop(position);
  return true;
}

bool LiveAudioLaneJobRing::isEmpty() const noexcept { return fifo_.isEmpty(); }

LiveAudioLane::LiveAudioLane(std::string label)
    : label_(std::move(label)), jobs_(jobCapacity), retired_(retiredCapacity) {
  std::atomic<bool> started{false};
  thread_ = std::thread([this, &started] {
    pthread_setname_np(pthread_self(), threadNameFor(label_).c_str());
    threadID_.store(std::this_thread::get_id());
    realTime_.store(requestRealTimePriority(), std::memory_order_release);
    started.store(true, std::memory_order_release);
    started.notify_one();
    work();
  });
  started.wait(false, std::memory_order_acquire);
}

LiveAudioLane::~LiveAudioLane() {
  stopping_.store(true, std::memory_order_seq_cst);
  wakeWord_.fetch_add(1, std::memory_order_seq_cst);
  futexWakeAll(wakeWord_);
  thread_.join();
  drainRetired();
}

bool LiveAudioLane::async(LiveAudioLaneJob& job) noexcept {
  if (!jobs_.push(job)) return false;
  // Pairs with the lane's fence between announcing its sleep and looking at the ring.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // The first job after the lane fell asleep wakes it; the jobs queued behind it before
  // it is up cost no further system call.
  if (sleeping_.load(std::memory_order_relaxed) &&
      sleeping_.exchange(false, std::memory_order_acq_rel)) {
    wakeWord_.fetch_add(1, std::memory_order_release);
    futexWakeAll(wakeWord_);
  }
  return true;
}

std::size_t LiveAudioLane::drainRetired() noexcept {
  std::size_t count = 0;
  LiveAudioLaneJob job;
  while (retired_.pop(job)) {
    job.clear();
    ++count;
  }
  return count;
}

bool LiveAudioLane::isIdle() const noexcept {
  return sleeping_.load(std::memory_order_acquire) && jobs_.isEmpty();
}

void LiveAudioLane::work() noexcept {
  enableFlushToZero();
  LiveAudioLaneJob job;
  std::int64_t spinEnd = 0;
  for (;;) {
    if (jobs_.pop(job)) {
      job.run();
      // The job keeps what it holds until the releasing thread drains it.
      if (!retired_.push(job)) {
        job.clear();
        laneReleases_.fetch_add(1, std::memory_order_relaxed);
      }
      spinEnd = 0;
      continue;
    }
    if (stopping_.load(std::memory_order_acquire)) return;
    if (spinEnd == 0) spinEnd = monotonicNanoseconds() + laneSpinNanoseconds;
    if (monotonicNanoseconds() < spinEnd) {
      spinPause();
      continue;
    }
    const std::uint32_t word = wakeWord_.load(std::memory_order_acquire);
    // Published with release, so that whoever sees the lane idle sees its finished work.
    sleeping_.store(true, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (jobs_.isEmpty() && !stopping_.load(std::memory_order_acquire)) futexWait(wakeWord_, word);
    sleeping_.store(false, std::memory_order_relaxed);
    spinEnd = 0;
  }
}

std::int64_t LiveAudioSourceLanes::defaultLaneCount(std::int64_t processorCount) {
  if (processorCount < 2) return 1;
  if (processorCount == 2) return 2;
  return processorCount - 1;
}

std::int64_t LiveAudioSourceLanes::defaultLaneCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::int64_t processors = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
  if (processors <= 0) processors = static_cast<std::int64_t>(std::thread::hardware_concurrency());
  return defaultLaneCount(processors);
}

LiveAudioSourceLanes::LiveAudioSourceLanes(std::int64_t laneCount, TaskQueue* releaseQueue)
    : pins_(2 * maximumPinCount) {
  const std::int64_t count = std::max<std::int64_t>(1, laneCount);
  for (std::int64_t i = 0; i < count; ++i)
    lanes_.push_back(std::make_unique<LiveAudioLane>(sourceLaneLabel + std::to_string(i)));
  for (std::size_t i = 0; i < mixLaneCount; ++i)
    busLanes_.push_back(std::make_unique<LiveAudioLane>(mixLaneLabel + std::to_string(i)));
  if (releaseQueue != nullptr) {
    releaseTimer_ = releaseQueue->every(std::chrono::milliseconds(20),
                                        std::chrono::milliseconds(10), [this] { drainReleases(); });
  }
}

LiveAudioSourceLanes::~LiveAudioSourceLanes() {
  releaseTimer_.cancel();
  lanes_.clear();
  busLanes_.clear();
}

std::optional<std::size_t> LiveAudioSourceLanes::pinSlot(const Uuid& sourceID) const noexcept {
  const std::size_t mask = pins_.size() - 1;
  std::size_t slot = std::hash<Uuid>{}(sourceID)&mask;
  // Removal shifts later entries back, so a probe ends at the first free slot.
  for (std::size_t probed = 0; probed < pins_.size(); ++probed, slot = (slot + 1) & mask) {
    if (!pins_[slot].isUsed || pins_[slot].sourceID == sourceID) return slot;
  }
  return std::nullopt;
}

// Runs in real time (the worker).
std::size_t LiveAudioSourceLanes::laneIndex(const Uuid& sourceID) noexcept {
  const std::optional<std::size_t> slot = pinSlot(sourceID);
  if (slot && pins_[*slot].isUsed) return pins_[*slot].lane;
  if (!slot || pinCount_ >= maximumPinCount) return std::hash<Uuid>{}(sourceID) % lanes_.size();
  const auto index =
      static_cast<std::size_t>(nextLaneIndex_ % static_cast<std::int64_t>(lanes_.size()));
  ++nextLaneIndex_;
  pins_[*slot] = Pin{sourceID, index, true};
  ++pinCount_;
  return index;
}

// Runs in real time (the worker).
void LiveAudioSourceLanes::removePin(const Uuid& sourceID) noexcept {
  const std::optional<std::size_t> found = pinSlot(sourceID);
  if (!found || !pins_[*found].isUsed) return;
  const std::size_t mask = pins_.size() - 1;
  std::size_t hole = *found;
  pins_[hole].isUsed = false;
  --pinCount_;
  // Backward-shift deletion: an entry after the hole whose home is not between the hole
  // and it moves into the hole, so that no probe crosses a free slot.
  for (std::size_t next = (hole + 1) & mask; pins_[next].isUsed; next = (next + 1) & mask) {
    const std::size_t home = std::hash<Uuid>{}(pins_[next].sourceID) & mask;
    const bool between =
        hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (between) continue;
    pins_[hole] = pins_[next];
    pins_[next].isUsed = false;
    hole = next;
  }
}

void LiveAudioSourceLanes::clearPins() noexcept {
  for (Pin& pin : pins_) pin.isUsed = false;
  pinCount_ = 0;
  nextLaneIndex_ = 0;
}

std::optional<std::size_t> LiveAudioSourceLanes::pinnedLane(const Uuid& sourceID) const noexcept {
  const std::optional<std::size_t> slot = pinSlot(sourceID);
  if (!slot || !pins_[*slot].isUsed) return std::nullopt;
  return pins_[*slot].lane;
}

void LiveAudioSourceLanes::runTogether(std::span<const LiveAudioLaneTask> tasks) noexcept {
  if (tasks.empty()) return;
  if (tasks.size() == 1) {
    tasks[0]();
    return;
  }
  LaneCountdown latch(static_cast<std::uint32_t>(tasks.size() - 1));
  for (std::size_t k = 1; k < tasks.size(); ++k) {
    const LiveAudioLaneTask task = tasks[k];
    LiveAudioLaneJob job = LiveAudioLaneJob::make([task, latch = &latch]() noexcept {
      task();
      latch->arrive();
    });
    if (!busLanes_[(k - 1) % mixLaneCount]->async(job)) {
      // A full mix lane cannot happen while runTogether is its only user; stay correct.
      task();
      latch.arrive();
    }
  }
  tasks[0]();
  latch.wait(nullptr);
}

bool LiveAudioSourceLanes::quiesceAndWait(std::chrono::nanoseconds timeout) {
  const timespec deadline = monotonicDeadline(timeout);
  const std::size_t queueCount = lanes_.size() + busLanes_.size();
  // Shared with the barriers, so one that runs after a time-out touches live memory.
  const auto countdown = std::make_shared<LaneCountdown>(static_cast<std::uint32_t>(queueCount));
  bool allQueued = true;
  const auto barrier = [&](LiveAudioLane& lane) {
    // A sleeping lane with nothing queued has run everything queued before: it needs no
    // barrier (the caller is the lanes' only producer, so nothing can arrive meanwhile).
    if (lane.isIdle()) {
      countdown->arrive();
      return;
    }
    LiveAudioLaneJob job = LiveAudioLaneJob::make([countdown]() noexcept { countdown->arrive(); });
    if (!lane.async(job)) {
      allQueued = false;
      countdown->arrive();
    }
  };
  for (const auto& lane : lanes_) barrier(*lane);
  for (const auto& lane : busLanes_) barrier(*lane);
  if (!allQueued) return false;
  return countdown->wait(&deadline);
}

std::size_t LiveAudioSourceLanes::drainReleases() noexcept {
  std::size_t count = 0;
  for (const auto& lane : lanes_) count += lane->drainRetired();
  for (const auto& lane : busLanes_) count += lane->drainRetired();
  return count;
}

}  // namespace vorlantic
