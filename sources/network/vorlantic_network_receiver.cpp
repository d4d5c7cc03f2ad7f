#include "sources/network/vorlantic_network_receiver.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libswresample/swresample.h>
}

#include <fmt/format.h>
#include <pthread.h>
#include <srt/srt.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <thread>

#include "platform/host_clock.h"
#include "sources/media/ffmpeg_log.h"
#include "sources/media/media_picture_conversion.h"
#include "sources/network/vorlantic_srt_shared_listener.h"

namespace vorlantic {
namespace {

constexpr AVRational nanosecondBase{1, 1'000'000'000};
constexpr std::size_t receiverPoolCapacity = 16;
constexpr int callerMessageBytes = 1500;
constexpr int callerIOBufferBytes = 4096;
// Sound stamped this far into stream time already handed on is a repeat, not jitter of a
// container's millisecond stamps; a step further back than the limit starts a new timeline.
constexpr std::int64_t soundOverlapSlackNanoseconds = 5'000'000;
constexpr std::int64_t soundOverlapLimitNanoseconds = 1'000'000'000;
// The warning FFmpeg's RTMP listener writes for a push to another stream key, after
// which it delivers the stream anyway.
constexpr std::string_view unexpectedStreamWarning = "Unexpected stream ";

struct LiveReceivers {
  std::mutex lock;
  std::set<std::shared_ptr<VorlanticNetworkReceiver>> table;
  bool exiting = false;
};

LiveReceivers& liveReceivers() {
  static LiveReceivers* const instance = new LiveReceivers;
  return *instance;
}

int interruptCallback(void* opaque) {
  auto* interrupt = static_cast<VorlanticNetworkReceiver::Interrupt*>(opaque);
  if (interrupt->cancelled.load() || interrupt->refusedKey.load()) return 1;
  const std::int64_t deadline = interrupt->deadlineNanoseconds.load();
  if (deadline <= 0 || static_cast<std::int64_t>(hostClockNanoseconds()) <= deadline) return 0;
  interrupt->expired.store(true);
  return 1;
}

std::string ffmpegErrorText(int code) {
  char text[64] = {};
  if (av_strerror(code, text, sizeof text) < 0)
    fmt::format_to_n(text, sizeof text - 1, "Error number {} occurred", code);
  return text;
}

SystemError receiverError(int code, std::string message) {
  return SystemError(VorlanticNetworkReceiver::errorRole, code, std::move(message));
}

enum AVPixelFormat chooseHardwareOrSoftware(AVCodecContext* context,
                                            const enum AVPixelFormat* offered) {
  for (const enum AVPixelFormat* format = offered; *format != AV_PIX_FMT_NONE; ++format)
    if (*format == AV_PIX_FMT_VAAPI) return *format;
  return avcodec_default_get_format(context, offered);
}

}  // namespace

namespace network_receiver {

// Reads the caller the shared SRT listener handed over, one SRT message at a time.
struct SRTCallerGuard {
  int socket = -1;
  VorlanticNetworkReceiver::Interrupt* interrupt = nullptr;
  VorlanticSRTSharedListener* listener = nullptr;
  char message[callerMessageBytes];
  int position = 0;
  int length = 0;
  AVIOContext* io = nullptr;

