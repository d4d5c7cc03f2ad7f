#include "outputs/encoding/aac_program_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <fmt/core.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "sources/media/ffmpeg_log.h"

namespace vorlantic {
namespace {

constexpr int framesPerPacket = 1024;

std::string describe(const ProgramAudioEncoderError::Case& errorCase) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, ProgramAudioEncoderError::ConverterUnavailable>)
          return fmt::format("The audio encoder could not be created (status {}).", value.status);
        else if constexpr (std::is_same_v<T, ProgramAudioEncoderError::BitrateRejected>)
          return fmt::format("The audio encoder rejected the configured bitrate (status {}).",
                             value.status);
        else if constexpr (std::is_same_v<T, ProgramAudioEncoderError::EncodeFailed>)
          return fmt::format("The audio encoder failed to encode a block (status {}).",
                             value.status);
        else
          return "The audio encoder produced no configuration for the stream.";
      },
      errorCase);
}

std::int64_t bitsPerSecond(int kilobitsPerSecond) {
  return std::int64_t{std::max(1, kilobitsPerSecond)} * 1000;
}

}  // namespace

ProgramAudioEncoderError::ProgramAudioEncoderError(Case errorCase)
    : Error(describe(errorCase)), case_(std::move(errorCase)) {}

struct AACProgramEncoder::Impl {
  mutable std::mutex lock;
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;  // one chunk of 1024 frames, its planes made once
  AVPacket* packet = nullptr;
  std::optional<std::vector<std::uint8_t>> cachedStreamConfiguration;
  std::vector<float> pending;  // interleaved left, right
  std::optional<std::int64_t> pendingStartFrame;
  std::optional<std::int64_t> nextExpectedFrame;
  std::int64_t filledFrameCount = 0;
  int sampleRate = 0;

  ~Impl() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }

  void collect(EncodedAudioPacketList& out) {
    while (true) {
      const int status = avcodec_receive_packet(context, packet);
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
      if (status < 0)
        throw ProgramAudioEncoderError(ProgramAudioEncoderError::EncodeFailed{status});
      EncodedAudioPacket& made = out.append();
      made.data.assign(packet->data, packet->data + packet->size);
      // The encoder's own stamp: the frame its first sample stands for, which for the
      // first packet lies 1024 frames (its priming) before the first chunk.
      made.startFrame = packet->pts;
      made.frameCount = framesPerPacket;
      made.presentationNanoseconds = static_cast<std::int64_t>(
          static_cast<double>(made.startFrame) / sampleRate * 1'000'000'000.0);
      av_packet_unref(packet);
    }
  }

  void drainCompletePackets(EncodedAudioPacketList& out) {
    constexpr std::size_t chunkSamples = 2 * framesPerPacket;
    std::size_t consumed = 0;
    while (pending.size() - consumed >= chunkSamples) {
      if (const int status = av_frame_make_writable(frame); status < 0) {
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(consumed));
        throw ProgramAudioEncoderError(ProgramAudioEncoderError::EncodeFailed{status});
      }
      auto* left = reinterpret_cast<float*>(frame->data[0]);
      auto* right = reinterpret_cast<float*>(frame->data[1]);
      const float* chunk = pending.data() + consumed;
      for (int i = 0; i < framesPerPacket; ++i) {
        left[i] = chunk[2 * i];
        right[i] = chunk[2 * i + 1];
      }
      consumed += chunkSamples;
      const std::int64_t begin = pendingStartFrame.value_or(0);
      pendingStartFrame = begin + framesPerPacket;
      frame->pts = begin;
      const int status = avcodec_send_frame(context, frame);
      if (status < 0) {
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(consumed));
        throw ProgramAudioEncoderError(ProgramAudioEncoderError::EncodeFailed{status});
      }
      try {
        collect(out);
      } catch (...) {
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(consumed));
        throw;
      }
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(consumed));
  }
};

AACProgramEncoder::AACProgramEncoder(ProgramAudioEncoderSettings settings)
    : settings_(settings), impl_(std::make_unique<Impl>()) {
  installFFmpegLogRouting();
  Impl& s = *impl_;
  s.sampleRate = settings.sampleRate;
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (codec == nullptr)
    throw ProgramAudioEncoderError(
        ProgramAudioEncoderError::ConverterUnavailable{AVERROR_ENCODER_NOT_FOUND});
  if (settings.sampleRate <= 0)
    throw ProgramAudioEncoderError(ProgramAudioEncoderError::ConverterUnavailable{AVERROR(EINVAL)});
  s.context = avcodec_alloc_context3(codec);
  s.frame = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (s.context == nullptr || s.frame == nullptr || s.packet == nullptr)
    throw ProgramAudioEncoderError(ProgramAudioEncoderError::ConverterUnavailable{AVERROR(ENOMEM)});
  AVCodecContext* c = s.context;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = settings.sampleRate;
  c->time_base = AVRational{1, settings.sampleRate};
  av_channel_layout_default(&c->ch_layout, 2);
  c->profile = FF_PROFILE_AAC_LOW;
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int status =
          av_opt_set_int(c, "b", bitsPerSecond(settings.bitrateKilobitsPerSecond), 0);
      status < 0)
    throw ProgramAudioEncoderError(ProgramAudioEncoderError::BitrateRejected{status});
  if (const int status = avcodec_open2(c, codec, nullptr); status < 0)
    throw ProgramAudioEncoderError(ProgramAudioEncoderError::ConverterUnavailable{status});
  s.frame->format = AV_SAMPLE_FMT_FLTP;
  s.frame->nb_samples = framesPerPacket;
  s.frame->sample_rate = settings.sampleRate;
  if (const int status = av_channel_layout_copy(&s.frame->ch_layout, &c->ch_layout); status < 0)
    throw ProgramAudioEncoderError(ProgramAudioEncoderError::ConverterUnavailable{status});
  if (const int status = av_frame_get_buffer(s.frame, 0); status < 0)
    throw ProgramAudioEncoderError(ProgramAudioEncoderError::ConverterUnavailable{status});
  // Room for a filled two-second gap and a block, so that steady streaming never grows it.
  s.pending.reserve(static_cast<std::size_t>(settings.sampleRate) * 2 * 2 + 8 * framesPerPacket);
}

