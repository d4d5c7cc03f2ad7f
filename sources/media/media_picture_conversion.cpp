#include "sources/media/media_picture_conversion.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sources/media/yuv_to_bgra.h"
#include "video/image/image_scaler.h"

namespace vorlantic {

MediaPictureOrientation MediaPictureOrientation::fromDisplayMatrix(const std::int32_t* matrix) {
  if (matrix == nullptr) return {};
  std::int32_t copy[9];
  std::memcpy(copy, matrix, sizeof(copy));
  MediaPictureOrientation orientation;
  const double determinant =
      static_cast<double>(copy[0]) * copy[4] - static_cast<double>(copy[1]) * copy[3];
  if (determinant < 0) {
    orientation.mirrored = true;
    av_display_matrix_flip(copy, 1, 0);
  }
  const double angle = av_display_rotation_get(copy);  // counter-clockwise
  if (!std::isfinite(angle)) return orientation;
  const long quarters = std::lround(-angle / 90.0);
  orientation.clockwiseQuarterTurns = static_cast<int>(((quarters % 4) + 4) % 4);
  return orientation;
}

namespace {

int usableMatrix(int matrix, int height) {
  switch (matrix) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return matrix;
    default:
      return height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  }
}

// The JPEG-range formats as their plain counterparts, which swscale takes with an
// explicit full range.
AVPixelFormat plainFormat(AVPixelFormat format, bool& full) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      full = true;
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      full = true;
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      full = true;
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      full = true;
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      full = true;
      return AV_PIX_FMT_YUV411P;
    default:
      return format;
  }
}

// Full range when tagged so or in a JPEG-range format.
bool isFullRange(const AVFrame* frame) {
  bool full = frame->color_range == AVCOL_RANGE_JPEG;
  plainFormat(static_cast<AVPixelFormat>(frame->format), full);
  return full;
}

// The planes of the 8-bit formats our own kernel converts; none for the rest, which
// swscale takes.
std::optional<YUVPlanesView> ownPlanes(const AVFrame* frame) {
  YUVPlanesView view;
  switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_NV12:
      view.layout = YUVChromaLayout::subsampled420;
      break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
      view.layout = YUVChromaLayout::subsampled422;
      break;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
      view.layout = YUVChromaLayout::full444;
      break;
    default:
      return std::nullopt;
  }
  if (!YUVToBGRAConverter::handles(view.layout, frame->width, frame->height)) return std::nullopt;
  view.width = frame->width;
  view.height = frame->height;
  view.y = frame->data[0];
  view.yBytesPerRow = frame->linesize[0];
  view.cb = frame->data[1];
  view.chromaBytesPerRow = frame->linesize[1];
  if (frame->format == AV_PIX_FMT_NV12) {
    view.cr = frame->data[1] + 1;
    view.chromaStep = 2;
  } else {
    view.cr = frame->data[2];
    if (frame->linesize[2] != frame->linesize[1]) return std::nullopt;
  }
  if (view.y == nullptr || view.cb == nullptr || view.cr == nullptr) return std::nullopt;
  return view;
}

void premultiply(PixelBuffer& buffer) {
  bool opaque = true;
  for (int y = 0; y < buffer.height(); ++y) {
    std::uint8_t* p = buffer.mutableRow(y);
    for (int x = 0; x < buffer.width(); ++x, p += 4) {
      const unsigned a = p[3];
      if (a == 255) continue;
      opaque = false;
      p[0] = static_cast<std::uint8_t>((p[0] * a + 127) / 255);
      p[1] = static_cast<std::uint8_t>((p[1] * a + 127) / 255);
      p[2] = static_cast<std::uint8_t>((p[2] * a + 127) / 255);
    }
  }
  buffer.setOpaque(opaque);
}

}  // namespace

bool rotatePixelBufferHalfTurn(const PixelBuffer& source, PixelBuffer& destination) {
  if (source.width() != destination.width() || source.height() != destination.height() ||
      !destination.isWritable())
    return false;
  const int w = source.width();
  const int h = source.height();
  for (int y = 0; y < h; ++y) {
    const auto* from = reinterpret_cast<const std::uint32_t*>(source.row(h - 1 - y));
    auto* to = reinterpret_cast<std::uint32_t*>(destination.mutableRow(y));
    for (int x = 0; x < w; ++x) to[x] = from[w - 1 - x];
  }
  destination.setOpaque(source.isOpaque());
  return true;
}

void mirrorPixelBufferInPlace(PixelBuffer& buffer) {
  for (int y = 0; y < buffer.height(); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(buffer.mutableRow(y));
    if (row == nullptr) return;
    std::reverse(row, row + buffer.width());
  }
}

MediaPictureConverter::MediaPictureConverter(MediaPictureOrientation orientation, int width,
                                             int height, std::size_t poolCapacity)
    : orientation_(orientation),
      decodedWidth_(width),
      decodedHeight_(height),
      capacity_(std::max<std::size_t>(poolCapacity, 1)),
      yuvConverter_(std::make_unique<YUVToBGRAConverter>()) {}

MediaPictureConverter::~MediaPictureConverter() {
  if (scaler_) sws_freeContext(scaler_);
}

