#include "outputs/recording/movie_file_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <vector>

#include "outputs/encoding/h264_program_encoder.h"
#include "sources/media/ffmpeg_log.h"
#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/serial_queue.h"
#include "platform/uuid.h"
#include "video/image/image_scaler.h"

namespace vorlantic {
namespace movie_file_writer {

constexpr int videoTimescale = 90000;
constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
constexpr std::size_t audioItemCapacity = 512;
// In microseconds, as the muxer counts. A kill loses at most the fragment under way; the
// first second is cut finer, so that what plays of a movie killed early is not held back
// by a whole fragment on top of the encoder's look-ahead.
constexpr std::int64_t fragmentDuration = 1'000'000;
constexpr std::int64_t shortFragmentDuration = 250'000;
constexpr std::int64_t shortFragmentsFor = 1'000'000;
const std::string role = "MovieFileWriter";

std::string describe(MovieFileWriterError::Case errorCase) {
  using Case = MovieFileWriterError::Case;
  switch (errorCase) {
    case Case::noTracks:
      return "A recording needs a picture or sound to write.";
    case Case::unsupportedAudioFormat:
      return "The recorder could not describe this Show's audio format.";
    case Case::writerRejectedInputs:
      return "The recorder could not be configured for this video and audio.";
    case Case::couldNotStart:
      return "The recording could not be started.";
    case Case::stoppedUnexpectedly:
      return "The recording stopped unexpectedly.";
  }
  return "The recording stopped unexpectedly.";
}

std::string ffmpegMessage(int status) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(status, buffer, sizeof buffer);
  return buffer;
}

std::uint32_t codecType(RecordingVideoCodec codec) {
  switch (codec) {
    case RecordingVideoCodec::hevc:
      return fourCharacterCode("hvc1");
    case RecordingVideoCodec::h264:
      return fourCharacterCode("avc1");
    case RecordingVideoCodec::proRes422Proxy:
      return fourCharacterCode("apco");
    case RecordingVideoCodec::proRes422LT:
      return fourCharacterCode("apcs");
    case RecordingVideoCodec::proRes422:
      return fourCharacterCode("apcn");
    case RecordingVideoCodec::proRes422HQ:
      return fourCharacterCode("apch");
  }
  return fourCharacterCode("avc1");
}

// The sample entry's tag as the mov muxer stores it (little-endian fourcc).
unsigned int muxerTag(std::uint32_t type) {
  return MKTAG(type >> 24 & 0xff, type >> 16 & 0xff, type >> 8 & 0xff, type & 0xff);
}

FrameRate frameRateOf(double framesPerSecond) {
  if (!(framesPerSecond > 0) || framesPerSecond > 1000) return FrameRate{30, 1};
  const double whole = std::round(framesPerSecond);
  if (std::abs(framesPerSecond - whole) < 1e-6)
    return FrameRate{static_cast<std::int64_t>(whole), 1};
  return FrameRate{std::llround(framesPerSecond * 1000), 1000};
}

// The frame nearest to a time at a rate.
std::int64_t frameOf(std::int64_t nanoseconds, std::int64_t rate) {
  const std::int64_t seconds = nanoseconds / nanosecondsPerSecond;
  const std::int64_t rest = nanoseconds % nanosecondsPerSecond;
  return seconds * rate + (rest * rate + nanosecondsPerSecond / 2) / nanosecondsPerSecond;
}

std::int64_t nanosecondsOfFrame(std::int64_t frame, std::int64_t rate) {
  if (rate <= 0) return 0;
  return frame / rate * nanosecondsPerSecond + frame % rate * nanosecondsPerSecond / rate;
}

void putSample24(std::uint8_t* out, float sample) {
  const float clamped = std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
  const std::int32_t value = static_cast<std::int32_t>(std::lrintf(clamped * 8388607.0f));
  out[0] = static_cast<std::uint8_t>(value & 0xff);
  out[1] = static_cast<std::uint8_t>(value >> 8 & 0xff);
  out[2] = static_cast<std::uint8_t>(value >> 16 & 0xff);
}

std::mutex& finishHoldLock() {
  static auto* const lock = new std::mutex();
  return *lock;
}

MovieFileWriter::FinishHold& finishHold() {
  static auto* const hold = new MovieFileWriter::FinishHold();
  return *hold;
}

}  // namespace movie_file_writer

