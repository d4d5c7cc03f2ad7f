#include "sources/image/image_first_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "sources/media/media_file_reader.h"
#include "sources/media/media_picture_conversion.h"
#include "video/image/image_scaler.h"

namespace vorlantic {

namespace image_first_picture {

constexpr std::uintmax_t maximumFileBytes = std::uintmax_t{512} << 20;

std::uint8_t byteAt(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

std::uint32_t readBig(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | byteAt(bytes, at + i);
  return value;
}

std::uint32_t readLittle(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count; i-- > 0;) value = (value << 8) | byteAt(bytes, at + i);
  return value;
}

// A TIFF structure (a TIFF file, or the EXIF block of a JPEG) read with its byte order.
struct TiffReader {
  std::string_view bytes;
  bool little = true;

  std::optional<std::uint32_t> value(std::size_t at, int count) const {
    if (at + count > bytes.size()) return std::nullopt;
    return little ? readLittle(bytes, at, count) : readBig(bytes, at, count);
  }
  // The first value of a SHORT or LONG entry of the first directory.
  std::optional<std::uint32_t> firstDirectoryValue(std::uint16_t wanted) const {
    if (bytes.size() < 8) return std::nullopt;
    const auto directory = value(4, 4);
    if (!directory) return std::nullopt;
    const auto count = value(*directory, 2);
    if (!count) return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i) {
      const std::size_t entry = *directory + 2 + std::size_t{12} * i;
      const auto tag = value(entry, 2);
      const auto type = value(entry + 2, 2);
      if (!tag || !type) return std::nullopt;
      if (*tag != wanted) continue;
      if (*type == 3) return value(entry + 8, 2);
      if (*type == 4) return value(entry + 8, 4);
      return std::nullopt;
    }
    return std::nullopt;
  }
  static std::optional<TiffReader> open(std::string_view bytes) {
    if (bytes.size() < 8) return std::nullopt;
    if (bytes.compare(0, 4, std::string_view("II*\0", 4)) == 0) return TiffReader{bytes, true};
    if (bytes.compare(0, 4, std::string_view("MM\0*", 4)) == 0) return TiffReader{bytes, false};
    return std::nullopt;
  }
};

struct JpegFacts {
  int width = 0;
  int height = 0;
  int orientation = 1;
};

// The size in a JPEG's frame header and the EXIF orientation before it, without decoding.
std::optional<JpegFacts> jpegFacts(std::string_view bytes) {
  JpegFacts facts;
  std::size_t at = 2;
  while (at + 9 < bytes.size()) {
    if (byteAt(bytes, at) != 0xFF) return std::nullopt;
    const std::uint8_t marker = byteAt(bytes, at + 1);
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const std::size_t length = readBig(bytes, at + 2, 2);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      facts.height = static_cast<int>(readBig(bytes, at + 5, 2));
      facts.width = static_cast<int>(readBig(bytes, at + 7, 2));
      return facts;
    }
    if (marker == 0xE1 && length > 8 && at + 2 + length <= bytes.size() &&
        bytes.compare(at + 4, 6, std::string_view("Exif\0\0", 6)) == 0) {
      if (const auto tiff = TiffReader::open(bytes.substr(at + 10, length - 8)))
        if (const auto orientation = tiff->firstDirectoryValue(0x0112))
          facts.orientation = static_cast<int>(*orientation);
    }
    at += 2 + length;
  }
  return std::nullopt;
}

AVCodecID codecOf(ImageFileFormat format) {
  switch (format) {
    case ImageFileFormat::jpeg:
      return AV_CODEC_ID_MJPEG;
    case ImageFileFormat::png:
      return AV_CODEC_ID_PNG;
    case ImageFileFormat::gif:
      return AV_CODEC_ID_GIF;
    case ImageFileFormat::webp:
      return AV_CODEC_ID_WEBP;
    case ImageFileFormat::bmp:
      return AV_CODEC_ID_BMP;
    case ImageFileFormat::tiff:
      return AV_CODEC_ID_TIFF;
  }
  return AV_CODEC_ID_NONE;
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

// The first frame of an animated WebP, which FFmpeg does not decode, composed by libwebp.
std::optional<PixelBuffer> firstWebPAnimationFrame(const ImageFileBytes& bytes) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return std::nullopt;
  options.color_mode = MODE_bgrA;
  options.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) return std::nullopt;
  std::optional<PixelBuffer> picture;
  WebPAnimInfo info;
  std::uint8_t* pixels = nullptr;
  int timestamp = 0;
  if (WebPAnimDecoderGetInfo(decoder, &info) &&
      WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) {
    picture = PixelBuffer::make(info.canvas_width, info.canvas_height, PixelColorTags::sRGB());
    if (picture) {
      const std::size_t rowBytes = std::size_t{info.canvas_width} * 4;
      for (std::uint32_t y = 0; y < info.canvas_height; ++y)
        std::memcpy(picture->mutableRow(static_cast<int>(y)), pixels + rowBytes * y, rowBytes);
    }
  }
  WebPAnimDecoderDelete(decoder);
  return picture;
}

}  // namespace image_first_picture

