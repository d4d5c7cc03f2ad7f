#include "sources/image/animated_image_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sources/image/image_first_picture.h"
#include "sources/media/media_file_reader.h"
#include "sources/media/media_picture_conversion.h"
#include "video/image/image_scaler.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {

namespace detail {

// Composed frames of one file in order, each upright at the file's canvas size; valid
// until the next call.
struct AnimatedFrameView {
  const std::uint8_t* data = nullptr;
  std::size_t bytesPerRow = 0;
  int width = 0;
  int height = 0;
};

class AnimatedFrameDecoder {
 public:
  virtual ~AnimatedFrameDecoder() = default;
  // Steps to the next frame; none when it cannot be decoded (the step still counts).
  virtual std::optional<AnimatedFrameView> next() = 0;
  // Back before the first frame.
  virtual bool rewind() = 0;

  int lastIndex = -1;  // the frame `next` gave last
  std::optional<AnimatedFrameView> lastView;
};

}  // namespace detail

namespace animated_image_frames {

using detail::AnimatedFrameView;

std::uint32_t big(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

std::uint32_t little(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count; i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

struct ParsedAnimation {
  ImageFileFormat format = ImageFileFormat::gif;
  int canvasWidth = 0;
  int canvasHeight = 0;
  std::vector<AnimatedImageFrameProperties> frames;
  AnimatedImageFileProperties file;
  // GIF and APNG: the bytes FFmpeg's decoder takes for each frame, [begin, end).
  std::vector<std::pair<std::size_t, std::size_t>> packets;
  std::string extradata;  // APNG: the chunks before the first frame
};

bool withinBound(std::int64_t width, std::int64_t height) {
  return width >= 1 && height >= 1 && width <= maximumImageSide && height <= maximumImageSide;
}

// Graphic-control delays (hundredths) and the NETSCAPE2.0 loop count; a packet is the
// bytes from the end of the previous image through the end of this one (the first from
// the file's start, header included).
std::optional<ParsedAnimation> parseGif(std::string_view bytes) {
  if (bytes.size() < 13) return std::nullopt;
  ParsedAnimation parsed;
  parsed.format = ImageFileFormat::gif;
  parsed.canvasWidth = static_cast<int>(little(bytes, 6, 2));
  parsed.canvasHeight = static_cast<int>(little(bytes, 8, 2));
  if (!withinBound(parsed.canvasWidth, parsed.canvasHeight)) return std::nullopt;
  const std::uint8_t flags = static_cast<std::uint8_t>(bytes[10]);
  std::size_t at = 13;
  if (flags & 0x80) at += 3 * (std::size_t{1} << ((flags & 7) + 1));
  const auto skipSubBlocks = [&] {
    while (at < bytes.size()) {
      const std::size_t length = static_cast<std::uint8_t>(bytes[at++]);
      if (length == 0) return true;
      at += length;
    }
    return false;
  };
  std::optional<double> pendingDelay;
  std::size_t frameStart = 0;
  while (at < bytes.size()) {
    const std::uint8_t introducer = static_cast<std::uint8_t>(bytes[at]);
    if (introducer == 0x21) {
      if (at + 2 >= bytes.size()) break;
      const std::uint8_t label = static_cast<std::uint8_t>(bytes[at + 1]);
      at += 2;
      if (label == 0xF9 && at + 5 < bytes.size() && bytes[at] == 4) {
        pendingDelay = little(bytes, at + 2, 2) / 100.0;
      } else if (label == 0xFF && at + 16 < bytes.size() && bytes[at] == 11 &&
                 (bytes.compare(at + 1, 11, "NETSCAPE2.0") == 0 ||
                  bytes.compare(at + 1, 11, "ANIMEXTS1.0") == 0)) {
        const std::size_t sub = at + 12;
        if (static_cast<std::uint8_t>(bytes[sub]) >= 3 && bytes[sub + 1] == 1)
          parsed.file.loop = little(bytes, sub + 2, 2);
      }
      if (!skipSubBlocks()) break;
    } else if (introducer == 0x2C) {
      if (at + 10 >= bytes.size()) break;
      const std::uint8_t packed = static_cast<std::uint8_t>(bytes[at + 9]);
      at += 10;
      if (packed & 0x80) at += 3 * (std::size_t{1} << ((packed & 7) + 1));
      ++at;  // LZW minimum code size
      if (at >= bytes.size() || !skipSubBlocks() || at > bytes.size()) break;
      parsed.frames.push_back({pendingDelay});
      parsed.packets.emplace_back(frameStart, at);
      frameStart = at;
      pendingDelay.reset();
    } else {
      break;  // the trailer, or damage: the frames so far stand
    }
  }
  return parsed;
}

// acTL's play count and fcTL's delay fractions (a denominator of 0 means 100). A packet
// is one fcTL with the chunks after it up to the next fcTL or IEND; the chunks before
// the first fcTL (less a default image that is not part of the animation) go to the
// decoder as extradata.
std::optional<ParsedAnimation> parseApng(std::string_view bytes) {
  if (bytes.size() < 33 || bytes.compare(12, 4, "IHDR") != 0) return std::nullopt;
  ParsedAnimation parsed;
  parsed.format = ImageFileFormat::png;
  parsed.canvasWidth = static_cast<int>(std::min<std::uint32_t>(big(bytes, 16, 4), 1u << 30));
  parsed.canvasHeight = static_cast<int>(std::min<std::uint32_t>(big(bytes, 20, 4), 1u << 30));
  if (!withinBound(parsed.canvasWidth, parsed.canvasHeight)) return std::nullopt;
  bool hasAnimationControl = false;
  std::optional<std::size_t> packetStart;
  std::size_t at = 8;
  while (at + 12 <= bytes.size()) {
    const std::size_t length = big(bytes, at, 4);
    const std::string_view type = bytes.substr(at + 4, 4);
    const std::size_t end = at + 12 + length;
    if (length > bytes.size() || end > bytes.size()) break;
    if (type == "fcTL" || type == "IEND") {
      if (packetStart) parsed.packets.emplace_back(*packetStart, at);
      packetStart.reset();
      if (type == "IEND") break;
      if (length != 26) return std::nullopt;
      const std::uint32_t numerator = big(bytes, at + 8 + 20, 2);
      const std::uint32_t denominator = big(bytes, at + 8 + 22, 2);
      parsed.frames.push_back(
          {static_cast<double>(numerator) / (denominator == 0 ? 100 : denominator)});
      packetStart = at;
    } else if (!packetStart && parsed.frames.empty() && type != "IDAT") {
      if (type == "acTL" && length == 8) {
        hasAnimationControl = true;
        parsed.file.loop = big(bytes, at + 12, 4);
      }
      parsed.extradata.append(bytes.substr(at, end - at));
    }
    at = end;
  }
  if (packetStart) parsed.packets.emplace_back(*packetStart, bytes.size());
  if (!hasAnimationControl) return std::nullopt;
  return parsed;
}

// libwebp's demuxer: frame durations (milliseconds) and the loop count, nothing decoded.
std::optional<ParsedAnimation> parseWebP(std::string_view bytes) {
  const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  WebPDemuxer* demuxer = WebPDemux(&data);
  if (!demuxer) return std::nullopt;
  ParsedAnimation parsed;
  parsed.format = ImageFileFormat::webp;
  parsed.canvasWidth = static_cast<int>(WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_WIDTH));
  parsed.canvasHeight = static_cast<int>(WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_HEIGHT));
  const bool animated = (WebPDemuxGetI(demuxer, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
  if (animated) {
    parsed.file.loop = WebPDemuxGetI(demuxer, WEBP_FF_LOOP_COUNT);
    const std::uint32_t count = WebPDemuxGetI(demuxer, WEBP_FF_FRAME_COUNT);
    WebPIterator iterator;
    for (std::uint32_t i = 1; i <= count; ++i) {
      if (!WebPDemuxGetFrame(demuxer, static_cast<int>(i), &iterator)) break;
      parsed.frames.push_back({iterator.duration / 1000.0});
      WebPDemuxReleaseIterator(&iterator);
    }
  }
  WebPDemuxDelete(demuxer);
  if (!animated || !withinBound(parsed.canvasWidth, parsed.canvasHeight)) return std::nullopt;
  return parsed;
}

std::optional<ParsedAnimation> parseAnimation(std::string_view bytes) {
  const std::optional<ImageFileFormat> format = imageFileFormat(bytes);
  if (!format) return std::nullopt;
  switch (*format) {
    case ImageFileFormat::gif:
      return parseGif(bytes);
    case ImageFileFormat::png:
      return parseApng(bytes);
    case ImageFileFormat::webp:
      return parseWebP(bytes);
    default:
      return std::nullopt;
  }
}

AnimatedImageTiming timingOf(const ParsedAnimation& parsed) {
  AnimatedImageTiming timing;
  timing.delays.reserve(parsed.frames.size());
  for (const AnimatedImageFrameProperties& frame : parsed.frames)
    timing.delays.push_back(AnimatedImageTiming::delay(frame));
  timing.loopCount = AnimatedImageTiming::readLoopCount(parsed.file);
  return timing;
}

// GIF and APNG through FFmpeg's decoders, which compose each frame over the last.
class FFmpegFrameDecoder final : public detail::AnimatedFrameDecoder {
 public:
  FFmpegFrameDecoder(ImageFileBytes bytes, ParsedAnimation parsed)
      : bytes_(std::move(bytes)), parsed_(std::move(parsed)) {}
  ~FFmpegFrameDecoder() override { close(); }

  bool open() {
    close();
    const AVCodec* codec = avcodec_find_decoder(
        parsed_.format == ImageFileFormat::gif ? AV_CODEC_ID_GIF : AV_CODEC_ID_APNG);
    if (!codec) return false;
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!context_ || !packet_ || !frame_) return false;
    context_->max_pixels = MediaFileReader::maximumPixels;
    if (!parsed_.extradata.empty()) {
      const std::size_t size = parsed_.extradata.size();
      context_->extradata =
          static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!context_->extradata) return false;
      std::memcpy(context_->extradata, parsed_.extradata.data(), size);
      context_->extradata_size = static_cast<int>(size);
    }
    if (avcodec_open2(context_, codec, nullptr) < 0) return false;
    lastIndex = -1;
    lastView.reset();
    return true;
  }

  bool rewind() override { return open(); }

  std::optional<AnimatedFrameView> next() override {
    const int index = lastIndex + 1;
    if (!context_ || index >= static_cast<int>(parsed_.packets.size())) return std::nullopt;
    lastIndex = index;
    const auto [begin, end] = parsed_.packets[static_cast<std::size_t>(index)];
    scratch_.assign(end - begin + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(scratch_.data(), bytes_.data() + begin, end - begin);
    packet_->data = scratch_.data();
    packet_->size = static_cast<int>(end - begin);
    packet_->flags = index == 0 ? AV_PKT_FLAG_KEY : 0;
    if (avcodec_send_packet(context_, packet_) < 0) return std::nullopt;
    if (avcodec_receive_frame(context_, frame_) < 0) return std::nullopt;
    const AVFrameSideData* matrix = av_frame_get_side_data(frame_, AV_FRAME_DATA_DISPLAYMATRIX);
    const MediaPictureOrientation orientation = MediaPictureOrientation::fromDisplayMatrix(
        matrix ? reinterpret_cast<const std::int32_t*>(matrix->data) : nullptr);
    if (!converter_ || converter_->orientation() != orientation ||
        convertedWidth_ != frame_->width || convertedHeight_ != frame_->height) {
      converter_ =
          std::make_unique<MediaPictureConverter>(orientation, frame_->width, frame_->height, 2);
      convertedWidth_ = frame_->width;
      convertedHeight_ = frame_->height;
    }
    current_ = PixelBuffer();
    std::optional<PixelBuffer> converted = converter_->convert(frame_);
    av_frame_unref(frame_);
    if (!converted) return std::nullopt;
    current_ = std::move(*converted);
    return AnimatedFrameView{current_.data(), current_.bytesPerRow(), current_.width(),
                             current_.height()};
  }

 private:
  void close() {
    current_ = PixelBuffer();
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }

  ImageFileBytes bytes_;
  ParsedAnimation parsed_;
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::vector<std::uint8_t> scratch_;
  std::unique_ptr<MediaPictureConverter> converter_;
  int convertedWidth_ = 0;
  int convertedHeight_ = 0;
  PixelBuffer current_;
};

// Animated WebP through libwebp, which FFmpeg 5.1 cannot decode: premultiplied BGRA.
class WebPFrameDecoder final : public detail::AnimatedFrameDecoder {
 public:
  explicit WebPFrameDecoder(ImageFileBytes bytes) : bytes_(std::move(bytes)) {}
  ~WebPFrameDecoder() override {
    if (decoder_) WebPAnimDecoderDelete(decoder_);
  }

  bool open() {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return false;
    options.color_mode = MODE_bgrA;
    options.use_threads = 0;
    const WebPData data{bytes_.data(), bytes_.size};
    decoder_ = WebPAnimDecoderNew(&data, &options);
    if (!decoder_ || !WebPAnimDecoderGetInfo(decoder_, &info_)) return false;
    return true;
  }

  bool rewind() override {
    if (!decoder_) return false;
    WebPAnimDecoderReset(decoder_);
    lastIndex = -1;
    lastView.reset();
    return true;
  }

  std::optional<AnimatedFrameView> next() override {
    if (!decoder_ || !WebPAnimDecoderHasMoreFrames(decoder_)) return std::nullopt;
    ++lastIndex;
    std::uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder_, &pixels, &timestamp)) return std::nullopt;
    return AnimatedFrameView{pixels, std::size_t{info_.canvas_width} * 4,
                             static_cast<int>(info_.canvas_width),
                             static_cast<int>(info_.canvas_height)};
  }