namespace mfw = movie_file_writer;

MovieFileWriterError::MovieFileWriterError(Case errorCase)
    : Error(mfw::describe(errorCase)), case_(errorCase) {}

std::string_view toString(MovieFileWriter::AppendOutcome outcome) {
  switch (outcome) {
    case MovieFileWriter::AppendOutcome::appended:
      return "appended";
    case MovieFileWriter::AppendOutcome::dropped:
      return "dropped";
    case MovieFileWriter::AppendOutcome::beforeSession:
      return "beforeSession";
    case MovieFileWriter::AppendOutcome::failed:
      return "failed";
  }
  return "failed";
}

std::string RecordingFileNaming::stamp(std::chrono::system_clock::time_point date) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm local{};
  ::tzset();
  ::localtime_r(&seconds, &local);
  return fmt::format("{:04}-{:02}-{:02} {:02}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::int64_t RecordingFileSize::currentByteCount(const std::filesystem::path& url) {
  struct ::stat status {};
  if (::stat(url.c_str(), &status) != 0) return 0;
  return static_cast<std::int64_t>(status.st_size);
}

// ---- the writer's queue

struct MovieFileWriter::Core {
  enum class Status { unknown, writing, failed, completed, cancelled };

  struct Picture {
    PixelBuffer buffer;
    std::int64_t tick = 0;
  };
  struct AudioItem {
    std::int64_t pts = 0;  // frames from the movie's time zero
    std::int64_t frames = 0;
    bool silence = false;
    std::size_t firstSlot = 0;  // in the frame ring, for sound
  };

  std::filesystem::path url;
  std::optional<MovieVideoTrackFormat> video;
  std::int64_t sampleRate = 0;
  std::int64_t frameDurationTicks = 1;

  // Touched by the writer's queue only, once writing has started.
  AVFormatContext* format = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  std::unique_ptr<H264ProgramEncoder> encoder;
  std::optional<ImageScaler> scaler;
  std::optional<PixelBufferPool> scaledPool;
  std::vector<std::uint8_t> pcm;
  bool muxerBroken = false;
  // The movie's first second goes out in short fragments (see startWriting).
  bool shortFragments = true;
  std::array<std::int64_t, 2> tracksReached{};  // the last packet's time, in microseconds

  mutable std::mutex lock;
  std::atomic<Status> status{Status::unknown};
  std::shared_ptr<const Error> error;
  std::array<Picture, pictureQueueDepth> pictures;
  std::size_t pictureHead = 0;
  std::size_t pictureCount = 0;
  std::vector<AudioItem> audioItems;
  std::size_t audioHead = 0;
  std::size_t audioCount = 0;
  std::vector<float> frameRing;  // interleaved stereo
  std::size_t frameRingFrames = 0;
  std::size_t frameWrite = 0;
  std::int64_t queuedFrames = 0;
  bool ended = false;  // finished, cancelled or dropped: nothing more is written
  RepeatingTimer drainTimer;
  // Last, so that it goes first: its tasks hold the core only weakly.
  std::unique_ptr<SerialQueue> queue;

