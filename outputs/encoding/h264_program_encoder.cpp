#include "outputs/encoding/h264_program_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "model/journal/show_journal.h"
#include "outputs/encoding/video_parameter_sets.h"
#include "sources/media/ffmpeg_log.h"
#include "platform/log.h"
#include "platform/serial_queue.h"

namespace vorlantic {
namespace {

constexpr std::int32_t nanosecondsTimescale = 1'000'000'000;
const std::uint32_t avc1 = fourCharacterCode("avc1");
const std::uint32_t hvc1 = fourCharacterCode("hvc1");

std::string describe(const ProgramVideoEncoderError::Case& errorCase) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, ProgramVideoEncoderError::SessionUnavailable>)
          return fmt::format("The video encoder could not be created (status {}).", value.status);
        else if constexpr (std::is_same_v<T, ProgramVideoEncoderError::PropertyRejected>)
          return fmt::format("The video encoder rejected {} (status {}).", value.propertyName,
                             value.status);
        else if constexpr (std::is_same_v<T, ProgramVideoEncoderError::EncodeFailed>)
          return fmt::format("The video encoder failed to encode a frame (status {}).",
                             value.status);
        else
          return fmt::format(
              "This Show asks for a {} \u00d7 {} picture, which the encoder cannot produce.",
              value.width, value.height);
      },
      errorCase);
}

}  // namespace

namespace encoder_detail {
struct ContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using ContextPointer = std::unique_ptr<AVCodecContext, ContextDeleter>;

struct PendingFrame {
  std::int64_t pts;
  MediaSampleTiming timing;
  H264ProgramEncoder::Handler handler;
};
}  // namespace encoder_detail

namespace {
using encoder_detail::ContextPointer;
using encoder_detail::PendingFrame;

// prores_aw's profiles 0 to 3 are Proxy, LT, 422 and HQ; any other type is 422.
int proResProfile(std::uint32_t codecType) {
  if (codecType == fourCharacterCode("apco")) return 0;
  if (codecType == fourCharacterCode("apcs")) return 1;
  if (codecType == fourCharacterCode("apch")) return 3;
  return 2;
}

std::string address(const void* pointer) {
  return fmt::format("0x{:x}", reinterpret_cast<std::uintptr_t>(pointer));
}

// Where encoders go when their owner lets them go: drained, then freed one second later,
// off the owner's queue, so that releasing an encoder never waits for it.
SerialQueue& retirementQueue() {
  static SerialQueue* queue = new SerialQueue("fi.quolbaxen.Vorlantic.encoder-retirement");
  return *queue;
}

void drainDiscarding(AVCodecContext* context) {
  if (avcodec_send_frame(context, nullptr) < 0) return;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return;
  while (avcodec_receive_packet(context, packet) >= 0) av_packet_unref(packet);
  av_packet_free(&packet);
}

void retire(ContextPointer context, bool drain) {
  if (!context) return;
  auto shared = std::make_shared<ContextPointer>(std::move(context));
  retirementQueue().async([shared, drain] {
    if (drain) drainDiscarding(shared->get());
    retirementQueue().after(std::chrono::seconds(1), [shared] {
      const std::string name = address(shared->get());
      shared->reset();
      VorlanticLog::video().default_("Encoder session {} retired", name);
    });
  });
}

}  // namespace

ProgramVideoEncoderError::ProgramVideoEncoderError(Case errorCase)
    : Error(describe(errorCase)), case_(std::move(errorCase)) {}

std::string_view H264ProgramEncoder::codecLabel(std::uint32_t codecType) {
  if (codecType == hvc1) return "HEVC";
  if (codecType == avc1) return "H.264";
  return "ProRes";
}

struct H264ProgramEncoder::Impl {
  ProgramVideoEncoderSettings settings;
  bool interFrame = false;
  const AVCodec* codec = nullptr;
  ContextPointer context;
  AVFrame* frame = nullptr;  // the one input frame, its buffers made once
  AVPacket* packet = nullptr;
  std::optional<std::vector<std::uint8_t>> record;  // of the open encoder
  std::optional<std::vector<std::uint8_t>> lastRecord;
  bool sentAny = false;
  std::deque<PendingFrame> pending;
  bool reopenBeforeNextFrame = false;

