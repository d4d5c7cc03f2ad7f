#include "sources/capture/camera_frame_copier.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <limits>

#include "sources/media/media_picture_conversion.h"
#include "sources/media/yuv_to_bgra.h"

namespace vorlantic {

struct CameraFrameCopier::Kernel {
  YUVToBGRAConverter converter;
  YUVToBGRACoefficients coefficients =
      YUVToBGRACoefficients::fromInverseTable(sws_getCoefficients(SWS_CS_ITU709), false);
};

struct CameraFrameCopier::Decoder {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::unique_ptr<MediaPictureConverter> converter;

  Decoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec) return;
    context = avcodec_alloc_context3(codec);
    if (!context) return;
    context->thread_count = 1;  // one picture in, one out: no frame delay
    if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
  }
  ~Decoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
  bool isReady() const { return context && packet && frame; }
};

CameraFrameCopier::CameraFrameCopier() : kernel_(std::make_unique<Kernel>()) {}
CameraFrameCopier::~CameraFrameCopier() = default;

std::optional<std::size_t> CameraFrameCopier::neededBytes(const CameraFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
  const auto width = static_cast<std::size_t>(frame.width);
  const auto height = static_cast<std::size_t>(frame.height);
  const auto stride = static_cast<std::size_t>(std::max<std::ptrdiff_t>(frame.bytesPerRow, 0));
  switch (frame.pixelFormat) {
    case CameraPixelFormat::nv12:
      // The chroma rows follow the luma at stride × height, half as many.
      if (stride < width || frame.height % 2 != 0) return std::nullopt;
      return stride * height + stride * (height / 2);
    case CameraPixelFormat::yuyv:
      if (stride < 2 * width) return std::nullopt;
      return stride * height;
    case CameraPixelFormat::mjpeg:
      return 1;
  }
  return std::nullopt;
}

std::optional<PixelBuffer> CameraFrameCopier::copy(const CameraFrame& frame) {
  lastRefusal_ = Refusal::none;
  const auto needed = neededBytes(frame);
  if (!needed || frame.data == nullptr || frame.size < *needed) {
    lastRefusal_ = Refusal::shortBuffer;
    return std::nullopt;
  }
  const Format format{frame.width, frame.height, frame.pixelFormat};
  if (!format_ || *format_ != format) {
    format_ = format;
    pool_.reset();
    // MJPEG pictures come from the decoder's converter, which keeps a pool of its own.
    if (frame.pixelFormat != CameraPixelFormat::mjpeg) try {
        pool_ = std::make_unique<PixelBufferPool>(frame.width, frame.height, poolCapacity);
        ++poolsMade_;
      } catch (const std::exception&) {
      }
  }
  if (frame.pixelFormat == CameraPixelFormat::mjpeg) return decode(frame);
  return convertRaw(frame);
}

std::optional<PixelBuffer> CameraFrameCopier::convertRaw(const CameraFrame& frame) {
  std::optional<PixelBuffer> picture = pool_ ? pool_->makePixelBuffer() : std::nullopt;
  if (!picture) {
    lastRefusal_ = Refusal::noBuffer;
    return std::nullopt;
  }
  YUVPlanesView view;
  view.y = frame.data;
  view.yBytesPerRow = frame.bytesPerRow;
  view.width = frame.width;
  view.height = frame.height;
  if (frame.pixelFormat == CameraPixelFormat::nv12) {
    view.cb = frame.data + frame.bytesPerRow * frame.height;
    view.cr = view.cb + 1;
    view.chromaBytesPerRow = frame.bytesPerRow;
    view.chromaStep = 2;
    view.layout = YUVChromaLayout::subsampled420;
  } else {
    view.layout = YUVChromaLayout::subsampled422;
    view.packing = YUVPacking::yuyv;
  }
  if (!kernel_->converter.convert(view, kernel_->coefficients, picture->mutableData(),
                                  static_cast<std::ptrdiff_t>(picture->bytesPerRow()))) {
    lastRefusal_ = Refusal::shortBuffer;
    return std::nullopt;
  }
  picture->setOpaque(true);
  return picture;
}

std::optional<PixelBuffer> CameraFrameCopier::decode(const CameraFrame& frame) {
  if (!decoder_) decoder_ = std::make_unique<Decoder>();
  Decoder& decoder = *decoder_;
  if (!decoder.isReady() ||
      frame.size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    lastRefusal_ = Refusal::undecodable;
    return std::nullopt;
  }
  // The packet borrows the device's bytes for the one synchronous decode.
  decoder.packet->data = const_cast<std::uint8_t*>(frame.data);
  decoder.packet->size = static_cast<int>(frame.size);
  const int sent = avcodec_send_packet(decoder.context, decoder.packet);
  decoder.packet->data = nullptr;
  decoder.packet->size = 0;
  if (sent < 0 || avcodec_receive_frame(decoder.context, decoder.frame) < 0) {
    lastRefusal_ = Refusal::undecodable;
    return std::nullopt;
  }
  struct Unref {
    AVFrame* frame;
    ~Unref() { av_frame_unref(frame); }
  } unref{decoder.frame};
  if (decoder.frame->width != frame.width || decoder.frame->height != frame.height) {
    lastRefusal_ = Refusal::wrongDecodedSize;
    return std::nullopt;
  }
  if (!decoder.converter || decoder.converter->width() != frame.width ||
      decoder.converter->height() != frame.height)
    decoder.converter = std::make_unique<MediaPictureConverter>(
        MediaPictureOrientation{}, frame.width, frame.height, poolCapacity);
  std::optional<PixelBuffer> picture = decoder.converter->convert(decoder.frame);
  if (!picture) lastRefusal_ = Refusal::undecodable;
  return picture;
}

}  // namespace vorlantic