  ~Core() {
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // The first error wins. With the lock held.
  void failLocked(std::shared_ptr<const Error> failure) {
    if (status == Status::failed) return;
    error = std::move(failure);
    status = Status::failed;
    VorlanticLog::outputs().error("Movie writer failed: {}", error->description());
  }
  void fail(std::shared_ptr<const Error> failure) {
    std::lock_guard guard(lock);
    failLocked(std::move(failure));
  }
  void failMuxing(int code, const char* doing) {
    muxerBroken = true;
    fail(std::make_shared<SystemError>(mfw::role, code,
                                       fmt::format("{}: {}", doing, mfw::ffmpegMessage(code))));
  }

  bool failed() const { return status == Status::failed; }

  void writePacket(AVPacket* packet) {
    if (muxerBroken) {
      av_packet_unref(packet);
      return;
    }
    // The muxer sees a packet once every track has one as late, so it stands at the
    // track that lags (the picture, behind the encoder's look-ahead).
    bool lengthensFragments = false;
    if (shortFragments) {
      const auto stream = static_cast<std::size_t>(packet->stream_index);
      tracksReached[stream] =
          av_rescale_q(packet->dts, format->streams[stream]->time_base, AV_TIME_BASE_Q);
      lengthensFragments =
          *std::min_element(tracksReached.begin(), tracksReached.begin() + format->nb_streams) >=
          mfw::shortFragmentsFor;
    }
    const int written = av_interleaved_write_frame(format, packet);
    if (written < 0) {
      failMuxing(written, "The movie could not be written");
      return;
    }
    if (lengthensFragments) {
      shortFragments = false;
      av_opt_set_int(format->priv_data, "frag_duration", mfw::fragmentDuration, 0);
    }
  }

  void writeVideoPacket(const EncodedVideoPacket& encoded) {
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr || av_new_packet(packet, static_cast<int>(encoded.data.size())) < 0) {
      av_packet_free(&packet);
      fail(std::make_shared<MovieFileWriterError>(MovieFileWriterError::Case::stoppedUnexpectedly));
      return;
    }
    std::copy(encoded.data.begin(), encoded.data.end(), packet->data);
    const AVRational nanos{1, static_cast<int>(mfw::nanosecondsPerSecond)};
    packet->pts = av_rescale_q(encoded.presentationTime.value, nanos, videoStream->time_base);
    packet->dts = av_rescale_q(encoded.decodeTime.value, nanos, videoStream->time_base);
    packet->duration = frameDurationTicks;
    if (encoded.isKeyframe) packet->flags |= AV_PKT_FLAG_KEY;
    packet->stream_index = videoStream->index;
    writePacket(packet);
    av_packet_free(&packet);
  }

  void encodePicture(Picture& picture) {
    if (failed() || !encoder) return;
    const PixelBuffer* source = &picture.buffer;
    std::optional<PixelBuffer> scaled;
    if (picture.buffer.width() != video->width || picture.buffer.height() != video->height) {
      if (!scaledPool) scaledPool.emplace(video->width, video->height, 2);
      if (!scaler) scaler.emplace();
      scaled = scaledPool->makePixelBuffer();
      if (!scaled || !scaler->scale(picture.buffer, *scaled)) return;
      source = &*scaled;
    }
    const BGRAPictureView view{source->data(), static_cast<std::ptrdiff_t>(source->bytesPerRow()),
                               source->width(), source->height()};
    const std::int64_t nanoseconds =
        av_rescale(picture.tick, mfw::nanosecondsPerSecond, mfw::videoTimescale);
    MediaSampleTiming timing;
    timing.presentationTime = MediaTimestamp(std::max<std::int64_t>(0, nanoseconds));
    timing.duration = MediaDuration(
        av_rescale(frameDurationTicks, mfw::nanosecondsPerSecond, mfw::videoTimescale));
    try {
      encoder->encode(view, timing, [this](H264ProgramEncoder::Result result) {
        if (auto* failure = std::get_if<ProgramVideoEncoderError>(&result)) {
          fail(std::make_shared<ProgramVideoEncoderError>(*failure));
          return;
        }
        if (!failed()) writeVideoPacket(std::get<EncodedVideoPacket>(result));
      });
    } catch (const Error& failure) {
      fail(std::make_shared<Error>(failure));
    }
  }