  std::mutex lock;
  bool forcesKeyframe = true;

  ~Impl() {
    av_frame_free(&frame);
    av_packet_free(&packet);
  }

  AVPixelFormat pixelFormat() const {
    return interFrame ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV422P10LE;
  }

  void setBitrateOptions(AVCodecContext* target, int kilobitsPerSecond) const {
    const std::int64_t bits = std::int64_t{std::max(1, kilobitsPerSecond)} * 1000;
    const std::int64_t limit = bits * 3 / 2;
    const std::pair<const char*, std::int64_t> options[] = {
        {"b", bits}, {"maxrate", limit}, {"bufsize", limit}};
    for (const auto& [name, value] : options) {
      const int status = av_opt_set_int(target, name, value, 0);
      if (status < 0)
        throw ProgramVideoEncoderError(ProgramVideoEncoderError::PropertyRejected{name, status});
    }
  }

  // A new encoder for the settings; the current one (if any) is the caller's to retire.
  ContextPointer open() {
    ContextPointer made(avcodec_alloc_context3(codec));
    if (!made)
      throw ProgramVideoEncoderError(ProgramVideoEncoderError::SessionUnavailable{AVERROR(ENOMEM)});
    AVCodecContext* c = made.get();
    c->width = static_cast<int>(settings.width);
    c->height = static_cast<int>(settings.height);
    c->time_base = AVRational{1, nanosecondsTimescale};
    c->framerate = AVRational{static_cast<int>(settings.frameRate.numerator),
                              static_cast<int>(settings.frameRate.denominator)};
    c->pix_fmt = pixelFormat();
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (interFrame) {
      const bool hevc = settings.codecType == hvc1;
      const double fps = settings.frameRate.denominator == 0
                             ? 0.0
                             : static_cast<double>(settings.frameRate.numerator) /
                                   static_cast<double>(settings.frameRate.denominator);
      const double frames = std::round(settings.keyframeIntervalSeconds * fps);
      c->gop_size =
          frames >= 1 && frames < std::numeric_limits<int>::max() ? static_cast<int>(frames) : 1;
      c->max_b_frames = 0;
      av_opt_set(c->priv_data, "profile", hevc ? "main" : "high", 0);
      // libx265's veryfast cannot keep up with 1080p50 here.
      const bool latency = settings.prioritisesLatency;
      av_opt_set(c->priv_data, "preset", hevc || latency ? "ultrafast" : "veryfast", 0);
      if (latency) av_opt_set(c->priv_data, "tune", "zerolatency", 0);
      av_opt_set_int(c->priv_data, "forced-idr", 1, 0);
      if (hevc) av_opt_set(c->priv_data, "x265-params", "log-level=error", 0);
      if (!hevc && settings.maximumFrameThreads > 0) {
        const auto automatic =
            std::max(1, static_cast<int>(std::thread::hardware_concurrency()) * 3 / 2);
        c->thread_count = std::min(settings.maximumFrameThreads, automatic);
        c->thread_type = FF_THREAD_FRAME;
      }
      setBitrateOptions(c, settings.bitrateKilobitsPerSecond);
    } else {
      c->profile = proResProfile(settings.codecType);
      // prores_aw codes one picture per thread: without threads 1080p50 HQ cannot keep up.
      c->thread_count = 0;
      c->thread_type = FF_THREAD_FRAME;
    }
    const int status = avcodec_open2(c, codec, nullptr);
    if (status < 0)
      throw ProgramVideoEncoderError(ProgramVideoEncoderError::SessionUnavailable{status});
    record.reset();
    if (interFrame && c->extradata != nullptr && c->extradata_size > 0) {
      const std::span<const std::uint8_t> header(c->extradata,
                                                 static_cast<std::size_t>(c->extradata_size));
      record = settings.codecType == hvc1 ? hevcDecoderConfigurationRecord(header)
                                          : avcDecoderConfigurationRecord(header);
    }
    return made;
  }

  void deliver(Result result, PendingFrame& frame) {
    if (frame.handler) frame.handler(std::move(result));
  }