using namespace image_first_picture;

std::optional<ImageFileFormat> imageFileFormat(std::string_view bytes) {
  const auto starts = [&](std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() && bytes.compare(at, magic.size(), magic) == 0;
  };
  if (starts("\xFF\xD8\xFF")) return ImageFileFormat::jpeg;
  if (starts("\x89PNG\r\n\x1A\n")) return ImageFileFormat::png;
  if (starts("GIF87a") || starts("GIF89a")) return ImageFileFormat::gif;
  if (starts("RIFF") && starts("WEBP", 8)) return ImageFileFormat::webp;
  if (starts("BM")) return ImageFileFormat::bmp;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
    return ImageFileFormat::tiff;
  return std::nullopt;
}

bool hasDecodableImageHeader(const char* file) {
  // O_NONBLOCK: a FIFO named like a picture never holds the caller.
  const int descriptor = ::open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return false;
  std::array<char, 64> first{};
  const ssize_t got = ::read(descriptor, first.data(), first.size());
  ::close(descriptor);
  if (got <= 0) return false;
  const std::string_view bytes(first.data(), static_cast<std::size_t>(got));
  const std::optional<ImageFileFormat> format = imageFileFormat(bytes);
  if (!format) return false;
  // A JPEG's or TIFF's size may lie far into the file; the others state it up front,
  // where a size above the bound shows the file as unusable at once.
  if (*format == ImageFileFormat::jpeg || *format == ImageFileFormat::tiff) return true;
  return readImageFileHeader(bytes).has_value();
}

std::optional<ImageFileBytes> ImageFileBytes::read(const std::filesystem::path& file) {
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    // A damaged file is an empty result, not lines on standard error.
    if (av_log_get_level() > AV_LOG_FATAL) av_log_set_level(AV_LOG_FATAL);
  });
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size == 0 || size > maximumFileBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  ImageFileBytes bytes;
  bytes.size = static_cast<std::size_t>(size);
  bytes.storage.assign(bytes.size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  if (!in.read(reinterpret_cast<char*>(bytes.storage.data()), static_cast<std::streamsize>(size)))
    return std::nullopt;
  return bytes;
}

std::optional<ImageFileHeader> readImageFileHeader(std::string_view bytes) {
  const std::optional<ImageFileFormat> format = imageFileFormat(bytes);
  if (!format) return std::nullopt;
  ImageFileHeader header;
  header.format = *format;
  std::int64_t width = 0;
  std::int64_t height = 0;
  switch (*format) {
    case ImageFileFormat::jpeg:
      if (const auto facts = jpegFacts(bytes)) {
        width = facts->width;
        height = facts->height;
        header.swapsSides = facts->orientation >= 5 && facts->orientation <= 8;
      }
      break;
    case ImageFileFormat::png:
      if (bytes.size() >= 24 && bytes.compare(12, 4, "IHDR") == 0) {
        width = readBig(bytes, 16, 4);
        height = readBig(bytes, 20, 4);
      }
      break;
    case ImageFileFormat::gif:
      if (bytes.size() >= 10) {
        width = readLittle(bytes, 6, 2);
        height = readLittle(bytes, 8, 2);
      }
      break;
    case ImageFileFormat::webp: {
      WebPBitstreamFeatures features;
      if (WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                          &features) == VP8_STATUS_OK) {
        width = features.width;
        height = features.height;
        header.isAnimatedWebP = features.has_animation != 0;
      }
      break;
    }
    case ImageFileFormat::bmp:
      if (bytes.size() >= 26) {
        if (readLittle(bytes, 14, 4) == 12) {
          width = readLittle(bytes, 18, 2);
          height = readLittle(bytes, 20, 2);
        } else {
          width = static_cast<std::int32_t>(readLittle(bytes, 18, 4));
          height = std::abs(
              static_cast<std::int64_t>(static_cast<std::int32_t>(readLittle(bytes, 22, 4))));
        }
      }
      break;
    case ImageFileFormat::tiff:
      if (const auto tiff = TiffReader::open(bytes)) {
        width = tiff->firstDirectoryValue(256).value_or(0);
        height = tiff->firstDirectoryValue(257).value_or(0);
      }
      break;
  }
  if (width < 1 || height < 1 || width > maximumImageSide || height > maximumImageSide)
    return std::nullopt;
  header.storedWidth = static_cast<int>(width);
  header.storedHeight = static_cast<int>(height);
  return header;
}

