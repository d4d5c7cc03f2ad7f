#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace vorlantic {

// One piece of lane work as a fixed record: the callable lives inside the record, so
// queuing, running and retiring it never allocates. What the callable holds (processors
// and blocks by shared_ptr) is released only where the record is destroyed, which for a
// lane is off the lane (see LiveAudioSourceLanes).
class LiveAudioLaneJob {
 public:
  static constexpr std::size_t storageSize = 256;

  LiveAudioLaneJob() noexcept = default;

  template <class Work>
  static LiveAudioLaneJob make(Work&& work) {
    using Stored = std::decay_t<Work>;
    static_assert(sizeof(Stored) <= storageSize, "lane work holds too much");
    static_assert(alignof(Stored) <= alignof(std::max_align_t), "lane work is over-aligned");
    static_assert(std::is_nothrow_move_constructible_v<Stored>, "lane work must move freely");
    LiveAudioLaneJob job;
    ::new (static_cast<void*>(job.storage_)) Stored(std::forward<Work>(work));
    job.operations_ = &operationsFor<Stored>;
    return job;
  }

  LiveAudioLaneJob(LiveAudioLaneJob&& other) noexcept { takeFrom(other); }
  LiveAudioLaneJob& operator=(LiveAudioLaneJob&& other) noexcept {
    if (this != &other) {
      clear();
      takeFrom(other);
    }
    return *this;
  }
  LiveAudioLaneJob(const LiveAudioLaneJob&) = delete;
  LiveAudioLaneJob& operator=(const LiveAudioLaneJob&) = delete;
  ~LiveAudioLaneJob() { clear(); }

  explicit operator bool() const noexcept { return operations_ != nullptr; }

  // Runs the work; an exception it lets out is dropped so that the lane goes on.
  void run() noexcept {
    if (operations_ != nullptr) operations_->run(storage_);
  }
  // Destroys the work and what it holds.
  void clear() noexcept {
    if (operations_ != nullptr) operations_->destroy(storage_);
    operations_ = nullptr;
  }

 private:
  struct Operations {
    void (*run)(void*) noexcept;
    void (*move)(void* to, void* from) noexcept;
    void (*destroy)(void*) noexcept;
  };

  template <class Stored>
  static constexpr Operations operationsFor = {
      [](void* work) noexcept {
        try {
          (*static_cast<Stored*>(work))();
        } catch (...) {
        }
      },
      [](void* to, void* from) noexcept {
        ::new (to) Stored(std::move(*static_cast<Stored*>(from)));
        static_cast<Stored*>(from)->~Stored();
      },
      [](void* work) noexcept { static_cast<Stored*>(work)->~Stored(); },
  };

  void takeFrom(LiveAudioLaneJob& other) noexcept {
    operations_ = other.operations_;
    if (operations_ != nullptr) operations_->move(storage_, other.storage_);
    other.operations_ = nullptr;
  }

  const Operations* operations_ = nullptr;
  alignas(std::max_align_t) std::byte storage_[storageSize];
};

}  // namespace vorlantic