AACProgramEncoder::~AACProgramEncoder() = default;

void AACProgramEncoder::setBitrate(int kilobitsPerSecond) {
  std::lock_guard guard(impl_->lock);
  if (const int status = av_opt_set_int(impl_->context, "b", bitsPerSecond(kilobitsPerSecond), 0);
      status < 0)
    throw ProgramAudioEncoderError(ProgramAudioEncoderError::BitrateRejected{status});
  settings_.bitrateKilobitsPerSecond = kilobitsPerSecond;
}

std::vector<std::uint8_t> AACProgramEncoder::streamConfiguration() {
  std::lock_guard guard(impl_->lock);
  Impl& s = *impl_;
  if (s.cachedStreamConfiguration) return *s.cachedStreamConfiguration;
  if (s.context->extradata == nullptr || s.context->extradata_size <= 0)
    throw ProgramAudioEncoderError(ProgramAudioEncoderError::MissingConfiguration{});
  auto configuration = audioSpecificConfiguration(std::span<const std::uint8_t>(
      s.context->extradata, static_cast<std::size_t>(s.context->extradata_size)));
  if (!configuration)
    throw ProgramAudioEncoderError(ProgramAudioEncoderError::MissingConfiguration{});
  s.cachedStreamConfiguration = std::move(configuration);
  return *s.cachedStreamConfiguration;
}

namespace aac_program_encoder {
// The largest Low Complexity stereo access unit: 6144 bits for each channel.
constexpr std::size_t largestPacketBytes = 2 * 6144 / 8;
}  // namespace aac_program_encoder

EncodedAudioPacket& EncodedAudioPacketList::append() {
  if (count_ == slots_.size()) {
    slots_.emplace_back();
    slots_.back().data.reserve(aac_program_encoder::largestPacketBytes);
  }
  return slots_[count_++];
}

std::vector<EncodedAudioPacket> AACProgramEncoder::encode(std::span<const float> left,
                                                          std::span<const float> right,
                                                          std::int64_t startFrame) {
  EncodedAudioPacketList packets;
  encode(left, right, startFrame, packets);
  return std::vector<EncodedAudioPacket>(packets.begin(), packets.end());
}

void AACProgramEncoder::encode(std::span<const float> left, std::span<const float> right,
                               std::int64_t startFrame, EncodedAudioPacketList& packets) {
  packets.clear();
  std::lock_guard guard(impl_->lock);
  Impl& s = *impl_;
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return;
  if (s.nextExpectedFrame && *s.nextExpectedFrame < startFrame) {
    const std::int64_t gap = startFrame - *s.nextExpectedFrame;
    if (gap > 2 * std::int64_t{settings_.sampleRate}) {
      s.pending.clear();
      s.pendingStartFrame.reset();
    } else {
      if (!s.pendingStartFrame) s.pendingStartFrame = s.nextExpectedFrame;
      s.pending.insert(s.pending.end(), static_cast<std::size_t>(gap) * 2, 0.0f);
      s.filledFrameCount += gap;
    }
  }
  if (!s.pendingStartFrame) s.pendingStartFrame = startFrame;
  const std::size_t base = s.pending.size();
  s.pending.resize(base + 2 * n);
  float* out = s.pending.data() + base;
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
  s.nextExpectedFrame = startFrame + static_cast<std::int64_t>(n);
  s.drainCompletePackets(packets);
}

std::int64_t AACProgramEncoder::filledFrameCount() const {
  std::lock_guard guard(impl_->lock);
  return impl_->filledFrameCount;
}

std::optional<std::vector<std::uint8_t>> AACProgramEncoder::audioSpecificConfiguration(
    std::span<const std::uint8_t> cookie) {
  const std::size_t end = cookie.size();
  if (end < 6) {
    if (end == 0) return std::nullopt;
    return std::vector<std::uint8_t>(cookie.begin(), cookie.end());
  }
  std::size_t position = 0;
  while (position < end) {
    const std::uint8_t tag = cookie[position++];
    std::size_t size = 0;
    for (int i = 0; i < 4 && position < end; ++i) {
      const std::uint8_t byte = cookie[position++];
      size = (size << 7) | (byte & 0x7F);
      if ((byte & 0x80) == 0) break;
    }
    const std::size_t body = position;
    switch (tag) {
      case 3: {
        if (body + 3 > end) return std::nullopt;
        const std::uint8_t flags = cookie[body + 2];
        position = body + 3;
        if (flags & 0x80) position += 2;
        if ((flags & 0x40) && position < end) position += 1 + cookie[position];
        if (flags & 0x20) position += 2;
        break;
      }
      case 4:
        position = body + 13;
        break;
      case 5:
        if (size >= 1 && body + size <= end)
          return std::vector<std::uint8_t>(
              cookie.begin() + static_cast<std::ptrdiff_t>(body),
              cookie.begin() + static_cast<std::ptrdiff_t>(body + size));
        return std::nullopt;
      default:
        position = body + size;
        break;
    }
  }
  return std::nullopt;
}

}  // namespace vorlantic
