#pragma once

// A camera's picture out of the device's buffer into a pooled BGRA buffer of ours:
// NV12 and packed 4:2:2 through our Y'CbCr kernel (BT.709, video range), MJPEG decoded by
// FFmpeg first. A buffer shorter than its format needs is refused before a byte of it is
// read, as is an MJPEG frame FFmpeg refuses or one that decodes to another size.
// The pool is kept until the picture's size or layout changes; steady capture allocates
// nothing once the pool holds what is alive at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "sources/capture/camera_device_catalog.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

class CameraFrameCopier {
 public:
  enum class Refusal { none, shortBuffer, undecodable, wrongDecodedSize, noBuffer };

  struct Format {
    int width = 0;
    int height = 0;
    CameraPixelFormat pixelFormat = CameraPixelFormat::nv12;
    bool operator==(const Format&) const = default;
  };

  // Pictures that may be alive at once: a delay line of four seconds at 60 per second,
  // and what the renderers hold.
  static constexpr std::size_t poolCapacity = 300;

  CameraFrameCopier();
  ~CameraFrameCopier();
  CameraFrameCopier(const CameraFrameCopier&) = delete;
  CameraFrameCopier& operator=(const CameraFrameCopier&) = delete;

  std::optional<PixelBuffer> copy(const CameraFrame& frame);
  // Why the last copy gave nothing.
  Refusal lastRefusal() const { return lastRefusal_; }
  const std::optional<Format>& format() const { return format_; }
  // Pools made so far, for tests of the pool's reuse.
  std::uint64_t poolsMade() const { return poolsMade_; }

  // The bytes a frame of that layout needs, or none when the row length cannot hold a row.
  static std::optional<std::size_t> neededBytes(const CameraFrame& frame);

 private:
  struct Decoder;
  std::optional<PixelBuffer> convertRaw(const CameraFrame& frame);
  std::optional<PixelBuffer> decode(const CameraFrame& frame);

  std::optional<Format> format_;
  std::unique_ptr<PixelBufferPool> pool_;
  std::unique_ptr<Decoder> decoder_;
  Refusal lastRefusal_ = Refusal::none;
  std::uint64_t poolsMade_ = 0;
  struct Kernel;
  std::unique_ptr<Kernel> kernel_;
};

}  // namespace vorlantic