int MediaPictureConverter::width() const {
  return orientation_.swapsSides() ? decodedHeight_ : decodedWidth_;
}
int MediaPictureConverter::height() const {
  return orientation_.swapsSides() ? decodedWidth_ : decodedHeight_;
}

std::optional<PixelBuffer> MediaPictureConverter::take(std::unique_ptr<PixelBufferPool>& pool,
                                                       int width, int height) {
  if (!pool || pool->width() != width || pool->height() != height) {
    try {
      pool = std::make_unique<PixelBufferPool>(width, height, capacity_);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (std::optional<PixelBuffer> buffer = pool->makePixelBuffer()) return buffer;
  // Every pooled buffer is still held downstream: a picture of its own rather than none.
  return PixelBuffer::make(width, height);
}

bool MediaPictureConverter::prepare(const AVFrame* frame) {
  bool full = frame->color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat format = plainFormat(static_cast<AVPixelFormat>(frame->format), full);
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (!descriptor) return false;
  SwsContext* context = sws_getCachedContext(
      scaler_, frame->width, frame->height, format, frame->width, frame->height, AV_PIX_FMT_BGRA,
      SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  if (!context) return false;
  const bool fresh = context != scaler_;
  scaler_ = context;
  const int matrix = usableMatrix(frame->colorspace, frame->height);
  const int range = full ? 1 : 0;
  if ((descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0 &&
      (fresh || matrix != lastMatrix_ || range != lastRange_ || lastFormat_ != format)) {
    sws_setColorspaceDetails(scaler_, sws_getCoefficients(matrix), range,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  }
  lastMatrix_ = matrix;
  lastRange_ = range;
  lastFormat_ = format;
  return true;
}

std::optional<PixelBuffer> MediaPictureConverter::convert(const AVFrame* frame) {
  if (frame == nullptr || frame->width <= 0 || frame->height <= 0) return std::nullopt;
  const std::optional<YUVPlanesView> planes = ownPlanes(frame);
  if (!planes && !prepare(frame)) return std::nullopt;
  if (frame->width != decodedWidth_ || frame->height != decodedHeight_) {
    decodedWidth_ = frame->width;
    decodedHeight_ = frame->height;
    upright_.reset();
    turned_.reset();
  }
  const AVPixFmtDescriptor* descriptor =
      av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  const bool hasAlpha = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;

  // Straight into the delivered buffer when nothing turns; else through one of our own.
  std::optional<PixelBuffer> delivered;
  PixelBuffer* target = nullptr;
  if (orientation_.isIdentity()) {
    delivered = take(pool_, frame->width, frame->height);
    if (!delivered) return std::nullopt;
    target = &*delivered;
  } else {
    if (!upright_ || !upright_->isWritable())
      upright_ = PixelBuffer::make(frame->width, frame->height);
    if (!upright_) return std::nullopt;
    target = &*upright_;
  }
  std::uint8_t* destination[4] = {target->mutableData(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(target->bytesPerRow()), 0, 0, 0};
  if (destination[0] == nullptr) return std::nullopt;
  if (planes) {
    const YUVToBGRACoefficients coefficients = YUVToBGRACoefficients::fromInverseTable(
        sws_getCoefficients(usableMatrix(frame->colorspace, frame->height)), isFullRange(frame));
    if (!yuvConverter_->convert(*planes, coefficients, destination[0], target->bytesPerRow()))
      return std::nullopt;
  } else if (sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, destination,
                       strides) <= 0) {
    return std::nullopt;
  }
  if (hasAlpha) {
    premultiply(*target);
  } else {
    target->setOpaque(true);
  }
  if (delivered) return delivered;

  PixelBuffer& upright = *upright_;
  if (orientation_.mirrored) mirrorPixelBufferInPlace(upright);
  const int turns = orientation_.clockwiseQuarterTurns;
  if (turns == 0) {
    std::optional<PixelBuffer> out = take(pool_, upright.width(), upright.height());
    if (!out) return std::nullopt;
    for (int y = 0; y < upright.height(); ++y)
      std::memcpy(out->mutableRow(y), upright.row(y),
                  static_cast<std::size_t>(upright.width()) * 4);
    out->setOpaque(upright.isOpaque());
    return out;
  }
  if (turns == 2) {
    std::optional<PixelBuffer> out = take(pool_, upright.width(), upright.height());
    if (!out || !rotatePixelBufferHalfTurn(upright, *out)) return std::nullopt;
    return out;
  }
  const PixelBuffer* source = &upright;
  if (turns == 3) {
    // Three quarters: half a turn, then one quarter.
    if (!turned_ || !turned_->isWritable())
      turned_ = PixelBuffer::make(upright.width(), upright.height());
    if (!turned_ || !rotatePixelBufferHalfTurn(upright, *turned_)) return std::nullopt;
    source = &*turned_;
  }
  std::optional<PixelBuffer> out = take(pool_, source->height(), source->width());
  if (!out || !ImageScaler::rotateClockwise(*source, *out)) return std::nullopt;
  out->setOpaque(source->isOpaque());
  return out;
}

}  // namespace vorlantic
