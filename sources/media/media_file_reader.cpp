#include "sources/media/media_file_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "sources/framework/source_folder_files.h"
#include "sources/media/media_picture_conversion.h"

namespace vorlantic {

namespace detail {

struct MediaDemuxer {
  AVFormatContext* context = nullptr;
  ~MediaDemuxer() {
    if (context) avformat_close_input(&context);
  }
};

}  // namespace detail

namespace {

constexpr std::array<std::string_view, 15> movieExtensions{"mov", "qt",   "mp4",  "m4v", "3gp",
                                                           "mkv", "webm", "avi",  "mpg", "mpeg",
                                                           "ts",  "mts",  "m2ts", "mxf", "dv"};
constexpr std::array<std::string_view, 15> audioExtensions{"wav",  "wave", "aif", "aiff", "aifc",
                                                           "caf",  "mp3",  "m4a", "m4b",  "aac",
                                                           "flac", "ogg",  "oga", "opus", ""};

// The demuxers of the extensions above: nothing else is probed, so a file cannot lead
// FFmpeg into playlists, concat lists or other protocols.
constexpr const char* containerWhitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpeg,mpegts,mxf,dv,wav,aiff,caf,mp3,aac,flac,ogg";

constexpr AVRational nanosecondBase{1, 1'000'000'000};

std::string lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void quietenFFmpeg() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (av_log_get_level() > AV_LOG_FATAL) av_log_set_level(AV_LOG_FATAL);
  });
}

std::shared_ptr<detail::MediaDemuxer> openDemuxer(const std::filesystem::path& file) {
  quietenFFmpeg();
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error) return nullptr;
  if (!std::filesystem::is_regular_file(absolute, error)) return nullptr;
  auto demuxer = std::make_shared<detail::MediaDemuxer>();
  demuxer->context = avformat_alloc_context();
  if (!demuxer->context) return nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", containerWhitelist, 0);
  av_dict_set(&options, "enable_drefs", "0", 0);
  av_dict_set(&options, "use_absolute_path", "0", 0);
  // "file:" so that "%", "?" or ":" in a name never select another protocol or pattern.
  const std::string url = "file:" + absolute.string();
  const int opened = avformat_open_input(&demuxer->context, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    demuxer->context = nullptr;  // freed by avformat_open_input
    return nullptr;
  }
  std::vector<AVDictionary*> streamOptions(demuxer->context->nb_streams, nullptr);
  for (AVDictionary*& entry : streamOptions)
    av_dict_set_int(&entry, "max_pixels", MediaFileReader::maximumPixels, 0);
  const int found = avformat_find_stream_info(demuxer->context, streamOptions.data());
  for (AVDictionary*& entry : streamOptions) av_dict_free(&entry);
  if (found < 0) return nullptr;
  return demuxer;
}