  void writeAudio(const AudioItem& item) {
    if (failed()) return;
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr || av_new_packet(packet, static_cast<int>(item.frames * 6)) < 0) {
      av_packet_free(&packet);
      fail(std::make_shared<MovieFileWriterError>(MovieFileWriterError::Case::stoppedUnexpectedly));
      return;
    }
    std::copy(pcm.begin(), pcm.begin() + item.frames * 6, packet->data);
    packet->pts = item.pts;
    packet->dts = item.pts;
    packet->duration = item.frames;
    packet->flags |= AV_PKT_FLAG_KEY;
    packet->stream_index = audioStream->index;
    writePacket(packet);
    av_packet_free(&packet);
  }

  // With the lock held: the sound of one item as 24-bit samples into `pcm`, its frames
  // given back to the ring.
  void takeAudioLocked(AudioItem& item) {
    pcm.resize(static_cast<std::size_t>(item.frames) * 6);
    if (item.silence) {
      std::fill(pcm.begin(), pcm.end(), 0);
      return;
    }
    std::size_t slot = item.firstSlot;
    for (std::int64_t i = 0; i < item.frames; ++i) {
      mfw::putSample24(&pcm[static_cast<std::size_t>(i) * 6], frameRing[slot * 2]);
      mfw::putSample24(&pcm[static_cast<std::size_t>(i) * 6 + 3], frameRing[slot * 2 + 1]);
      slot = (slot + 1) % frameRingFrames;
    }
    queuedFrames -= item.frames;
  }

  // Which comes first in the movie: the waiting picture (true) or the waiting sound.
  bool pictureFirstLocked() const {
    if (pictureCount == 0) return false;
    if (audioCount == 0) return true;
    const Picture& picture = pictures[pictureHead];
    const AudioItem& sound = audioItems[audioHead];
    return picture.tick * sampleRate <= sound.pts * mfw::videoTimescale;
  }

  // Writes what waits: all of it, or what was there when the pass began.
  void drainQueued(bool all) {
    std::unique_lock guard(lock);
    std::size_t budget = all ? SIZE_MAX : pictureCount + audioCount;
    while (budget-- > 0 && (pictureCount > 0 || audioCount > 0)) {
      if (pictureFirstLocked()) {
        Picture picture = std::move(pictures[pictureHead]);
        pictureHead = (pictureHead + 1) % pictures.size();
        --pictureCount;
        guard.unlock();
        encodePicture(picture);
        picture.buffer = PixelBuffer();
        guard.lock();
      } else {
        AudioItem item = audioItems[audioHead];
        audioHead = (audioHead + 1) % audioItems.size();
        --audioCount;
        takeAudioLocked(item);
        guard.unlock();
        writeAudio(item);
        guard.lock();
      }
    }
  }

  void dropQueuedLocked() {
    for (Picture& picture : pictures) picture.buffer = PixelBuffer();
    pictureCount = 0;
    audioCount = 0;
    queuedFrames = 0;
  }

  void closeFile() {
    if (format != nullptr && format->pb != nullptr) avio_closep(&format->pb);
  }

  void end(bool cancelled, bool removes, const std::function<void(FinishOutcome)>& done) {
    drainTimer.cancel();
    if (!cancelled) drainQueued(true);
    {
      std::lock_guard guard(lock);
      dropQueuedLocked();
    }
    FinishOutcome outcome;
    if (cancelled) {
      closeFile();
      if (removes) {
        removeFile(url);
        outcome.kind = FinishOutcome::Kind::empty;
      } else {
        outcome.kind = FinishOutcome::Kind::failed;
      }
      {
        std::lock_guard guard(lock);
        if (status == Status::writing) status = Status::cancelled;
        if (!outcome.error) outcome.error = error;
      }
    } else {
      // Whatever was muxed is finished into a movie, also after an encoder failure.
      if (encoder && !failed()) encoder->completeFrames();
      if (!muxerBroken) {
        const int written = av_write_trailer(format);
        if (written < 0) failMuxing(written, "The movie could not be finished");
      }
      closeFile();
      std::lock_guard guard(lock);
      if (status == Status::writing) {
        status = Status::completed;
        outcome.kind = FinishOutcome::Kind::finished;
      } else {
        outcome.kind = FinishOutcome::Kind::failed;
        outcome.error = error;
      }
    }
    if (outcome.kind == FinishOutcome::Kind::failed && !outcome.error)
      outcome.error =
          std::make_shared<MovieFileWriterError>(MovieFileWriterError::Case::stoppedUnexpectedly);
    encoder.reset();
    if (done) done(std::move(outcome));
  }
};

// ---- the owner's side

