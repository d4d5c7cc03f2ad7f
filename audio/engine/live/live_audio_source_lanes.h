#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/live/live_audio_lane_job.h"
#include "platform/spsc_index_fifo.h"
#include "platform/task_queue.h"
#include "platform/uuid.h"

namespace vorlantic {

// A fixed ring of lane jobs between one producer and one consumer: moving records in
// and out is all it does, so neither side allocates, locks or waits.
class LiveAudioLaneJobRing {
 public:
  // The capacity is rounded up to a power of two.
  explicit LiveAudioLaneJobRing(std::size_t capacity);

  std::size_t capacity() const noexcept { return slots_.size(); }
  // False when full; the job is left with the caller.
  bool push(LiveAudioLaneJob& job) noexcept;
  bool pop(LiveAudioLaneJob& job) noexcept;
  bool isEmpty() const noexcept;

 private:
  std::vector<LiveAudioLaneJob> slots_;
  SpscIndexFifo fifo_;
};

// One serial lane: a real-time thread (SCHED_FIFO as real-time queues ask for it, else
// normal priority) that runs its jobs one at a time in the order they were queued. Each
// lane has one producer. After its last job a lane spins for a few tens of microseconds
// before it sleeps, so that the next job, usually close behind, starts at once. A finished job is
// not destroyed on the lane: it goes to the lane's retired ring, which the releasing thread drains,
// so that the last reference to a processor or a block is never dropped on the lane.
class LiveAudioLane {
 public:
  // Room for the worker's ingress bound (640 blocks in flight) plus resets and barriers.
  static constexpr std::size_t jobCapacity = 1024;
  // Finished jobs waiting for the releasing thread: a few seconds of blocks.
  static constexpr std::size_t retiredCapacity = 8192;

  explicit LiveAudioLane(std::string label);
  // Runs what is queued, then ends the thread.
  ~LiveAudioLane();
  LiveAudioLane(const LiveAudioLane&) = delete;
  LiveAudioLane& operator=(const LiveAudioLane&) = delete;

  const std::string& label() const noexcept { return label_; }
  // The producer's side: false when the lane's ring is full (the job is left with the
  // caller, who drops it off the lane).
  bool async(LiveAudioLaneJob& job) noexcept;
  bool async(LiveAudioLaneJob&& job) noexcept { return async(job); }
  // The releasing side: destroys the finished jobs; returns how many.
  std::size_t drainRetired() noexcept;

  bool isRealTime() const noexcept { return realTime_.load(std::memory_order_acquire); }
  // Asleep with nothing queued: everything queued so far has run. Meaningful on the
  // producer's thread.
  bool isIdle() const noexcept;
  bool isCurrent() const noexcept { return std::this_thread::get_id() == threadID_.load(); }
  // Jobs destroyed on the lane because the retired ring was full.
  std::uint64_t laneReleaseCount() const noexcept { return laneReleases_.load(); }

 private:
  void work() noexcept;

  std::string label_;
  LiveAudioLaneJobRing jobs_;
  LiveAudioLaneJobRing retired_;
  std::atomic<std::uint32_t> wakeWord_{0};
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> realTime_{false};
  std::atomic<std::thread::id> threadID_{};
  std::atomic<std::uint64_t> laneReleases_{0};
  std::thread thread_;
};

// A piece of work that runTogether runs and waits for: a function and its context, both
// the caller's.
struct LiveAudioLaneTask {
  void (*function)(void*) noexcept = nullptr;
  void* context = nullptr;

  template <class Work>
  static LiveAudioLaneTask of(Work& work) noexcept {
    return {[](void* context) noexcept { (*static_cast<Work*>(context))(); }, &work};
  }
  void operator()() const noexcept {
    if (function != nullptr) function(context);
  }
};

// The pool of real-time lanes of the live audio worker: source lanes, each source pinned
// to one so that its blocks run in order on one thread, and two mix lanes for the bus
// effects of the render pass. Each lane asks for real-time priority itself.
class LiveAudioSourceLanes {
 public:
  static constexpr const char* sourceLaneLabel = "fi.quolbaxen.Vorlantic.audio.lane.";
  static constexpr const char* mixLaneLabel = "fi.quolbaxen.Vorlantic.audio.mix-lane.";
  static constexpr std::size_t mixLaneCount = 2;