  ~SRTCallerGuard() {
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (socket != -1 && listener) listener->finishWithCaller(socket);
  }
};

int readSRTCaller(void* opaque, std::uint8_t* buffer, int size) {
  auto* caller = static_cast<SRTCallerGuard*>(opaque);
  for (;;) {
    if (caller->position < caller->length) {
      const int count = std::min(size, caller->length - caller->position);
      std::memcpy(buffer, caller->message + caller->position, static_cast<std::size_t>(count));
      caller->position += count;
      return count;
    }
    if (interruptCallback(caller->interrupt)) return AVERROR_EXIT;
    if (caller->listener->hasNewerCaller()) return AVERROR(ECONNRESET);
    const int received = srt_recvmsg(caller->socket, caller->message, callerMessageBytes);
    if (received > 0) {
      caller->position = 0;
      caller->length = received;
      continue;
    }
    if (received == 0) return AVERROR_EOF;
    const int error = srt_getlasterror(nullptr);
    if (error == SRT_EASYNCRCV || error == SRT_ETIMEOUT) continue;
    return AVERROR(ECONNRESET);
  }
}

}  // namespace network_receiver

using network_receiver::readSRTCaller;
using network_receiver::SRTCallerGuard;

// Everything FFmpeg of one run, freed when the run ends, before the end handler.
struct VorlanticNetworkReceiver::Decoding {
  VorlanticNetworkReceiver& receiver;
  AVFormatContext* format = nullptr;
  std::unique_ptr<SRTCallerGuard> caller;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* transferred = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVBufferRef* device = nullptr;
  SwrContext* resampler = nullptr;
  AVChannelLayout resamplerLayout{};
  int resamplerRate = 0;
  int videoIndex = -1;
  int audioIndex = -1;
  bool isPastKeyframe = false;
  // The stream time just past the last sound handed on.
  std::optional<std::int64_t> soundEnd;
  std::unique_ptr<MediaPictureConverter> converter;
  std::vector<std::vector<float>> planes;

  explicit Decoding(VorlanticNetworkReceiver& receiver) : receiver(receiver) {}
  ~Decoding() {
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    av_buffer_unref(&device);
    av_frame_free(&frame);
    av_frame_free(&transferred);
    av_packet_free(&packet);
    if (format) avformat_close_input(&format);
    caller.reset();
  }

  void armReadDeadline() {
    receiver.interrupt_.deadlineNanoseconds.store(
        static_cast<std::int64_t>(hostClockNanoseconds()) +
        static_cast<std::int64_t>(receiver.readTimeout_ * 1e9));
  }

  // The end of a failed phase: none once cancelled.
  std::optional<SystemError> failed(const char* phase, int code) {
    if (receiver.interrupt_.cancelled.load()) return std::nullopt;
    if (receiver.interrupt_.refusedKey.load())
      return receiverError(AVERROR(EACCES), fmt::format("The stream failed while {} ({}).", phase,
                                                        ffmpegErrorText(AVERROR(EACCES))));
    if (code == AVERROR_EXIT || receiver.interrupt_.expired.load())
      return receiverError(AVERROR_EXIT, fmt::format("Nothing arrived for {:.0f} s while {}.",
                                                     receiver.readTimeout_, phase));
    return receiverError(
        code, fmt::format("The stream failed while {} ({}).", phase, ffmpegErrorText(code)));
  }

  void refused(int code) {
    receiver.refusedPackets_.fetch_add(1);
    std::lock_guard guard(receiver.diagnosticsLock_);
    receiver.lastDecoderError_ = ffmpegErrorText(code);
  }

  void send(AVCodecContext* decoder, const AVPacket* sent, AVRational timeBase) {
    const int result = avcodec_send_packet(decoder, sent);
    if (result < 0 && result != AVERROR_EOF) refused(result);
    drain(decoder, timeBase);
  }

  void drain(AVCodecContext* decoder, AVRational timeBase) {
    while (avcodec_receive_frame(decoder, frame) >= 0) {
      const auto arrival = static_cast<std::int64_t>(hostClockNanoseconds());
      if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        const std::int64_t presentation =
            av_rescale_q_rnd(frame->best_effort_timestamp, timeBase, nanosecondBase,
                             static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        if (decoder == video)
          picture(presentation, arrival);
        else if (receiver.audioHandler_)
          sound(presentation, arrival);
      }
      av_frame_unref(frame);
    }
  }