bool isPictureStream(const AVStream* stream) {
  return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
         stream->codecpar->codec_id != AV_CODEC_ID_NONE &&
         (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

bool isSoundStream(const AVStream* stream) {
  return stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
         stream->codecpar->codec_id != AV_CODEC_ID_NONE;
}

int firstStream(const AVFormatContext* context, MediaTrackType type) {
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* stream = context->streams[i];
    if (type == MediaTrackType::video ? isPictureStream(stream) : isSoundStream(stream))
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::optional<MediaContentType> MediaFileReader::contentType(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  if (extension.size() < 2) return std::nullopt;
  extension = lowercase(extension.substr(1));
  for (std::string_view candidate : movieExtensions)
    if (candidate == extension) return MediaContentType::movie;
  for (std::string_view candidate : audioExtensions)
    if (!candidate.empty() && candidate == extension) return MediaContentType::audio;
  return std::nullopt;
}

std::vector<std::filesystem::path> MediaFileReader::mediaFiles(
    const std::filesystem::path& folder) {
  return sourceFolderFiles(
      folder, [](const std::filesystem::path& file) { return contentType(file).has_value(); });
}

MediaFileReader::Tracks MediaFileReader::tracks(const std::filesystem::path& file) {
  const std::shared_ptr<detail::MediaDemuxer> demuxer = openDemuxer(file);
  if (!demuxer) return {};
  return {firstStream(demuxer->context, MediaTrackType::video) >= 0,
          firstStream(demuxer->context, MediaTrackType::audio) >= 0};
}

double MediaFileReader::duration(const std::filesystem::path& file) {
  const std::shared_ptr<detail::MediaDemuxer> demuxer = openDemuxer(file);
  if (!demuxer) return 0;
  const AVFormatContext* context = demuxer->context;
  double seconds = 0;
  if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
    seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
  } else {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      const AVStream* stream = context->streams[i];
      if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds =
            std::max(seconds, static_cast<double>(stream->duration) * av_q2d(stream->time_base));
    }
  }
  return std::isfinite(seconds) && seconds >= 0 ? seconds : 0;
}

std::optional<MediaFileReader::LoadedTrack> MediaFileReader::loadTrack(
    const std::filesystem::path& file, MediaTrackType type) {
  std::shared_ptr<detail::MediaDemuxer> demuxer = openDemuxer(file);
  if (!demuxer) return std::nullopt;
  const int index = firstStream(demuxer->context, type);
  if (index < 0) return std::nullopt;
  return LoadedTrack(std::move(demuxer), index);
}

struct MediaTrackReader::Impl {
  std::shared_ptr<detail::MediaDemuxer> demuxer;
  AVFormatContext* format = nullptr;
  AVStream* stream = nullptr;
  int streamIndex = -1;
  MediaTrackType type = MediaTrackType::video;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::int64_t offsetNanoseconds = 0;  // the file's start time
  std::int64_t startNanoseconds = 0;   // nothing ending before it is delivered
  bool flushed = false;
  bool ended = false;
  int consecutiveReadErrors = 0;

  // Pictures.
  std::unique_ptr<MediaPictureConverter> converter;
  std::int64_t nominalFrameNanoseconds = 0;
  std::int64_t nextPictureNanoseconds = 0;

  // Sound.
  SwrContext* resampler = nullptr;
  int outputRate = 0;
  int channels = 0;
  std::optional<int> requestedRate;
  std::vector<std::vector<float>> scratch;
  std::int64_t nextBlockNanoseconds = 0;
  bool resamplerFlushed = false;

  ~Impl() {
    if (resampler) swr_free(&resampler);
    if (frame) av_frame_free(&frame);
    if (packet) av_packet_free(&packet);
    if (codec) avcodec_free_context(&codec);
  }

  std::int64_t toNanoseconds(std::int64_t pts) const {
    return av_rescale_q(pts, stream->time_base, nanosecondBase) - offsetNanoseconds;
  }

  // 0: a frame is in `frame`; 1: none yet, read more; -1: the end.
  int receive() {
    const int result = avcodec_receive_frame(codec, frame);
    if (result == 0) return 0;
    if (result == AVERROR_EOF) return -1;
    return 1;  // EAGAIN, or a damaged frame that is skipped
  }

  // Feeds one packet of the track; false once the decoder has had its flush.
  bool feed() {
    if (flushed) return false;
    while (true) {
      const int read = av_read_frame(format, packet);
      if (read == AVERROR(EAGAIN)) continue;
      if (read < 0) {
        // The end, or a lasting error: flush what the decoder still holds.
        if (read != AVERROR_EOF && !avio_feof(format->pb) && ++consecutiveReadErrors < 16) continue;
        avcodec_send_packet(codec, nullptr);
        flushed = true;
        return true;
      }
      consecutiveReadErrors = 0;
      if (packet->stream_index != streamIndex) {
        av_packet_unref(packet);
        continue;
      }
      const int sent = avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
      if (sent == 0 || sent == AVERROR(EAGAIN)) return true;
      // A damaged packet: skipped.
    }
  }

  // True with a decoded frame in `frame`; false at the end.
  bool nextFrame() {
    while (!ended) {
      const int got = receive();
      if (got == 0) return true;
      if (got < 0 || !feed()) ended = true;
    }
    return false;
  }

  std::optional<MediaReaderSample> nextPicture() {
    while (true) {
      if (!nextFrame()) return std::nullopt;
      std::int64_t pts = frame->best_effort_timestamp;
      std::int64_t time = pts == AV_NOPTS_VALUE ? nextPictureNanoseconds : toNanoseconds(pts);
      std::int64_t duration =
          frame->pkt_duration > 0
              ? av_rescale_q(frame->pkt_duration, stream->time_base, nanosecondBase)
              : nominalFrameNanoseconds;
      nextPictureNanoseconds = time + duration;
      if (time + std::max<std::int64_t>(duration, 1) <= startNanoseconds) {
        av_frame_unref(frame);
        continue;
      }
      std::optional<PixelBuffer> picture = converter->convert(frame);
      av_frame_unref(frame);
      if (!picture) continue;
      return MediaReaderSample(MediaReaderPicture{std::move(*picture), time, duration});
    }
  }

  bool prepareResampler() {
    if (resampler) return true;
    channels = frame->ch_layout.nb_channels;
    if (channels <= 0) return false;
    outputRate = requestedRate.value_or(frame->sample_rate);
    if (outputRate <= 0) return false;
    if (swr_alloc_set_opts2(&resampler, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, outputRate,
                            &frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                            frame->sample_rate, 0, nullptr) < 0 ||
        swr_init(resampler) < 0) {
      if (resampler) swr_free(&resampler);
      return false;
    }
    scratch.assign(static_cast<std::size_t>(channels), {});
    return true;
  }

  std::optional<audio::AudioBlock> convertSound(const AVFrame* input, std::int64_t time) {
    const int capacity = swr_get_out_samples(resampler, input ? input->nb_samples : 0) + 32;
    if (capacity <= 0) return std::nullopt;
    std::vector<std::uint8_t*> planes(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
      scratch[c].resize(static_cast<std::size_t>(capacity));
      planes[c] = reinterpret_cast<std::uint8_t*>(scratch[c].data());
    }
    const int produced =
        swr_convert(resampler, planes.data(), capacity,
                    input ? const_cast<const std::uint8_t**>(input->extended_data) : nullptr,
                    input ? input->nb_samples : 0);
    if (produced <= 0) return std::nullopt;
    std::int64_t skip = 0;
    if (time < startNanoseconds) {
      skip = std::min<std::int64_t>(
          produced, static_cast<std::int64_t>(std::llround(
                        static_cast<double>(startNanoseconds - time) * outputRate / 1e9)));
    }
    const std::int64_t frames = produced - skip;
    if (frames <= 0) return std::nullopt;
    const std::int64_t blockTime =
        time +
        static_cast<std::int64_t>(std::llround(static_cast<double>(skip) * 1e9 / outputRate));
    nextBlockNanoseconds =
        blockTime +
        static_cast<std::int64_t>(std::llround(static_cast<double>(frames) * 1e9 / outputRate));
    return audio::AudioBlock::make(outputRate, static_cast<std::size_t>(channels), frames,
                                   blockTime, [&](std::span<float* const> out) {
                                     for (int c = 0; c < channels; ++c)
                                       std::memcpy(
                                           out[c], scratch[c].data() + skip,
                                           static_cast<std::size_t>(frames) * sizeof(float));
                                   });
  }

  std::optional<MediaReaderSample> nextBlock() {
    while (true) {
      if (!nextFrame()) {
        // The resampler's tail.
        if (resampler && !resamplerFlushed) {
          resamplerFlushed = true;
          if (std::optional<audio::AudioBlock> tail = convertSound(nullptr, nextBlockNanoseconds))
            return MediaReaderSample(std::move(*tail));
        }
        return std::nullopt;
      }
      if (!prepareResampler()) {
        av_frame_unref(frame);
        continue;
      }
      const std::int64_t pts = frame->best_effort_timestamp;
      // Time of the first sample out: the frame's, less what the resampler still holds.
      std::int64_t time = pts == AV_NOPTS_VALUE
                              ? nextBlockNanoseconds
                              : toNanoseconds(pts) - swr_get_delay(resampler, 1'000'000'000);
      if (pts != AV_NOPTS_VALUE && std::llabs(time - nextBlockNanoseconds) < 2'000'000 &&
          nextBlockNanoseconds != 0)
        time = nextBlockNanoseconds;  // contiguous: no rounding drift between blocks
      std::optional<audio::AudioBlock> block = convertSound(frame, time);
      av_frame_unref(frame);
      if (block) return MediaReaderSample(std::move(*block));
    }
  }
};

MediaTrackReader::MediaTrackReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MediaTrackReader::~MediaTrackReader() = default;

std::optional<MediaReaderSample> MediaTrackReader::next() {
  return impl_->type == MediaTrackType::video ? impl_->nextPicture() : impl_->nextBlock();
}

int MediaTrackReader::width() const { return impl_->converter ? impl_->converter->width() : 0; }
int MediaTrackReader::height() const { return impl_->converter ? impl_->converter->height() : 0; }
int MediaTrackReader::sampleRate() const {
  if (impl_->type != MediaTrackType::audio) return 0;
  return impl_->outputRate ? impl_->outputRate
                           : impl_->requestedRate.value_or(impl_->stream->codecpar->sample_rate);
}
int MediaTrackReader::channelCount() const {
  if (impl_->type != MediaTrackType::audio) return 0;
  return impl_->channels ? impl_->channels : impl_->stream->codecpar->ch_layout.nb_channels;
}

std::unique_ptr<MediaTrackReader> MediaFileReader::makeOutput(LoadedTrack track,
                                                              MediaTrackType type,
                                                              std::optional<int> audioSampleRate,
                                                              std::size_t poolCapacity) {
  auto impl = std::make_unique<MediaTrackReader::Impl>();
  impl->demuxer = std::move(track.demuxer_);
  impl->format = impl->demuxer->context;
  impl->streamIndex = track.streamIndex_;
  impl->stream = impl->format->streams[impl->streamIndex];
  impl->type = type;
  const AVStream* stream = impl->stream;
  const bool matches =
      type == MediaTrackType::video ? isPictureStream(stream) : isSoundStream(stream);
  if (!matches) return nullptr;
  if (audioSampleRate && *audioSampleRate <= 0) return nullptr;
  impl->requestedRate = audioSampleRate;

  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder) return nullptr;
  impl->codec = avcodec_alloc_context3(decoder);
  if (!impl->codec || avcodec_parameters_to_context(impl->codec, stream->codecpar) < 0)
    return nullptr;
  impl->codec->pkt_timebase = stream->time_base;
  impl->codec->max_pixels = maximumPixels;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "threads", "auto", 0);
  const int opened = avcodec_open2(impl->codec, decoder, &options);
  av_dict_free(&options);
  if (opened < 0) return nullptr;
  impl->packet = av_packet_alloc();
  impl->frame = av_frame_alloc();
  if (!impl->packet || !impl->frame) return nullptr;
  if (impl->format->start_time != AV_NOPTS_VALUE)
    impl->offsetNanoseconds =
        av_rescale_q(impl->format->start_time, AV_TIME_BASE_Q, nanosecondBase);

  if (type == MediaTrackType::video) {
    const std::int64_t w = stream->codecpar->width;
    const std::int64_t h = stream->codecpar->height;
    if (w <= 0 || h <= 0 || w * h > maximumPixels) return nullptr;
    const AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    impl->nominalFrameNanoseconds =
        rate.num > 0 && rate.den > 0 ? av_rescale_q(1, av_inv_q(rate), nanosecondBase) : 0;
    const std::uint8_t* matrix =
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    impl->converter = std::make_unique<MediaPictureConverter>(
        MediaPictureOrientation::fromDisplayMatrix(reinterpret_cast<const std::int32_t*>(matrix)),
        static_cast<int>(w), static_cast<int>(h), poolCapacity);
  }
  return std::unique_ptr<MediaTrackReader>(new MediaTrackReader(std::move(impl)));
}

std::unique_ptr<MediaTrackReader> MediaFileReader::makeReader(const std::filesystem::path& file,
                                                              MediaTrackType type, double startTime,
                                                              std::optional<int> audioSampleRate,
                                                              MediaReaderStart start) {
  std::optional<LoadedTrack> track = loadTrack(file, type);
  if (!track) return nullptr;
  std::unique_ptr<MediaTrackReader> reader = makeOutput(std::move(*track), type, audioSampleRate);
  if (!reader) return nullptr;
  if (startTime > 0 && std::isfinite(startTime)) {
    MediaTrackReader::Impl& impl = *reader->impl_;
    const auto startNanoseconds = static_cast<std::int64_t>(std::min(startTime, 1e9) * 1e9);
    const std::int64_t target = av_rescale_q(startNanoseconds + impl.offsetNanoseconds,
                                             nanosecondBase, impl.stream->time_base);
    // At or before; an exact start drops what comes before it as it is decoded.
    if (start == MediaReaderStart::exact) impl.startNanoseconds = startNanoseconds;
    if (av_seek_frame(impl.format, impl.streamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0)
      avcodec_flush_buffers(impl.codec);
  }
  return reader;
}

}  // namespace vorlantic