  void takePacket() {
    EncodedVideoPacket out;
    const std::span<const std::uint8_t> bytes(packet->data, static_cast<std::size_t>(packet->size));
    if (interFrame)
      out.data = lengthPrefixedFromAnnexB(bytes);
    else
      out.data.assign(bytes.begin(), bytes.end());
    out.isKeyframe = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    const std::int64_t pts = packet->pts;
    const std::int64_t dts = packet->dts == AV_NOPTS_VALUE ? pts : packet->dts;
    out.presentationTime = MediaTime{pts, nanosecondsTimescale, MediaTime::valid, 0};
    out.decodeTime = MediaTime{dts, nanosecondsTimescale, MediaTime::valid, 0};
    if (record && (!sentAny || lastRecord != record || out.isKeyframe)) out.parameterSets = record;
    lastRecord = record;
    sentAny = true;

    // Without reordering the packets leave in the order the frames went in; a frame
    // skipped on the way keeps its place until the drain says it never came out.
    auto match = std::find_if(pending.begin(), pending.end(),
                              [&](const PendingFrame& frame) { return frame.pts == pts; });
    if (match == pending.end()) return;
    out.duration =
        MediaTime{match->timing.duration.nanoseconds(), nanosecondsTimescale, MediaTime::valid, 0};
    PendingFrame frame = std::move(*match);
    pending.erase(match);
    deliver(std::move(out), frame);
  }

  void receiveAvailable() {
    while (true) {
      const int status = avcodec_receive_packet(context.get(), packet);
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
      if (status < 0) {
        if (!pending.empty()) {
          PendingFrame frame = std::move(pending.front());
          pending.pop_front();
          deliver(ProgramVideoEncoderError(ProgramVideoEncoderError::EncodeFailed{status}), frame);
        }
        return;
      }
      takePacket();
      av_packet_unref(packet);
    }
  }

  void drainToHandlers() {
    if (context && avcodec_send_frame(context.get(), nullptr) >= 0) receiveAvailable();
    while (!pending.empty()) {
      PendingFrame frame = std::move(pending.front());
      pending.pop_front();
      deliver(ProgramVideoEncoderError(ProgramVideoEncoderError::EncodeFailed{0}), frame);
    }
  }

  void reopen() {
    ContextPointer fresh = open();
    retire(std::move(context), false);
    context = std::move(fresh);
    std::lock_guard guard(lock);
    forcesKeyframe = true;
  }
};

H264ProgramEncoder::H264ProgramEncoder(ProgramVideoEncoderSettings settings)
    : impl_(std::make_unique<Impl>()) {
  installFFmpegLogRouting();
  Impl& s = *impl_;
  s.settings = settings;
  constexpr std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();
  if (settings.width < 1 || settings.width > int32Max || settings.height < 1 ||
      settings.height > int32Max)
    throw ProgramVideoEncoderError(
        ProgramVideoEncoderError::UnsupportedResolution{settings.width, settings.height});
  s.interFrame = settings.codecType == avc1 || settings.codecType == hvc1;
  const char* name = settings.codecType == hvc1   ? "libx265"
                     : settings.codecType == avc1 ? "libx264"
                                                  : "prores_aw";
  s.codec = avcodec_find_encoder_by_name(name);
  if (s.codec == nullptr)
    throw ProgramVideoEncoderError(
        ProgramVideoEncoderError::SessionUnavailable{AVERROR_ENCODER_NOT_FOUND});
  s.context = s.open();
  s.frame = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (s.frame == nullptr || s.packet == nullptr) {
    retire(std::move(s.context), false);
    throw ProgramVideoEncoderError(ProgramVideoEncoderError::SessionUnavailable{AVERROR(ENOMEM)});
  }
  s.frame->format = s.pixelFormat();
  s.frame->width = static_cast<int>(settings.width);
  s.frame->height = static_cast<int>(settings.height);
  s.frame->color_primaries = AVCOL_PRI_BT709;
  s.frame->color_trc = AVCOL_TRC_BT709;
  s.frame->colorspace = AVCOL_SPC_BT709;
  s.frame->color_range = AVCOL_RANGE_MPEG;
  if (const int status = av_frame_get_buffer(s.frame, 0); status < 0) {
    retire(std::move(s.context), false);
    throw ProgramVideoEncoderError(ProgramVideoEncoderError::SessionUnavailable{status});
  }

  const std::string_view label = codecLabel(settings.codecType);
  const std::string session = address(s.context.get());
  const std::string_view purpose = settings.prioritisesLatency ? "replay" : "stream";
  VorlanticLog::video().default_("{} encoder session {} created for {}: {}\u00d7{}, {} kbit/s",
                                 label, session, purpose, settings.width, settings.height,
                                 settings.bitrateKilobitsPerSecond);
  ShowJournal::record(JournalLevel::info,
                      fmt::format("{} encoder session {} created for {}", label, session, purpose));
}

