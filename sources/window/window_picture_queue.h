#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "video/image/pixel_buffer.h"

namespace vorlantic {

// Grabs on their way from the capture's thread to the session's sample queue. At most
// `depth` wait; a grab past that pushes out the oldest waiting one, whose buffer goes back
// to its pool, so a consumer that falls behind sees the newest pictures and the capture
// never waits for it.
class WindowPictureQueue {
 public:
  static constexpr std::size_t depth = 5;

  struct Grab {
    PixelBuffer picture;
    std::int64_t hostTimeNanoseconds = 0;
  };

  // True when nothing was waiting: the caller then schedules one drain, which takes every
  // grab there is by then.
  bool push(PixelBuffer picture, std::int64_t hostTimeNanoseconds) {
    std::lock_guard guard(lock_);
    const bool wasEmpty = count_ == 0;
    if (count_ == depth) {
      ring_[head_] = Grab{};
      head_ = (head_ + 1) % depth;
      --count_;
      ++dropped_;
    }
    ring_[(head_ + count_) % depth] = Grab{std::move(picture), hostTimeNanoseconds};
    ++count_;
    return wasEmpty;
  }

  // The oldest waiting grab.
  std::optional<Grab> pop() {
    std::lock_guard guard(lock_);
    if (count_ == 0) return std::nullopt;
    Grab grab = std::exchange(ring_[head_], Grab{});
    head_ = (head_ + 1) % depth;
    --count_;
    return grab;
  }

  // Lets every waiting buffer go.
  void clear() {
    std::lock_guard guard(lock_);
    for (Grab& grab : ring_) grab = Grab{};
    head_ = 0;
    count_ = 0;
  }

  std::uint64_t dropped() const {
    std::lock_guard guard(lock_);
    return dropped_;
  }

 private:
  mutable std::mutex lock_;
  std::array<Grab, depth> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace vorlantic
