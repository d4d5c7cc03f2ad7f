#pragma once

// Decoded frames into pooled BGRA buffers (8-bit 4:2:0, NV12, 4:2:2 and 4:4:4 through our
// own kernel, the rest through swscale): the stream's colour matrix and range (BT.709
// from 720 lines up and BT.601 below when untagged; limited range unless full or JPEG),
// straight alpha premultiplied once, the display matrix applied in quarter turns and a
// mirror.

#include <cstdint>
#include <memory>
#include <optional>

#include "video/image/pixel_buffer.h"

struct AVFrame;
struct SwsContext;

namespace vorlantic {

struct MediaPictureOrientation {
  int clockwiseQuarterTurns = 0;  // 0…3
  bool mirrored = false;          // flipped left to right before the turn

  bool operator==(const MediaPictureOrientation&) const = default;
  bool isIdentity() const { return clockwiseQuarterTurns == 0 && !mirrored; }
  bool swapsSides() const { return clockwiseQuarterTurns % 2 == 1; }

  // From a 3 × 3 display matrix (FFmpeg's layout); none gives the identity. Angles are
  // rounded to quarter turns.
  static MediaPictureOrientation fromDisplayMatrix(const std::int32_t* matrix);
};

class ImageScaler;
class YUVToBGRAConverter;

class MediaPictureConverter {
 public:
  // The decoded size; the output is the oriented size.
  MediaPictureConverter(MediaPictureOrientation orientation, int width, int height,
                        std::size_t poolCapacity);
  ~MediaPictureConverter();
  MediaPictureConverter(const MediaPictureConverter&) = delete;
  MediaPictureConverter& operator=(const MediaPictureConverter&) = delete;

  int width() const;
  int height() const;
  MediaPictureOrientation orientation() const { return orientation_; }

  // A new buffer from the pool (one of its own when the pool has none left); none for a
  // frame that cannot be converted.
  std::optional<PixelBuffer> convert(const AVFrame* frame);

 private:
  bool prepare(const AVFrame* frame);
  std::optional<PixelBuffer> take(std::unique_ptr<PixelBufferPool>& pool, int width, int height);

  MediaPictureOrientation orientation_;
  int decodedWidth_;
  int decodedHeight_;
  std::size_t capacity_;
  std::unique_ptr<YUVToBGRAConverter> yuvConverter_;  // the common 8-bit formats
  SwsContext* scaler_ = nullptr;                      // every other format
  int lastFormat_ = -1;
  int lastMatrix_ = -1;
  int lastRange_ = -1;
  std::unique_ptr<PixelBufferPool> pool_;
  std::optional<PixelBuffer> upright_;
  std::optional<PixelBuffer> turned_;
};

// A buffer turned half a turn, or mirrored left to right, into another of its size.
bool rotatePixelBufferHalfTurn(const PixelBuffer& source, PixelBuffer& destination);
void mirrorPixelBufferInPlace(PixelBuffer& buffer);

}  // namespace vorlantic
