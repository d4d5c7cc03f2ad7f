#include "sources/image/image_first_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sources/media/media_file_reader.h"
#include "sources/media/media_picture_conversion.h"
#include "video/image/image_scaler.h"

namespace vorlantic {

namespace {

constexpr std::uintmax_t maximumFileBytes = std::uintmax_t{512} << 20;

AVCodecID codecByMagic(const std::string& bytes) {
  const auto starts = [&](std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() && bytes.compare(at, magic.size(), magic) == 0;
  };
  if (starts("\xFF\xD8\xFF")) return AV_CODEC_ID_MJPEG;
  if (starts("\x89PNG\r\n\x1A\n")) return AV_CODEC_ID_PNG;
  if (starts("GIF87a") || starts("GIF89a")) return AV_CODEC_ID_GIF;
  if (starts("RIFF") && starts("WEBP", 8)) return AV_CODEC_ID_WEBP;
  if (starts("BM")) return AV_CODEC_ID_BMP;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
    return AV_CODEC_ID_TIFF;
  return AV_CODEC_ID_NONE;
}

// The size in a JPEG's frame header, before decoding.
std::optional<std::pair<int, int>> jpegSize(const std::string& bytes) {
  std::size_t at = 2;
  while (at + 9 < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[at]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<std::uint8_t>(bytes[at + 1]);
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const std::size_t length =
        (static_cast<std::uint8_t>(bytes[at + 2]) << 8) | static_cast<std::uint8_t>(bytes[at + 3]);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      const int height = (static_cast<std::uint8_t>(bytes[at + 5]) << 8) |
                         static_cast<std::uint8_t>(bytes[at + 6]);
      const int width = (static_cast<std::uint8_t>(bytes[at + 7]) << 8) |
                        static_cast<std::uint8_t>(bytes[at + 8]);
      return std::pair{width, height};
    }
    at += 2 + length;
  }
  return std::nullopt;
}

struct ImageDecoderHandles {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  ~ImageDecoderHandles() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
};

}  // namespace

std::optional<PixelBuffer> decodeFirstImage(const std::filesystem::path& file, int longestSide) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size == 0 || size > maximumFileBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  const AVCodecID id = codecByMagic(bytes);
  if (id == AV_CODEC_ID_NONE) return std::nullopt;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return std::nullopt;
  ImageDecoderHandles decoder;
  decoder.context = avcodec_alloc_context3(codec);
  decoder.packet = av_packet_alloc();
  decoder.frame = av_frame_alloc();
  if (!decoder.context || !decoder.packet || !decoder.frame) return std::nullopt;
  decoder.context->max_pixels = MediaFileReader::maximumPixels;
  if (id == AV_CODEC_ID_MJPEG && longestSide > 0) {
    // The smallest reduced decode that still reaches the asked side; our scaler does the rest.
    if (const auto dimensions = jpegSize(bytes)) {
      const int longest = std::max(dimensions->first, dimensions->second);
      int lowres = 0;
      while (lowres < codec->max_lowres &&
             ((longest + (2 << lowres) - 1) >> (lowres + 1)) >= longestSide)
        ++lowres;
      decoder.context->lowres = lowres;
    }
  }
  if (avcodec_open2(decoder.context, codec, nullptr) < 0) return std::nullopt;
  std::vector<std::uint8_t> data(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(data.data(), bytes.data(), bytes.size());
  bytes.clear();
  bytes.shrink_to_fit();
  decoder.packet->data = data.data();
  decoder.packet->size = static_cast<int>(data.size() - AV_INPUT_BUFFER_PADDING_SIZE);
  if (avcodec_send_packet(decoder.context, decoder.packet) < 0) return std::nullopt;
  avcodec_send_packet(decoder.context, nullptr);
  if (avcodec_receive_frame(decoder.context, decoder.frame) < 0) return std::nullopt;

  const AVFrameSideData* matrix =
      av_frame_get_side_data(decoder.frame, AV_FRAME_DATA_DISPLAYMATRIX);
  MediaPictureConverter converter(
      MediaPictureOrientation::fromDisplayMatrix(
          matrix ? reinterpret_cast<const std::int32_t*>(matrix->data) : nullptr),
      decoder.frame->width, decoder.frame->height, 1);
  std::optional<PixelBuffer> upright = converter.convert(decoder.frame);
  if (!upright) return std::nullopt;
  const int w = upright->width();
  const int h = upright->height();
  if (longestSide <= 0 || std::max(w, h) <= longestSide) return upright;
  const double scale = static_cast<double>(longestSide) / std::max(w, h);
  const int outWidth = std::max(1, static_cast<int>(std::lround(w * scale)));
  const int outHeight = std::max(1, static_cast<int>(std::lround(h * scale)));
  std::optional<PixelBuffer> fitted = PixelBuffer::make(outWidth, outHeight);
  if (!fitted) return std::nullopt;
  ImageScaler scaler;
  if (!scaler.scale(*upright, *fitted, VideoPresentationMode::stretch)) return std::nullopt;
  fitted->setOpaque(upright->isOpaque());
  return fitted;
}

}  // namespace vorlantic