std::optional<PixelBuffer> fittedWithin(const PixelBuffer& picture, int longestSide) {
  if (longestSide <= 0 || std::max(picture.width(), picture.height()) <= longestSide)
    return picture;
  return fittedTo(picture, longestSide);
}

std::optional<PixelBuffer> fittedTo(const PixelBuffer& picture, int longestSide) {
  const int w = picture.width();
  const int h = picture.height();
  if (longestSide <= 0 || std::max(w, h) == longestSide) return picture;
  const double scale = static_cast<double>(longestSide) / std::max(w, h);
  const int outWidth = std::max(1, static_cast<int>(std::lround(w * scale)));
  const int outHeight = std::max(1, static_cast<int>(std::lround(h * scale)));
  std::optional<PixelBuffer> fitted = PixelBuffer::make(outWidth, outHeight, picture.colorTags());
  if (!fitted) return std::nullopt;
  ImageScaler scaler;
  if (!scaler.scale(picture, *fitted, VideoPresentationMode::stretch)) return std::nullopt;
  fitted->setOpaque(picture.isOpaque());
  return fitted;
}

std::optional<PixelBuffer> decodeFirstImage(const ImageFileBytes& bytes,
                                            const ImageFileHeader& header, int longestSide) {
  if (header.isAnimatedWebP) {
    std::optional<PixelBuffer> first = firstWebPAnimationFrame(bytes);
    if (!first) return std::nullopt;
    return fittedWithin(*first, longestSide);
  }
  const AVCodec* codec = avcodec_find_decoder(codecOf(header.format));
  if (!codec) return std::nullopt;
  ImageDecoderHandles decoder;
  decoder.context = avcodec_alloc_context3(codec);
  decoder.packet = av_packet_alloc();
  decoder.frame = av_frame_alloc();
  if (!decoder.context || !decoder.packet || !decoder.frame) return std::nullopt;
  decoder.context->max_pixels = MediaFileReader::maximumPixels;
  const int storedLongest = std::max(header.storedWidth, header.storedHeight);
  if (header.format == ImageFileFormat::jpeg && longestSide > 0) {
    // Reduced decodes halve the sides, so the one reaching the asked side may be nearly
    // twice as large: the smallest that reaches three quarters of it is decoded, and our
    // scaler makes up the rest. A 24-megapixel slide for 1080p then decodes at half size.
    int lowres = 0;
    while (lowres < codec->max_lowres &&
           ((storedLongest + (2 << lowres) - 1) >> (lowres + 1)) * 4 >= longestSide * 3)
      ++lowres;
    decoder.context->lowres = lowres;
  }
  if (avcodec_open2(decoder.context, codec, nullptr) < 0) return std::nullopt;
  decoder.packet->data = const_cast<std::uint8_t*>(bytes.data());
  decoder.packet->size = static_cast<int>(bytes.size);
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
  // The decoder's planes go before the scaler's output is made.
  av_frame_free(&decoder.frame);
  avcodec_free_context(&decoder.context);
  if (!upright) return std::nullopt;
  // The asked side, never larger than the picture itself.
  if (longestSide <= 0 || longestSide >= storedLongest) return upright;
  return fittedTo(*upright, longestSide);
}

std::optional<PixelBuffer> decodeFirstImage(const std::filesystem::path& file, int longestSide) {
  const std::optional<ImageFileBytes> bytes = ImageFileBytes::read(file);
  if (!bytes) return std::nullopt;
  const std::optional<ImageFileHeader> header = readImageFileHeader(bytes->view());
  if (!header) return std::nullopt;
  return decodeFirstImage(*bytes, *header, longestSide);
}

}  // namespace vorlantic