  // Source lanes for this machine: one fewer than the processors the process may use
  // (Linux tells no performance cores apart), 2 on a two-processor machine, at least 1.
  static std::int64_t defaultLaneCount();
  static std::int64_t defaultLaneCount(std::int64_t processorCount);

  // At least one source lane. With a release queue, finished jobs are released there
  // every 20 ms; without one, the owner calls drainReleases.
  explicit LiveAudioSourceLanes(std::int64_t laneCount, TaskQueue* releaseQueue = nullptr);
  ~LiveAudioSourceLanes();
  LiveAudioSourceLanes(const LiveAudioSourceLanes&) = delete;
  LiveAudioSourceLanes& operator=(const LiveAudioSourceLanes&) = delete;

  std::size_t laneCount() const noexcept { return lanes_.size(); }
  LiveAudioLane& sourceLane(std::size_t index) noexcept { return *lanes_[index]; }
  LiveAudioLane& mixLane(std::size_t index) noexcept { return *busLanes_[index]; }

  // The pins live in a table sized here, which never grows: pinning allocates nothing
  // and takes no lock. Pins are read and changed by one thread only, the worker's.
  static constexpr std::size_t maximumPinCount = 1024;

  // The source's lane, pinning an unpinned source to the next lane in turn. With the
  // table full, a source that has no pin goes by its hash, unpinned.
  std::size_t laneIndex(const Uuid& sourceID) noexcept;
  LiveAudioLane& lane(const Uuid& sourceID) noexcept { return *lanes_[laneIndex(sourceID)]; }
  void removePin(const Uuid& sourceID) noexcept;
  void clearPins() noexcept;
  std::optional<std::size_t> pinnedLane(const Uuid& sourceID) const noexcept;
  std::size_t pinCount() const noexcept { return pinCount_; }

  // Queues work on the source's lane. False
  // when the lane is full: the work is dropped here, on the caller's thread.
  template <class Work>
  bool async(const Uuid& sourceID, Work&& work) {
    const std::size_t index = laneIndex(sourceID);
    LiveAudioLaneJob job =
        LiveAudioLaneJob::make([work = std::forward<Work>(work)]() mutable { work(); });
    return lanes_[index]->async(job);
  }

  // Runs the tasks in parallel and returns when all are done: the first on the caller,
  // task k on mix lane (k − 1) mod 2. Tasks must not call runTogether themselves.
  void runTogether(std::span<const LiveAudioLaneTask> tasks) noexcept;
  // A barrier across every source and mix lane: true when each had run what was queued
  // before it within the timeout (real time), false otherwise (the barriers stay queued
  // and finish later, touching only their own shared counter).
  bool quiesceAndWait(std::chrono::nanoseconds timeout);

  // Destroys the finished jobs of every lane; returns how many.
  std::size_t drainReleases() noexcept;

 private:
  // The slot of the source's pin, or of the first free slot on its probe (open addressing,
  // twice the pins' room so that probes stay short); nothing when it is neither.
  std::optional<std::size_t> pinSlot(const Uuid& sourceID) const noexcept;

  struct Pin {
    Uuid sourceID;
    std::size_t lane = 0;
    bool isUsed = false;
  };
  std::vector<std::unique_ptr<LiveAudioLane>> lanes_;
  std::vector<std::unique_ptr<LiveAudioLane>> busLanes_;
  std::vector<Pin> pins_;
  std::size_t pinCount_ = 0;
  std::int64_t nextLaneIndex_ = 0;
  RepeatingTimer releaseTimer_;
};

}  // namespace vorlantic