  void picture(std::int64_t presentation, std::int64_t arrival) {
    const AVFrame* decoded = frame;
    if (frame->format == AV_PIX_FMT_VAAPI) {
      av_frame_unref(transferred);
      if (av_hwframe_transfer_data(transferred, frame, 0) < 0) {
        receiver.nonHardwareVideoFrames_.fetch_add(1);
        return;
      }
      transferred->best_effort_timestamp = frame->best_effort_timestamp;
      decoded = transferred;
      receiver.hardwareVideoFrames_.fetch_add(1);
    }
    if (!converter || converter->width() != decoded->width ||
        converter->height() != decoded->height)
      converter = std::make_unique<MediaPictureConverter>(MediaPictureOrientation{}, decoded->width,
                                                          decoded->height, receiverPoolCapacity);
    std::optional<PixelBuffer> converted = converter->convert(decoded);
    if (!converted) {
      // Pictures the converter cannot take are counted and dropped.
      receiver.nonHardwareVideoFrames_.fetch_add(1);
      return;
    }
    if (receiver.videoHandler_)
      receiver.videoHandler_({std::move(*converted), presentation, arrival});
  }

  bool prepareResampler() {
    if (resampler && (av_channel_layout_compare(&resamplerLayout, &frame->ch_layout) != 0 ||
                      resamplerRate != frame->sample_rate)) {
      swr_free(&resampler);  // its buffered samples are lost
    }
    if (resampler) return true;
    av_channel_layout_uninit(&resamplerLayout);
    if (av_channel_layout_copy(&resamplerLayout, &frame->ch_layout) < 0) return false;
    resamplerRate = frame->sample_rate;
    if (swr_alloc_set_opts2(&resampler, &frame->ch_layout, AV_SAMPLE_FMT_FLTP,
                            static_cast<int>(receiver.outputSampleRate_), &frame->ch_layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(resampler) < 0) {
      swr_free(&resampler);
      return false;
    }
    return true;
  }

  // Converts the frame (null: the converter's tail) and hands the samples on.
  void convert(const AVFrame* input, std::int64_t presentation, std::int64_t arrival) {
    const int inputCount = input ? input->nb_samples : 0;
    const int capacity = std::max(1, swr_get_out_samples(resampler, inputCount));
    const int channels = std::max(1, resamplerLayout.nb_channels);
    planes.resize(static_cast<std::size_t>(channels));
    std::vector<std::uint8_t*> outputs(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
      planes[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(capacity));
      outputs[static_cast<std::size_t>(c)] =
          reinterpret_cast<std::uint8_t*>(planes[static_cast<std::size_t>(c)].data());
    }
    const int count = swr_convert(
        resampler, outputs.data(), capacity,
        input ? const_cast<const std::uint8_t**>(input->extended_data) : nullptr, inputCount);
    if (count <= 0 || !receiver.audioHandler_) return;
    int skipped = 0;
    if (input) {
      // A clip looped as it is repeats its encoder's priming at each loop start over the
      // end of the loop before; played in a row, every loop would put the sound later.
      const std::int64_t rate = receiver.outputSampleRate_;
      std::int64_t overlap = 0;
      if (soundEnd && !__builtin_sub_overflow(*soundEnd, presentation, &overlap) &&
          overlap > soundOverlapSlackNanoseconds && overlap <= soundOverlapLimitNanoseconds) {
        const std::int64_t repeated = av_rescale(overlap, rate, 1'000'000'000);
        if (repeated >= count) return;
        skipped = static_cast<int>(repeated);
        presentation = *soundEnd;
      }
      soundEnd = presentation + av_rescale(count - skipped, 1'000'000'000, rate);
    }
    const int kept = count - skipped;
    auto samples = std::make_shared<std::vector<float>>(static_cast<std::size_t>(kept) * 2);
    const std::vector<float>& left = planes[0];
    const std::vector<float>& right = channels > 1 ? planes[1] : planes[0];
    std::copy_n(left.begin() + skipped, kept, samples->begin());
    std::copy_n(right.begin() + skipped, kept, samples->begin() + kept);
    receiver.audioHandler_({std::move(samples), kept, presentation, arrival});
  }

  void sound(std::int64_t presentation, std::int64_t arrival) {
    if (!prepareResampler()) return;
    const std::int64_t delay = swr_get_delay(resampler, receiver.outputSampleRate_);
    const std::int64_t start =
        presentation - av_rescale(delay, 1'000'000'000, receiver.outputSampleRate_);
    convert(frame, start, arrival);
  }

  void drawTail() {
    if (!resampler || !receiver.audioHandler_) return;
    convert(nullptr, -1, static_cast<std::int64_t>(hostClockNanoseconds()));
  }
};

std::shared_ptr<VorlanticNetworkReceiver> VorlanticNetworkReceiver::make(
    std::string url, std::map<std::string, std::string> options, std::int64_t outputSampleRate) {
  return std::shared_ptr<VorlanticNetworkReceiver>(
      new VorlanticNetworkReceiver(std::move(url), std::move(options), nullptr, outputSampleRate));
}

std::shared_ptr<VorlanticNetworkReceiver> VorlanticNetworkReceiver::make(
    std::shared_ptr<VorlanticSRTSharedListener> sharedListener, std::int64_t outputSampleRate) {
  return std::shared_ptr<VorlanticNetworkReceiver>(
      new VorlanticNetworkReceiver({}, {}, std::move(sharedListener), outputSampleRate));
}

VorlanticNetworkReceiver::VorlanticNetworkReceiver(
    std::string url, std::map<std::string, std::string> options,
    std::shared_ptr<VorlanticSRTSharedListener> sharedListener, std::int64_t outputSampleRate)
    : url_(std::move(url)),
      options_(std::move(options)),
      sharedListener_(std::move(sharedListener)),
      outputSampleRate_(outputSampleRate) {}

VorlanticNetworkReceiver::~VorlanticNetworkReceiver() = default;

std::optional<std::string> VorlanticNetworkReceiver::lastDecoderError() const {
  std::lock_guard guard(diagnosticsLock_);
  return lastDecoderError_;
}

void VorlanticNetworkReceiver::start() {
  if (started_.exchange(true)) return;
  LiveReceivers& live = liveReceivers();
  {
    std::lock_guard guard(live.lock);
    if (live.exiting) {
      interrupt_.cancelled.store(true);
      finish();
      return;
    }
    live.table.insert(shared_from_this());
  }
  std::thread([self = shared_from_this()] { self->run(); }).detach();
}

void VorlanticNetworkReceiver::run() {
  // Within Linux's 15 bytes, as the serial queues name theirs.
  pthread_setname_np(pthread_self(), "network-receive");
  std::optional<SystemError> error;
  {
    FFmpegLogSecrets secrets(logSecrets_);
    FFmpegLogThreadWatch watch([this](std::string_view line) {
      if (line.find(unexpectedStreamWarning) != std::string_view::npos)
        interrupt_.refusedKey.store(true);
    });
    error = receive();
  }
  if (endHandler_) endHandler_(error ? &*error : nullptr);
  std::shared_ptr<VorlanticNetworkReceiver> self = shared_from_this();
  {
    LiveReceivers& live = liveReceivers();
    std::lock_guard guard(live.lock);
    live.table.erase(self);
  }
  finish();
}

void VorlanticNetworkReceiver::finish() {
  std::lock_guard guard(finishedLock_);
  finished_ = true;
  finishedCondition_.notify_all();
}

void VorlanticNetworkReceiver::waitUntilFinished() {
  std::unique_lock lock(finishedLock_);
  finishedCondition_.wait(lock, [this] { return finished_; });
}

bool VorlanticNetworkReceiver::waitUntilFinished(std::int64_t deadlineNanoseconds) {
  std::unique_lock lock(finishedLock_);
  while (!finished_) {
    const auto now = static_cast<std::int64_t>(hostClockNanoseconds());
    if (now >= deadlineNanoseconds) return false;
    finishedCondition_.wait_for(lock, std::chrono::nanoseconds(std::min<std::int64_t>(
                                          deadlineNanoseconds - now, 10'000'000)));
  }
  return true;
}

void VorlanticNetworkReceiver::cancel() {
  interrupt_.cancelled.store(true);
  if (started_.load()) waitUntilFinished();
}

bool VorlanticNetworkReceiver::cancelAllForExitWaitingAtMost(double seconds) {
  std::vector<std::shared_ptr<VorlanticNetworkReceiver>> running;
  {
    LiveReceivers& live = liveReceivers();
    std::lock_guard guard(live.lock);
    live.exiting = true;
    running.assign(live.table.begin(), live.table.end());
  }
  for (const auto& receiver : running) receiver->interrupt_.cancelled.store(true);
  const std::int64_t deadline = static_cast<std::int64_t>(hostClockNanoseconds()) +
                                static_cast<std::int64_t>(std::max(0.0, seconds) * 1e9);
  bool allEnded = true;
  for (const auto& receiver : running)
    if (!receiver->waitUntilFinished(deadline)) allEnded = false;
  VorlanticSRTSharedListener::closeAllForExit();
  return allEnded;
}

void VorlanticNetworkReceiver::reopenAfterExitForTesting() {
  {
    LiveReceivers& live = liveReceivers();
    std::lock_guard guard(live.lock);
    live.exiting = false;
  }
  VorlanticSRTSharedListener::reopenAfterExitForTesting();
}

std::optional<SystemError> VorlanticNetworkReceiver::receive() {
  Decoding d(*this);
  d.format = avformat_alloc_context();
  if (!d.format) return receiverError(-1, "Out of memory.");
  d.format->interrupt_callback.callback = interruptCallback;
  d.format->interrupt_callback.opaque = &interrupt_;
  AVDictionary* dictionary = nullptr;
  for (const auto& [key, value] : options_) av_dict_set(&dictionary, key.c_str(), value.c_str(), 0);
  if (!options_.contains("probesize")) av_dict_set(&dictionary, "probesize", "500000", 0);
  if (!options_.contains("analyzeduration"))
    av_dict_set(&dictionary, "analyzeduration", "1000000", 0);

  int opened;
  if (sharedListener_) {
    std::optional<SystemError> listenError;
    const int socket = sharedListener_->takeCallerUntil(
        [this] { return interrupt_.cancelled.load(); }, &listenError);
    if (socket == -1) {
      av_dict_free(&dictionary);
      if (interrupt_.cancelled.load()) return std::nullopt;
      return listenError;
    }
    hasOpened_.store(true);
    const int timeout = 100;
    srt_setsockflag(socket, SRTO_RCVTIMEO, &timeout, sizeof timeout);
    d.caller = std::make_unique<SRTCallerGuard>();
    d.caller->socket = socket;
    d.caller->interrupt = &interrupt_;
    d.caller->listener = sharedListener_.get();
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(callerIOBufferBytes));
    if (buffer)
      d.caller->io = avio_alloc_context(buffer, callerIOBufferBytes, 0, d.caller.get(),
                                        readSRTCaller, nullptr, nullptr);
    if (!d.caller->io) {
      av_free(buffer);
      av_dict_free(&dictionary);
      return receiverError(-1, "Out of memory.");
    }
    d.format->pb = d.caller->io;
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    d.armReadDeadline();
    opened = avformat_open_input(&d.format, nullptr, av_find_input_format("mpegts"), &dictionary);
  } else {
    if (opensWithinReadTimeout_)
      d.armReadDeadline();
    else
      interrupt_.deadlineNanoseconds.store(0);
    opened = avformat_open_input(&d.format, url_.c_str(), nullptr, &dictionary);
  }
  av_dict_free(&dictionary);
  if (opened < 0) return d.failed("opening", opened);
  hasOpened_.store(true);

  d.packet = av_packet_alloc();
  d.frame = av_frame_alloc();
  d.transferred = av_frame_alloc();
  if (!d.packet || !d.frame || !d.transferred) return receiverError(-1, "Out of memory.");
  d.armReadDeadline();
  if (const int found = avformat_find_stream_info(d.format, nullptr); found < 0)
    return d.failed("reading what the stream carries", found);
  d.videoIndex = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  d.audioIndex = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  VorlanticNetworkReceiverStreamInfo info;
  if (d.videoIndex >= 0) {
    const AVStream* stream = d.format->streams[d.videoIndex];
    info.videoCodec = avcodec_get_name(stream->codecpar->codec_id);
    info.width = stream->codecpar->width;
    info.height = stream->codecpar->height;
    const AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    info.framesPerSecond =
        rate.num >= 1 && rate.den >= 1 ? static_cast<double>(rate.num) / rate.den : 0;
  }
  if (d.audioIndex >= 0) {
    const AVStream* stream = d.format->streams[d.audioIndex];
    info.audioCodec = avcodec_get_name(stream->codecpar->codec_id);
    info.audioSampleRate = stream->codecpar->sample_rate;
    info.audioChannels = stream->codecpar->ch_layout.nb_channels;
  }

  if (d.videoIndex >= 0) {
    const AVCodecParameters* parameters = d.format->streams[d.videoIndex]->codecpar;
    if (parameters->codec_id != AV_CODEC_ID_H264 && parameters->codec_id != AV_CODEC_ID_HEVC)
      return receiverError(-2, fmt::format("The stream's video is {}; only H.264 and HEVC are "
                                           "received.",
                                           avcodec_get_name(parameters->codec_id)));
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    d.video = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (!d.video) return receiverError(-1, "Out of memory.");
    if (const int copied = avcodec_parameters_to_context(d.video, parameters); copied < 0)
      return d.failed("opening the video decoder", copied);
    // Without a VA-API device the software decoder goes on alone.
    if (av_hwdevice_ctx_create(&d.device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) >= 0)
      d.video->hw_device_ctx = av_buffer_ref(d.device);
    d.video->get_format = chooseHardwareOrSoftware;
    d.video->flags |= AV_CODEC_FLAG_LOW_DELAY;
    AVDictionary* decoderOptions = nullptr;
    av_dict_set(&decoderOptions, "threads", "auto", 0);
    const int openedDecoder = avcodec_open2(d.video, decoder, &decoderOptions);
    av_dict_free(&decoderOptions);
    if (openedDecoder < 0) return d.failed("opening the video decoder", openedDecoder);
  }
  if (d.audioIndex >= 0) {
    const AVCodecParameters* parameters = d.format->streams[d.audioIndex]->codecpar;
    if (const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id)) {
      d.audio = avcodec_alloc_context3(decoder);
      if (d.audio && (avcodec_parameters_to_context(d.audio, parameters) < 0 ||
                      avcodec_open2(d.audio, decoder, nullptr) < 0))
        avcodec_free_context(&d.audio);  // the stream plays as video only
    }
  }
  if (!d.video && !d.audio)
    return receiverError(-3, "The stream carries no picture or sound that can be decoded.");
  if (infoHandler_) infoHandler_(info);

  int result;
  for (;;) {
    d.armReadDeadline();
    result = av_read_frame(d.format, d.packet);
    if (result < 0) break;
    receivedBytes_.fetch_add(d.packet->size);
    const AVRational timeBase = d.format->streams[d.packet->stream_index]->time_base;
    AVCodecContext* decoder = nullptr;
    if (d.packet->stream_index == d.videoIndex)
      decoder = d.video;
    else if (d.packet->stream_index == d.audioIndex)
      decoder = d.audio;
    if (decoder && decoder == d.video && !d.isPastKeyframe) {
      if (d.packet->flags & AV_PKT_FLAG_KEY)
        d.isPastKeyframe = true;
      else {
        skippedBeforeKeyframe_.fetch_add(1);
        decoder = nullptr;
      }
    }
    if (!decoder) {
      av_packet_unref(d.packet);
      continue;
    }
    const int sent = avcodec_send_packet(decoder, d.packet);
    if (sent < 0 && sent != AVERROR_EOF) d.refused(sent);
    av_packet_unref(d.packet);
    d.drain(decoder, timeBase);
  }
  if (result != AVERROR_EOF || interrupt_.refusedKey.load()) return d.failed("reading", result);
  if (d.video) d.send(d.video, nullptr, d.format->streams[d.videoIndex]->time_base);
  if (d.audio) {
    d.send(d.audio, nullptr, d.format->streams[d.audioIndex]->time_base);
    d.drawTail();
  }
  return std::nullopt;
}

}  // namespace vorlantic