 private:
  ImageFileBytes bytes_;
  WebPAnimDecoder* decoder_ = nullptr;
  WebPAnimInfo info_{};
};

}  // namespace animated_image_frames

using namespace animated_image_frames;

std::optional<AnimatedImageTiming> AnimatedImageTiming::read(std::string_view fileBytes) {
  const std::optional<ParsedAnimation> parsed = parseAnimation(fileBytes);
  if (!parsed || parsed->frames.size() < 2) return std::nullopt;
  return timingOf(*parsed);
}

double AnimatedImageTiming::delay(const AnimatedImageFrameProperties& frame) {
  if (!frame.delay || !std::isfinite(*frame.delay)) return 0.1;
  return *frame.delay < 0.02 ? 0.1 : *frame.delay;
}

std::optional<int> AnimatedImageTiming::readLoopCount(const AnimatedImageFileProperties& file) {
  if (!file.loop) return 1;
  if (*file.loop == 0) return std::nullopt;
  return static_cast<int>(std::clamp<std::int64_t>(*file.loop, 1, 1 << 30));
}

bool AnimatedImagePlayhead::advance() {
  if (timing.loopCount && completedLoops >= *timing.loopCount) return false;
  int next = frame + 1;
  if (next >= static_cast<int>(timing.delays.size())) {
    ++completedLoops;
    if (timing.loopCount && completedLoops >= *timing.loopCount) return false;
    next = 0;
  }
  frame = next;
  return true;
}