MovieFileWriter::MovieFileWriter(std::filesystem::path url,
                                 std::optional<MovieVideoTrackFormat> video,
                                 std::optional<MovieAudioTrackFormat> audio,
                                 std::int64_t maximumFilledGapSeconds)
    : url_(std::move(url)), maximumFilledGapSeconds_(maximumFilledGapSeconds) {
  if (!video && !audio) throw MovieFileWriterError(MovieFileWriterError::Case::noTracks);
  installFFmpegLogRouting();
  core_ = std::make_shared<Core>();
  Core& core = *core_;
  core.url = url_;
  core.video = video;

  if (avformat_alloc_output_context2(&core.format, nullptr, "mov", url_.c_str()) < 0 ||
      core.format == nullptr)
    throw MovieFileWriterError(MovieFileWriterError::Case::writerRejectedInputs);

  if (video) {
    if (video->width < 1 || video->height < 1 || video->pixelFormat != movie32BGRAPixelFormat ||
        video->sourceWidth.value_or(1) < 1 || video->sourceHeight.value_or(1) < 1)
      throw MovieFileWriterError(MovieFileWriterError::Case::writerRejectedInputs);
    ProgramVideoEncoderSettings settings;
    settings.width = video->width;
    settings.height = video->height;
    settings.frameRate = mfw::frameRateOf(video->expectedFrameRate);
    settings.bitrateKilobitsPerSecond =
        static_cast<int>(std::clamp<std::int64_t>(video->bitrateKilobitsPerSecond, 1, 10'000'000));
    settings.keyframeIntervalSeconds = video->keyframeIntervalSeconds;
    settings.codecType = mfw::codecType(video->codec);
    try {
      core.encoder = std::make_unique<H264ProgramEncoder>(settings);
    } catch (const Error& failure) {
      VorlanticLog::outputs().error("Recording encoder could not be made: {}",
                                    failure.description());
      throw MovieFileWriterError(MovieFileWriterError::Case::writerRejectedInputs);
    }
    const double fps = video->expectedFrameRate > 0 ? video->expectedFrameRate : 30.0;
    core.frameDurationTicks = std::max<std::int64_t>(1, std::llround(mfw::videoTimescale / fps));

    AVStream* stream = avformat_new_stream(core.format, nullptr);
    if (stream == nullptr)
      throw MovieFileWriterError(MovieFileWriterError::Case::writerRejectedInputs);
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    const std::uint32_t type = settings.codecType;
    par->codec_id = type == fourCharacterCode("avc1")   ? AV_CODEC_ID_H264
                    : type == fourCharacterCode("hvc1") ? AV_CODEC_ID_HEVC
                                                        : AV_CODEC_ID_PRORES;
    par->codec_tag = mfw::muxerTag(type);
    par->width = static_cast<int>(video->width);
    par->height = static_cast<int>(video->height);
    par->format = par->codec_id == AV_CODEC_ID_PRORES ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P;
    par->color_primaries = AVCOL_PRI_BT709;
    par->color_trc = AVCOL_TRC_BT709;
    par->color_space = AVCOL_SPC_BT709;
    par->color_range = AVCOL_RANGE_MPEG;
    par->field_order = AV_FIELD_PROGRESSIVE;
    par->sample_aspect_ratio = AVRational{1, 1};
    if (const auto& record = core.encoder->decoderConfiguration()) {
      par->extradata =
          static_cast<std::uint8_t*>(av_mallocz(record->size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (par->extradata == nullptr)
        throw MovieFileWriterError(MovieFileWriterError::Case::writerRejectedInputs);
      std::copy(record->begin(), record->end(), par->extradata);
      par->extradata_size = static_cast<int>(record->size());
    }
    stream->time_base = AVRational{1, mfw::videoTimescale};
    const FrameRate rate = settings.frameRate;
    stream->avg_frame_rate =
        AVRational{static_cast<int>(rate.numerator), static_cast<int>(rate.denominator)};
    core.videoStream = stream;
  }

  if (audio) {
    if (audio->sampleRate < 1 || audio->sampleRate > 768'000)
      throw MovieFileWriterError(MovieFileWriterError::Case::unsupportedAudioFormat);
    AVStream* stream = avformat_new_stream(core.format, nullptr);
    if (stream == nullptr)
      throw MovieFileWriterError(MovieFileWriterError::Case::writerRejectedInputs);
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_PCM_S24LE;
    par->sample_rate = static_cast<int>(audio->sampleRate);
    av_channel_layout_default(&par->ch_layout, 2);
    par->bits_per_coded_sample = 24;
    par->block_align = 6;
    par->format = AV_SAMPLE_FMT_S32;
    stream->time_base = AVRational{1, static_cast<int>(audio->sampleRate)};
    core.audioStream = stream;
    sampleRate_ = audio->sampleRate;
    core.sampleRate = audio->sampleRate;
    // One second waits at most; the ring holds two so a block arriving at the edge fits.
    core.frameRingFrames = static_cast<std::size_t>(audio->sampleRate) * 2;
    core.frameRing.assign(core.frameRingFrames * 2, 0.0f);
    core.audioItems.resize(mfw::audioItemCapacity);
    core.pcm.reserve(static_cast<std::size_t>(audio->sampleRate) * 6);
  }
}

MovieFileWriter::~MovieFileWriter() {
  if (!core_ || !core_->queue) return;
  {
    std::lock_guard guard(core_->lock);
    if (core_->ended) return;
    core_->ended = true;
  }
  // Unfinished: what the fragments hold so far stays playable.
  core_->queue->async([core = core_] { core->end(true, false, nullptr); });
}

bool MovieFileWriter::startWriting() {
  Core& core = *core_;
  if (core.status != Core::Status::unknown) return false;
  std::shared_ptr<const Error> failure;
  int status = avio_open(&core.format->pb, url_.c_str(), AVIO_FLAG_WRITE);
  if (status < 0) {
    failure = std::make_shared<SystemError>(
        mfw::role, status,
        fmt::format("The movie file could not be created: {}", mfw::ffmpegMessage(status)));
  } else {
    AVDictionary* options = nullptr;
    const bool configurationKnown = core.videoStream == nullptr ||
                                    core.videoStream->codecpar->extradata_size > 0 ||
                                    core.videoStream->codecpar->codec_id == AV_CODEC_ID_PRORES;
    if (configurationKnown) {
      // The header goes out at once, so that a movie killed at any moment opens. A track's
      // start time then rides in its first fragment's decode time, not in an edit list of
      // the header: with no shift to zero, a picture track that begins late stays late.
      av_dict_set(&options, "movflags", "+empty_moov+frag_discont", 0);
      av_dict_set(&options, "use_editlist", "0", 0);
      core.format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    } else {
      // Without the decoder's configuration the header waits for the first packets, and
      // carries each track's start time in its edit list.
      av_dict_set(&options, "movflags", "+empty_moov+delay_moov", 0);
    }
    av_dict_set_int(&options, "frag_duration", mfw::shortFragmentDuration, 0);
    // Each fragment's samples wait in the muxer until it is complete, so flushing after
    // every packet reaches the file once per fragment: a kill loses at most the fragment
    // under way, not what the output buffer held.
    core.format->flush_packets = 1;
    status = avformat_write_header(core.format, &options);
    av_dict_free(&options);
    if (status >= 0) avio_flush(core.format->pb);
    if (status < 0) {
      failure = std::make_shared<SystemError>(
          mfw::role, status,
          fmt::format("The movie could not be started: {}", mfw::ffmpegMessage(status)));
      core.closeFile();
      removeFile(url_);
    }
  }
  if (failure) {
    std::lock_guard guard(core.lock);
    core.error = std::move(failure);
    core.status = Core::Status::failed;
    core.muxerBroken = true;
    return false;
  }
  core.status = Core::Status::writing;
  core.queue = std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.movie-writer");
  // The queue takes what the owner appended every 5 ms: waking it for each append
  // would allocate on the owner's thread.
  core.drainTimer =
      core.queue->every(std::chrono::milliseconds(5), std::chrono::milliseconds(5),
                        std::chrono::milliseconds(1), [weak = std::weak_ptr<Core>(core_)] {
                          if (auto core = weak.lock()) core->drainQueued(false);
                        });
  return true;
}

bool MovieFileWriter::isWriting() const {
  return !finishing_ && core_->status == Core::Status::writing;
}

bool MovieFileWriter::hasVideoInput() const { return core_->videoStream != nullptr; }
bool MovieFileWriter::hasAudioInput() const { return core_->audioStream != nullptr; }

bool MovieFileWriter::isVideoReadyForMoreMediaData() const {
  if (!hasVideoInput() || !isWriting()) return false;
  std::lock_guard guard(core_->lock);
  return core_->pictureCount < core_->pictures.size();
}

bool MovieFileWriter::isAudioReadyForMoreMediaData() const {
  if (!hasAudioInput() || !isWriting()) return false;
  std::lock_guard guard(core_->lock);
  return core_->queuedFrames < sampleRate_ && core_->audioCount < core_->audioItems.size();
}

std::shared_ptr<const Error> MovieFileWriter::failure() const {
  std::lock_guard guard(core_->lock);
  if (core_->status != Core::Status::failed) return nullptr;
  if (core_->error) return core_->error;
  return std::make_shared<MovieFileWriterError>(MovieFileWriterError::Case::stoppedUnexpectedly);
}

void MovieFileWriter::beginSession(std::int64_t atNanoseconds) {
  if (sessionStart_ || !isWriting()) return;
  sessionStart_ = atNanoseconds;
  if (hasAudioInput()) {
    nextAudioFrame_ = mfw::frameOf(atNanoseconds, std::max<std::int64_t>(1, sampleRate_));
    sessionStartFrame_ = nextAudioFrame_;
  }
}

MovieFileWriter::AppendOutcome MovieFileWriter::appendVideo(const PixelBuffer& picture,
                                                            std::int64_t presentationNanoseconds) {
  if (!hasVideoInput()) return AppendOutcome::dropped;
  if (!isWriting()) return AppendOutcome::failed;
  if (sessionStart_ && presentationNanoseconds < *sessionStart_)
    return AppendOutcome::beforeSession;
  if (!isVideoReadyForMoreMediaData()) return AppendOutcome::dropped;
  if (lastVideoNanoseconds_ && *lastVideoNanoseconds_ >= presentationNanoseconds)
    return AppendOutcome::dropped;
  const MovieVideoTrackFormat& format = *core_->video;
  if (!picture || picture.width() != format.sourceWidth.value_or(format.width) ||
      picture.height() != format.sourceHeight.value_or(format.height))
    return AppendOutcome::dropped;
  const std::int64_t start = sessionStart_.value_or(presentationNanoseconds);
  const std::int64_t tick =
      av_rescale(presentationNanoseconds - start, mfw::videoTimescale, mfw::nanosecondsPerSecond);
  // The muxer refuses two pictures at one time as an error.
  if (lastVideoTick_ && tick <= *lastVideoTick_) return AppendOutcome::dropped;
  if (!sessionStart_) beginSession(presentationNanoseconds);
  {
    std::lock_guard guard(core_->lock);
    Core::Picture& slot =
        core_->pictures[(core_->pictureHead + core_->pictureCount) % core_->pictures.size()];
    slot.buffer = picture;
    slot.tick = tick;
    ++core_->pictureCount;
  }
  lastVideoNanoseconds_ = presentationNanoseconds;
  lastVideoTick_ = tick;
  return AppendOutcome::appended;
}

MovieFileWriter::AppendOutcome MovieFileWriter::appendAudio(std::span<const float> left,
                                                            std::span<const float> right,
                                                            std::int64_t startFrame) {
  if (!hasAudioInput()) return AppendOutcome::dropped;
  if (!isWriting()) return AppendOutcome::failed;
  const auto n = static_cast<std::int64_t>(std::min(left.size(), right.size()));
  if (n <= 0) return AppendOutcome::dropped;
  const std::int64_t r = std::max<std::int64_t>(1, sampleRate_);
  if (!sessionStart_) {
    if (hasVideoInput()) {
      statistics_.discardedAudioFrameCount += n;
      return AppendOutcome::dropped;
    }
    beginSession(mfw::nanosecondsOfFrame(startFrame, sampleRate_));
  }
  if (!nextAudioFrame_ || !isAudioReadyForMoreMediaData()) return AppendOutcome::dropped;
  const std::int64_t d = *nextAudioFrame_ - startFrame;
  if (d >= n) {
    statistics_.discardedAudioFrameCount += n;
    return AppendOutcome::dropped;
  }
  const std::int64_t skip = std::max<std::int64_t>(0, d);
  statistics_.discardedAudioFrameCount += skip;
  const std::int64_t f = startFrame + skip;
  const std::int64_t g = f - *nextAudioFrame_;
  if (g > 0 && g > maximumFilledGapSeconds_ * r) {
    ++statistics_.unfilledAudioGapCount;
  } else if (g > 0) {
    const AppendOutcome filled = writeSilence(f);
    if (filled != AppendOutcome::appended) return filled;
    if (!isAudioReadyForMoreMediaData()) return AppendOutcome::dropped;
  }
  return queueAudio(left, right, skip, f, n - skip);
}

MovieFileWriter::AppendOutcome MovieFileWriter::writeSilence(std::int64_t until) {
  const std::int64_t r = std::max<std::int64_t>(1, sampleRate_);
  const std::int64_t step = std::max<std::int64_t>(1, r / 10);
  while (*nextAudioFrame_ < until) {
    if (!isAudioReadyForMoreMediaData()) return AppendOutcome::dropped;
    const std::int64_t frames = std::min(step, until - *nextAudioFrame_);
    {
      std::lock_guard guard(core_->lock);
      Core::AudioItem& item =
          core_->audioItems[(core_->audioHead + core_->audioCount) % core_->audioItems.size()];
      item = Core::AudioItem{*nextAudioFrame_ - *sessionStartFrame_, frames, true, 0};
      ++core_->audioCount;
    }
    *nextAudioFrame_ += frames;
    statistics_.silenceFilledFrameCount += frames;
  }
  return AppendOutcome::appended;
}

MovieFileWriter::AppendOutcome MovieFileWriter::queueAudio(std::span<const float> left,
                                                           std::span<const float> right,
                                                           std::int64_t skip,
                                                           std::int64_t firstFrame,
                                                           std::int64_t count) {
  {
    std::lock_guard guard(core_->lock);
    Core& core = *core_;
    if (count > static_cast<std::int64_t>(core.frameRingFrames) - core.queuedFrames)
      return AppendOutcome::dropped;
    Core::AudioItem& item =
        core.audioItems[(core.audioHead + core.audioCount) % core.audioItems.size()];
    item = Core::AudioItem{firstFrame - *sessionStartFrame_, count, false, core.frameWrite};
    std::size_t slot = core.frameWrite;
    for (std::int64_t i = 0; i < count; ++i) {
      core.frameRing[slot * 2] = left[static_cast<std::size_t>(skip + i)];
      core.frameRing[slot * 2 + 1] = right[static_cast<std::size_t>(skip + i)];
      slot = (slot + 1) % core.frameRingFrames;
    }
    core.frameWrite = slot;
    core.queuedFrames += count;
    ++core.audioCount;
  }
  nextAudioFrame_ = firstFrame + count;
  return AppendOutcome::appended;
}

void MovieFileWriter::finish(std::function<void(FinishOutcome)> completion) {
  Core& core = *core_;
  bool running = false;
  {
    std::lock_guard guard(core.lock);
    running = core.queue && !core.ended && !finishing_;
    if (running) core.ended = true;
  }
  if (!running) {
    FinishOutcome outcome{FinishOutcome::Kind::failed, failure()};
    if (!outcome.error)
      outcome.error =
          std::make_shared<MovieFileWriterError>(MovieFileWriterError::Case::stoppedUnexpectedly);
    if (completion) completion(std::move(outcome));
    return;
  }
  finishing_ = true;
  // A movie that never began is removed; a failed encoder still leaves what was muxed,
  // which is finished into a movie.
  const bool empty = !sessionStart_;
  std::function<void()> begin = [core = core_, empty, completion = std::move(completion)] {
    core->queue->async([core, empty, completion] { core->end(empty, empty, completion); });
  };
  FinishHold hold;
  {
    std::lock_guard guard(mfw::finishHoldLock());
    hold = mfw::finishHold();
  }
  if (hold) {
    hold(std::move(begin));
  } else {
    begin();
  }
}

void MovieFileWriter::setFinishHoldForTesting(FinishHold hold) {
  std::lock_guard guard(mfw::finishHoldLock());
  mfw::finishHold() = std::move(hold);
}

void MovieFileWriter::prepareEncodersOnce() {
  static std::mutex mutex;
  static bool hasPreparedEncoders = false;
  {
    std::lock_guard guard(mutex);
    if (hasPreparedEncoders) return;
    hasPreparedEncoders = true;
  }
  static SerialQueue* queue = new SerialQueue("fi.quolbaxen.Vorlantic.encoder-warm-up");
  queue->async([] {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    for (const RecordingVideoCodec codec :
         {RecordingVideoCodec::hevc, RecordingVideoCodec::proRes422}) {
      const std::filesystem::path file =
          folder / ("Vorlantic-prepare-" + Uuid::random().string() + ".mov");
      try {
        MovieVideoTrackFormat video{
            1920,         1080,        codec, 20000, 2.0, 60.0, movie32BGRAPixelFormat,
            std::nullopt, std::nullopt};
        auto writer =
            std::make_unique<MovieFileWriter>(file, video, MovieAudioTrackFormat{48000}, 10);
        if (writer->startWriting()) {
          std::mutex done;
          std::condition_variable finished;
          bool over = false;
          writer->finish([&](FinishOutcome) {
            std::lock_guard g(done);
            over = true;
            finished.notify_all();
          });
          std::unique_lock g(done);
          finished.wait(g, [&] { return over; });
        }
      } catch (const std::exception&) {
      }
      removeFile(file);
    }
  });
}

}  // namespace vorlantic