H264ProgramEncoder::~H264ProgramEncoder() {
  if (impl_) retire(std::move(impl_->context), true);
}

const ProgramVideoEncoderSettings& H264ProgramEncoder::settings() const { return impl_->settings; }

const std::optional<std::vector<std::uint8_t>>& H264ProgramEncoder::decoderConfiguration() const {
  return impl_->record;
}

void H264ProgramEncoder::requestKeyframe() {
  std::lock_guard guard(impl_->lock);
  impl_->forcesKeyframe = true;
}

void H264ProgramEncoder::encode(const BGRAPictureView& picture, const MediaSampleTiming& timing,
                                Handler handler) {
  Impl& s = *impl_;
  bool keyframe = false;
  {
    std::lock_guard guard(s.lock);
    keyframe = s.forcesKeyframe;
    s.forcesKeyframe = false;
  }
  if (s.reopenBeforeNextFrame) {
    s.reopenBeforeNextFrame = false;
    s.drainToHandlers();
    s.reopen();
    keyframe = true;
    std::lock_guard guard(s.lock);
    s.forcesKeyframe = false;
  }
  if (picture.data == nullptr || picture.width != s.frame->width ||
      picture.height != s.frame->height)
    throw ProgramVideoEncoderError(ProgramVideoEncoderError::EncodeFailed{AVERROR(EINVAL)});
  if (const int status = av_frame_make_writable(s.frame); status < 0)
    throw ProgramVideoEncoderError(ProgramVideoEncoderError::EncodeFailed{status});
  if (s.interFrame) {
    convertBGRAToYUV420(
        picture, YUV420PlanesView{s.frame->data[0], s.frame->linesize[0], s.frame->data[1],
                                  s.frame->linesize[1], s.frame->data[2], s.frame->linesize[2]});
  } else {
    convertBGRAToYUV422P10(
        picture, YUV422P10PlanesView{
                     reinterpret_cast<std::uint16_t*>(s.frame->data[0]), s.frame->linesize[0],
                     reinterpret_cast<std::uint16_t*>(s.frame->data[1]), s.frame->linesize[1],
                     reinterpret_cast<std::uint16_t*>(s.frame->data[2]), s.frame->linesize[2]});
  }
  const std::int64_t pts = timing.presentationTime.nanoseconds();
  s.frame->pts = pts;
  s.frame->pict_type = keyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (!s.pending.empty() && pts <= s.pending.back().pts)
    throw ProgramVideoEncoderError(ProgramVideoEncoderError::EncodeFailed{AVERROR(EINVAL)});
  if (const int status = avcodec_send_frame(s.context.get(), s.frame); status < 0)
    throw ProgramVideoEncoderError(ProgramVideoEncoderError::EncodeFailed{status});
  s.pending.push_back(PendingFrame{pts, timing, std::move(handler)});
  s.receiveAvailable();
}

void H264ProgramEncoder::applyBitrate(int kilobitsPerSecond) {
  Impl& s = *impl_;
  if (!s.interFrame) return;
  s.setBitrateOptions(s.context.get(), kilobitsPerSecond);
  s.settings.bitrateKilobitsPerSecond = kilobitsPerSecond;
  if (s.settings.codecType == hvc1) s.reopenBeforeNextFrame = true;
}

void H264ProgramEncoder::completeFrames() {
  Impl& s = *impl_;
  s.drainToHandlers();
  s.reopenBeforeNextFrame = true;
}

}  // namespace vorlantic