AnimatedImageFrames::~AnimatedImageFrames() = default;

std::unique_ptr<AnimatedImageFrames> AnimatedImageFrames::make(
    const std::filesystem::path& file, std::optional<ImageSize> canvas,
    VideoPresentationMode presentationMode, std::int64_t budgetBytes) {
  std::optional<ImageFileBytes> bytes = ImageFileBytes::read(file);
  if (!bytes) return nullptr;
  std::optional<ParsedAnimation> parsed = parseAnimation(bytes->view());
  // Every canvas is checked against the bound before a decoder is made for it.
  if (!parsed || parsed->frames.size() < 2 ||
      !withinBound(parsed->canvasWidth, parsed->canvasHeight))
    return nullptr;
  std::unique_ptr<AnimatedImageFrames> frames(new AnimatedImageFrames());
  frames->timing_ = timingOf(*parsed);
  const int w = parsed->canvasWidth;
  const int h = parsed->canvasHeight;
  double scale = 1;
  if (canvas) {
    frames->decodedLongestSide_ = ImageFileReader::decodedLongestSide(
        {static_cast<double>(w), static_cast<double>(h)}, *canvas, presentationMode);
    if (frames->decodedLongestSide_)
      scale = static_cast<double>(*frames->decodedLongestSide_) / std::max(w, h);
  }
  frames->width_ = std::max(1, static_cast<int>(std::round(scale * w)));
  frames->height_ = std::max(1, static_cast<int>(std::round(scale * h)));
  const std::int64_t count = static_cast<std::int64_t>(frames->timing_.delays.size());
  frames->kept_.resize(static_cast<std::size_t>(count));
  frames->keepsAll_ = budgetBytes >= std::int64_t{frames->width_} * frames->height_ * 4 * count;
  if (parsed->format == ImageFileFormat::webp) {
    auto decoder = std::make_unique<WebPFrameDecoder>(std::move(*bytes));
    if (!decoder->open()) return nullptr;
    frames->source_ = std::move(decoder);
  } else {
    auto decoder = std::make_unique<FFmpegFrameDecoder>(std::move(*bytes), std::move(*parsed));
    if (!decoder->open()) return nullptr;
    frames->source_ = std::move(decoder);
  }
  frames->scaler_ = std::make_unique<ImageScaler>();
  return frames;
}

