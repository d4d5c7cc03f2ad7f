#pragma once

// Animated pictures (GIF, animated PNG, animated WebP): each frame's delay and the
// file's loop count read from the file itself, a playhead that steps through the frames
// and counts loops, and the frames drawn for the show's canvas into BT.709 buffers,
// all kept when they fit a byte budget. Frames are composed through disposal and
// blending, so an earlier frame than the last one drawn is reached by decoding again
// from the start.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "sources/image/image_file_reader.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

class ImageScaler;
class ProgramPixelBufferPool;

// One frame's stored timing, as its format states it: the delay in seconds, absent when
// the frame states none.
struct AnimatedImageFrameProperties {
  std::optional<double> delay;

  bool operator==(const AnimatedImageFrameProperties&) const = default;
};

// The file's stored loop entry: absent without one; 0 for ever.
struct AnimatedImageFileProperties {
  std::optional<std::int64_t> loop;

  bool operator==(const AnimatedImageFileProperties&) const = default;
};

struct AnimatedImageTiming {
  std::vector<double> delays;    // seconds, one per frame
  std::optional<int> loopCount;  // none: for ever

  bool operator==(const AnimatedImageTiming&) const = default;

  // None for a file of fewer than 2 frames or one we do not read.
  static std::optional<AnimatedImageTiming> read(std::string_view fileBytes);
  static double delay(const AnimatedImageFrameProperties& frame);
  // The stored loop entry: 0 for ever, absent once.
  static std::optional<int> readLoopCount(const AnimatedImageFileProperties& file);
};

struct AnimatedImagePlayhead {
  AnimatedImageTiming timing;
  int frame = 0;
  int completedLoops = 0;

  bool operator==(const AnimatedImagePlayhead&) const = default;

  // True when there is a next frame to show.
  bool advance();
};

namespace detail {
class AnimatedFrameDecoder;
}

class AnimatedImageFrames {
 public:
  // The image session's budget: 256 MiB.
  static constexpr std::int64_t sessionBudgetBytes = 268435456;
  static constexpr std::int64_t poolCapacity = 8;

  // None when the file is not animated, unreadable, or declares a canvas above the bound.
  static std::unique_ptr<AnimatedImageFrames> make(const std::filesystem::path& file,
                                                   std::optional<ImageSize> canvas,
                                                   VideoPresentationMode presentationMode,
                                                   std::int64_t budgetBytes);
  ~AnimatedImageFrames();
  AnimatedImageFrames(const AnimatedImageFrames&) = delete;
  AnimatedImageFrames& operator=(const AnimatedImageFrames&) = delete;

  const AnimatedImageTiming& timing() const { return timing_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::optional<int> decodedLongestSide() const { return decodedLongestSide_; }
  bool keepsAll() const { return keepsAll_; }
  int frameCount() const { return static_cast<int>(timing_.delays.size()); }
  // Frames decoded since made (for measurement).
  std::int64_t decodedFrameCount() const { return decodedFrameCount_; }

  // The frame drawn at width × height; none when it cannot be decoded or no buffer is
  // free. Kept frames come back as the same buffer.
  std::optional<PixelBuffer> frame(int index);

  // A new BT.709 buffer outside any pool.
  static std::optional<PixelBuffer> makeBuffer(int width, int height);

 private:
  AnimatedImageFrames() = default;
  std::optional<PixelBuffer> decode(int index);

  AnimatedImageTiming timing_;
  int width_ = 1;
  int height_ = 1;
  std::unique_ptr<detail::AnimatedFrameDecoder> source_;
  std::optional<int> decodedLongestSide_;
  std::vector<std::optional<PixelBuffer>> kept_;
  bool keepsAll_ = false;
  std::unique_ptr<ProgramPixelBufferPool> pool_;
  std::unique_ptr<ImageScaler> scaler_;
  std::int64_t decodedFrameCount_ = 0;
};

}  // namespace vorlantic
