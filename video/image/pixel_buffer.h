#pragma once

// The pictures of the image pipeline: BGRA 8-bit, alpha premultiplied, rows top-down
// and 64-byte aligned. A buffer is reference counted and shared without copies; it can
// be written only while one holder has it and never after it has been published.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace vorlantic {

// The colour tags of a picture, as FFmpeg's AVCOL_* code points (ITU-T H.273).
struct PixelColorTags {
  int primaries = 1;  // AVCOL_PRI_BT709
  int transfer = 1;   // AVCOL_TRC_BT709
  int matrix = 1;     // AVCOL_SPC_BT709

  bool operator==(const PixelColorTags&) const = default;

  static constexpr PixelColorTags bt709() { return {}; }
  // A decoded still: BT.709 primaries with the sRGB curve (AVCOL_TRC_IEC61966_2_1).
  static constexpr PixelColorTags sRGB() { return {1, 13, 1}; }
};

namespace detail {
struct PixelBufferStorage;
struct PixelBufferPoolCore;
}  // namespace detail

class PixelBuffer {
 public:
  static constexpr std::size_t rowAlignment = 64;

  PixelBuffer() noexcept = default;
  PixelBuffer(const PixelBuffer& other) noexcept;
  PixelBuffer(PixelBuffer&& other) noexcept : storage_(other.storage_) { other.storage_ = nullptr; }
  PixelBuffer& operator=(const PixelBuffer& other) noexcept;
  PixelBuffer& operator=(PixelBuffer&& other) noexcept;
  ~PixelBuffer();

  // A buffer of its own, outside any pool, cleared to transparent. Nothing for a size
  // below 1, one above 4 GiB, or memory that cannot be had.
  static std::optional<PixelBuffer> make(std::int64_t width, std::int64_t height,
                                         PixelColorTags tags = PixelColorTags::bt709());

  explicit operator bool() const noexcept { return storage_ != nullptr; }

  int width() const noexcept;
  int height() const noexcept;
  std::size_t bytesPerRow() const noexcept;
  const std::uint8_t* data() const noexcept;
  const std::uint8_t* row(int index) const noexcept { return data() + bytesPerRow() * index; }

  // Writable only while this is the one holder and the buffer has not been published.
  bool isWritable() const noexcept;
  // Null unless writable.
  std::uint8_t* mutableData() noexcept;
  std::uint8_t* mutableRow(int index) noexcept {
    return mutableData() + bytesPerRow() * static_cast<std::size_t>(index);
  }
  // From now on the pixels never change: what reaches another thread is published.
  void publish() noexcept;
  bool isPublished() const noexcept;

  PixelColorTags colorTags() const noexcept;
  void setColorTags(PixelColorTags tags) noexcept;
  // A producer's promise that every alpha is 255; lets the renderer skip what it covers.
  bool isOpaque() const noexcept;
  void setOpaque(bool opaque) noexcept;

  // The picture as it was before noise reduction, carried beside this one for recording;
  // not part of the pixels, so no copy of them carries it. Any thread: the slot is
  // exchanged atomically. Taking it leaves the slot empty; empty when there is none.
  void setPictureBeforeNoiseReduction(const PixelBuffer& clean) noexcept;
  PixelBuffer takePictureBeforeNoiseReduction() noexcept;
  bool hasPictureBeforeNoiseReduction() const noexcept;

  // Identity: two handles are equal when they hold the same buffer.
  bool operator==(const PixelBuffer& other) const noexcept { return storage_ == other.storage_; }
  const void* identity() const noexcept { return storage_; }
  bool isUniquelyHeld() const noexcept;

 private:
  friend class PixelBufferPool;
  explicit PixelBuffer(detail::PixelBufferStorage* storage) noexcept : storage_(storage) {}
  void release() noexcept;

  detail::PixelBufferStorage* storage_ = nullptr;
};

// Buffers of one size, at most `capacity` alive at once. A buffer goes back to its pool
// on its last release and keeps the pool's store alive until then, so buffers may
// outlive the pool object. Once the pool has made as many as are alive at once, taking
// and returning buffers allocates nothing.
class PixelBufferPool {
 public:
  // Throws std::invalid_argument for a size below 1 or above 4 GiB, or a capacity below 1.
  PixelBufferPool(std::int64_t width, std::int64_t height, std::size_t capacity,
                  PixelColorTags tags = PixelColorTags::bt709());
  ~PixelBufferPool();
  PixelBufferPool(const PixelBufferPool&) = delete;
  PixelBufferPool& operator=(const PixelBufferPool&) = delete;

  int width() const noexcept;
  int height() const noexcept;
  std::size_t capacity() const noexcept;
  // Buffers alive now (handed out and not yet back).
  std::size_t outstanding() const noexcept;

  // A writable buffer carrying the pool's tags, opaque flag cleared; nothing once
  // `capacity` buffers are alive. Its pixels are whatever it last held.
  std::optional<PixelBuffer> makePixelBuffer() noexcept;

 private:
  detail::PixelBufferPoolCore* core_;
};

// The bytes of one row of `width` pixels, rounded up to the row alignment; nothing when
// it does not fit.
std::optional<std::size_t> alignedBytesPerRow(std::int64_t width) noexcept;

}  // namespace vorlantic
