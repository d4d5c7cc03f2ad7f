#pragma once

// The one cache of graded input pictures that several renderers draw at once: a picture
// with blur or sharpening is graded once per published frame and setting, and every
// renderer asking for the same frame with the same setting reuses it. The program
// compositor never waits for another renderer's work; the others wait for a render of
// the same picture under way rather than make it again.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "model/picture/input_color_adjustment.h"
#include "platform/uuid.h"
#include "video/hub/live_video_frame.h"
#include "video/image/image.h"

namespace vorlantic {

class ColorLookStore;

class SharedInputPictures {
 public:
  enum class Asker { production, interface };

  static constexpr std::size_t entriesPerInput = 3;
  static constexpr std::size_t buffersInUse = 8;
  static constexpr std::uint64_t sweepInterval = 1'000'000'000;
  static constexpr std::uint64_t idleLimit = 2'000'000'000;

  using Clock = std::function<std::uint64_t()>;

  // Without a context nothing is shared. The clock defaults to the host clock, the look
  // store to the shared one. `willRender` runs before each render (a seam for tests).
  explicit SharedInputPictures(bool hasContext = true, Clock now = {},
                               ColorLookStore* looks = nullptr,
                               std::function<void()> willRender = {});
  ~SharedInputPictures();
  SharedInputPictures(const SharedInputPictures&) = delete;
  SharedInputPictures& operator=(const SharedInputPictures&) = delete;

  static SharedInputPictures& shared();

  // The graded picture, or none: grade it yourself. Any thread.
  std::optional<Image> picture(const Image& image, const LiveVideoFrameIdentity& frame,
                               const InputColorAdjustment& adjustment, Asker asker);

  // Renders made so far, and inputs held now (for tests and benchmarks).
  std::uint64_t renders() const;
  std::size_t inputCount() const;

  struct Input;

 private:
  std::shared_ptr<Input> input(const Uuid& id, std::uint64_t now);

  const bool hasContext_;
  const Clock now_;
  ColorLookStore* const looks_;
  const std::function<void()> willRender_;
  mutable std::mutex lock_;
  std::map<Uuid, std::shared_ptr<Input>> inputs_;
  std::uint64_t lastSweep_ = 0;
  std::atomic<std::uint64_t> renders_{0};
};

}  // namespace vorlantic