std::optional<PixelBuffer> AnimatedImageFrames::makeBuffer(int width, int height) {
  return PixelBuffer::make(width, height, PixelColorTags::bt709());
}

std::optional<PixelBuffer> AnimatedImageFrames::frame(int index) {
  if (index < 0 || index >= frameCount()) return std::nullopt;
  if (const std::optional<PixelBuffer>& kept = kept_[static_cast<std::size_t>(index)]) return kept;
  return decode(index);
}

std::optional<PixelBuffer> AnimatedImageFrames::decode(int index) {
  std::optional<AnimatedFrameView> view;
  if (index == source_->lastIndex) {
    view = source_->lastView;  // the frame the decoder holds: drawn again, not decoded
    if (!view) return std::nullopt;
  } else if (index < source_->lastIndex && !source_->rewind()) {
    // Composition runs forwards only: an earlier frame is reached from the start.
    return std::nullopt;
  }
  while (source_->lastIndex < index) {
    const int before = source_->lastIndex;
    // A frame that fails still moves the decoder on, so later ones can come.
    view = source_->next();
    source_->lastView = view;
    ++decodedFrameCount_;
    if (source_->lastIndex == before) return std::nullopt;
  }
  if (!view) return std::nullopt;
  std::optional<PixelBuffer> buffer;
  if (keepsAll_) {
    buffer = makeBuffer(width_, height_);
  } else {
    if (!pool_) pool_ = std::make_unique<ProgramPixelBufferPool>(width_, height_, poolCapacity);
    buffer = pool_->makePixelBuffer();
  }
  if (!buffer || !buffer->isWritable()) return std::nullopt;
  if (view->width == width_ && view->height == height_) {
    // Shown at its own size: a copy, not a resample.
    for (int row = 0; row < height_; ++row)
      std::memcpy(buffer->mutableRow(row), view->data + view->bytesPerRow * row,
                  std::size_t{4} * width_);
  } else {
    scaler_->resample(view->data, view->bytesPerRow, PixelRect{0, 0, view->width, view->height},
                      buffer->mutableData(), buffer->bytesPerRow(), width_, height_,
                      ScaleAxis{static_cast<double>(view->width) / width_, 0},
                      ScaleAxis{static_cast<double>(view->height) / height_, 0});
  }
  buffer->setColorTags(PixelColorTags::bt709());
  if (keepsAll_) kept_[static_cast<std::size_t>(index)] = buffer;
  return buffer;
}

}  // namespace vorlantic
