#include "outputs/replay/replay_clip_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "outputs/encoding/aac_program_encoder.h"
#include "sources/media/ffmpeg_log.h"
#include "platform/serial_queue.h"

namespace vorlantic {

namespace replay_clip {

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
constexpr int videoTimescale = 90000;
constexpr int chunkFrames = 1024;
// How far ahead of the other an input may run in the interleave.
constexpr std::int64_t interleaveNanoseconds = nanosecondsPerSecond;

enum class WriterStatus { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };

std::string ffmpegMessage(int status) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(status, buffer, sizeof buffer);
  return buffer;
}

std::string describe(ReplayClipWriterError::Case errorCase, const std::string& detail) {
  using Case = ReplayClipWriterError::Case;
  switch (errorCase) {
    case Case::writerUnavailable:
      return "The replay clip could not be created (" + detail + ").";
    case Case::failed:
      return "The replay clip could not be written (" + detail + ").";
    case Case::writerRejectedInputs:
      return "The replay clip's writer refused its own inputs.";
    case Case::refusedSample:
      return "The replay clip's writer refused an already-encoded frame.";
  }
  return {};
}

unsigned int muxerTag(std::uint32_t type) {
  return MKTAG(type >> 24 & 0xff, type >> 16 & 0xff, type >> 8 & 0xff, type & 0xff);
}

std::int64_t frameAt(std::int64_t nanoseconds, std::int64_t rate) {
  std::int64_t seconds = nanoseconds / nanosecondsPerSecond;
  std::int64_t remainder = nanoseconds % nanosecondsPerSecond;
  if (remainder < 0) {
    remainder += nanosecondsPerSecond;
    seconds -= 1;
  }
  return seconds * rate + (remainder * rate + nanosecondsPerSecond / 2) / nanosecondsPerSecond;
}

struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// One muxer fed by two inputs. Each input asks for data when it has room; a packet is
// written once every unfinished input has one waiting, oldest first.
class Muxer {
 public:
  static constexpr int inputCount = 2;

  explicit Muxer(AVFormatContext* format) : format_(format) {}

  WriterStatus status() {
    std::lock_guard guard(lock_);
    return status_;
  }
  std::string errorText() {
    std::lock_guard guard(lock_);
    return errorText_;
  }
  void setStatus(WriterStatus status, std::string errorText = {}) {
    std::lock_guard guard(lock_);
    status_ = status;
    if (!errorText.empty()) errorText_ = std::move(errorText);
  }

  // Ends the askers' hold on the muxer once their queues are gone.
  void releaseAskers() {
    std::lock_guard guard(lock_);
    for (Input& in : inputs_) {
      in.queue = nullptr;
      in.ask = nullptr;
      in.waiting = false;
    }
  }

  void setAsker(int input, TaskQueue* queue, std::function<void()> ask) {
    std::lock_guard guard(lock_);
    inputs_[input].queue = queue;
    inputs_[input].ask = std::move(ask);
  }

  // Whether the input has room; when not, it is asked again once it has.
  bool readyOrAskLater(int input) {
    std::lock_guard guard(lock_);
    Input& in = inputs_[input];
    if (hasRoomLocked(in)) return true;
    in.waiting = true;
    return false;
  }

  // False when the packet does not follow the input's previous one.
  bool append(int input, Packet packet, std::int64_t nanoseconds) {
    std::vector<std::pair<TaskQueue*, std::function<void()>>> asks;
    {
      std::lock_guard guard(lock_);
      Input& in = inputs_[input];
      if (packet->size <= 0 || (in.lastDts && packet->dts <= *in.lastDts)) return false;
      in.lastDts = packet->dts;
      in.pending.push_back({std::move(packet), nanoseconds});
      pumpLocked(asks);
    }
    for (auto& [queue, ask] : asks) queue->async(std::move(ask));
    return true;
  }

  void finish(int input) {
    std::vector<std::pair<TaskQueue*, std::function<void()>>> asks;
    {
      std::lock_guard guard(lock_);
      inputs_[input].finished = true;
      pumpLocked(asks);
    }
    for (auto& [queue, ask] : asks) queue->async(std::move(ask));
  }

  // After both inputs ended: whatever still waits goes out in time order.
  void flushAll() {
    std::vector<std::pair<TaskQueue*, std::function<void()>>> asks;
    std::lock_guard guard(lock_);
    for (Input& in : inputs_) in.finished = true;
    pumpLocked(asks);
  }

 private:
  struct Pending {
    Packet packet;
    std::int64_t nanoseconds = 0;
  };
  struct Input {
    std::deque<Pending> pending;
    std::optional<std::int64_t> lastDts;
    bool finished = false;
    bool waiting = false;
    TaskQueue* queue = nullptr;
    std::function<void()> ask;
  };

  static bool hasRoomLocked(const Input& in) {
    return in.pending.empty() ||
           in.pending.back().nanoseconds - in.pending.front().nanoseconds < interleaveNanoseconds;
  }

  void pumpLocked(std::vector<std::pair<TaskQueue*, std::function<void()>>>& asks) {
    while (status_ == WriterStatus::writing) {
      int next = -1;
      bool blocked = false;
      for (int i = 0; i < inputCount; ++i) {
        const Input& in = inputs_[i];
        if (in.pending.empty()) {
          if (!in.finished) blocked = true;
          continue;
        }
        if (next < 0 || in.pending.front().nanoseconds < inputs_[next].pending.front().nanoseconds)
          next = i;
      }
      if (blocked || next < 0) break;
      Packet packet = std::move(inputs_[next].pending.front().packet);
      inputs_[next].pending.pop_front();
      const int written = av_interleaved_write_frame(format_, packet.get());
      if (written < 0) {
        status_ = WriterStatus::failed;
        errorText_ = ffmpegMessage(written);
      }
    }
    for (Input& in : inputs_) {
      if (in.waiting && (hasRoomLocked(in) || status_ != WriterStatus::writing) && in.queue) {
        in.waiting = false;
        asks.emplace_back(in.queue, in.ask);
      }
    }
  }

  std::mutex lock_;
  AVFormatContext* format_;
  WriterStatus status_ = WriterStatus::unknown;
  std::string errorText_;
  Input inputs_[inputCount];
};

struct AppendState {
  // Written by the input's queue, read by the waiting writer when it gives up.
  std::atomic<std::size_t> index = 0;
  std::atomic<std::int64_t> invocations = 0;
  std::exception_ptr failure;
  std::mutex lock;
  std::condition_variable signal;
  bool done = false;

  void finish(std::exception_ptr reason = nullptr) {
    std::lock_guard guard(lock);
    if (done) return;
    failure = reason;
    done = true;
    signal.notify_all();
  }
};

// One input's feeding: `next` appends the sample at an index (false when refused).
struct AppendHandle {
  std::shared_ptr<AppendState> state;
  std::string label;
  std::shared_ptr<Muxer> muxer;

  void wait(std::chrono::nanoseconds timeout) const {
    std::unique_lock guard(state->lock);
    if (!state->signal.wait_for(guard, timeout, [&] { return state->done; })) {
      const std::size_t taken = state->index;
      const std::int64_t invocations = state->invocations;
      guard.unlock();
      throw ReplayClipWriterError(
          ReplayClipWriterError::Case::failed,
          fmt::format("the writer stopped asking for {} data after {} samples (status {}, {} "
                      "callbacks)",
                      label, taken, static_cast<int>(muxer->status()), invocations));
    }
    if (state->failure) std::rethrow_exception(state->failure);
  }
};

AppendHandle feed(int input, std::size_t count, std::function<bool(std::size_t)> next,
                  const std::shared_ptr<Muxer>& muxer, SerialQueue& queue, std::string label) {
  auto state = std::make_shared<AppendState>();
  auto ask = std::make_shared<std::function<void()>>();
  *ask = [state, count, next = std::move(next), muxer, input] {
    state->invocations += 1;
    if (!muxer->readyOrAskLater(input)) return;
    while (muxer->status() == WriterStatus::writing) {
      if (state->index >= count) {
        muxer->finish(input);
        state->finish();
        return;
      }
      const std::size_t index = state->index++;
      if (!next(index)) {
        muxer->finish(input);
        state->finish(std::make_exception_ptr(
            ReplayClipWriterError(ReplayClipWriterError::Case::refusedSample)));
        return;
      }
      if (!muxer->readyOrAskLater(input)) return;
    }
    const std::string text = muxer->errorText();
    state->finish(std::make_exception_ptr(ReplayClipWriterError(
        ReplayClipWriterError::Case::failed, text.empty() ? "the writer stopped" : text)));
  };
  muxer->setAsker(input, &queue, [ask] { (*ask)(); });
  queue.async([ask] { (*ask)(); });
  return AppendHandle{std::move(state), std::move(label), muxer};
}

struct FormatFree {
  void operator()(AVFormatContext* format) const {
    if (format->pb != nullptr) avio_closep(&format->pb);
    avformat_free_context(format);
  }
};

bool setExtradata(AVCodecParameters* par, const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return true;
  par->extradata =
      static_cast<std::uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (par->extradata == nullptr) return false;
  std::copy(bytes.begin(), bytes.end(), par->extradata);
  par->extradata_size = static_cast<int>(bytes.size());
  return true;
}

}  // namespace replay_clip

ReplayClipWriterError::ReplayClipWriterError(Case errorCase, std::string detail)
    : Error(replay_clip::describe(errorCase, detail)),
      case_(errorCase),
      detail_(std::move(detail)) {}

std::string ReplayClipWriter::pathExtension(const ReplayVideoFormat& format) {
  return format.codecType == fourCharacterCode("avc1") ? "mp4" : "mov";
}

std::vector<ReplayAudioChunk> ReplayClipWriter::audioSamples(const ReplayPCMCut& cut) {
  std::vector<ReplayAudioChunk> chunks;
  const std::size_t frames = std::min(cut.left.size(), cut.right.size());
  for (std::size_t first = 0; first < frames; first += replay_clip::chunkFrames) {
    ReplayAudioChunk chunk;
    chunk.startFrame = cut.startFrame + static_cast<std::int64_t>(first);
    chunk.offset = first;
    chunk.frameCount = std::min<std::size_t>(replay_clip::chunkFrames, frames - first);
    chunks.push_back(chunk);
  }
  return chunks;
}

namespace replay_clip {

void writeOrThrow(const ReplayClipCut& cut, const std::filesystem::path& url,
                  int audioBitrateKilobitsPerSecond, int sampleRate,
                  std::chrono::nanoseconds feedTimeout, bool& fileMade) {
  using Case = ReplayClipWriterError::Case;
  if (cut.samples.empty() || !cut.formatDescription)
    throw ReplayClipWriterError(Case::writerUnavailable, "the buffer held nothing");
  installFFmpegLogRouting();
  const ReplayVideoFormat& video = *cut.formatDescription;
  const std::string container = ReplayClipWriter::pathExtension(video) == "mp4" ? "mp4" : "mov";
  AVFormatContext* made = nullptr;
  const int allocated =
      avformat_alloc_output_context2(&made, nullptr, container.c_str(), url.c_str());
  if (allocated < 0 || made == nullptr)
    throw ReplayClipWriterError(Case::writerUnavailable, ffmpegMessage(allocated));
  std::unique_ptr<AVFormatContext, FormatFree> format(made);

  // The pictures pass through; only their description is given.
  AVStream* videoStream = avformat_new_stream(format.get(), nullptr);
  if (videoStream == nullptr) throw ReplayClipWriterError(Case::writerRejectedInputs);
  {
    AVCodecParameters* par = videoStream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = video.codecType == fourCharacterCode("avc1")   ? AV_CODEC_ID_H264
                    : video.codecType == fourCharacterCode("hvc1") ? AV_CODEC_ID_HEVC
                                                                   : AV_CODEC_ID_PRORES;
    if (par->codec_id == AV_CODEC_ID_PRORES) par->codec_tag = muxerTag(video.codecType);
    par->width = static_cast<int>(video.width);
    par->height = static_cast<int>(video.height);
    par->format = par->codec_id == AV_CODEC_ID_PRORES ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P;
    par->color_primaries = AVCOL_PRI_BT709;
    par->color_trc = AVCOL_TRC_BT709;
    par->color_space = AVCOL_SPC_BT709;
    par->color_range = AVCOL_RANGE_MPEG;
    par->sample_aspect_ratio = AVRational{1, 1};
    if (!setExtradata(par, video.decoderConfiguration))
      throw ReplayClipWriterError(Case::writerRejectedInputs);
    videoStream->time_base = AVRational{1, videoTimescale};
  }

  const std::vector<ReplayAudioChunk> chunks =
      cut.audio ? ReplayClipWriter::audioSamples(*cut.audio) : std::vector<ReplayAudioChunk>{};
  std::unique_ptr<AACProgramEncoder> encoder;
  AVStream* audioStream = nullptr;
  if (!chunks.empty()) {
    try {
      encoder = std::make_unique<AACProgramEncoder>(
          ProgramAudioEncoderSettings{sampleRate, audioBitrateKilobitsPerSecond});
    } catch (const Error&) {
      throw ReplayClipWriterError(Case::writerRejectedInputs);
    }
    audioStream = avformat_new_stream(format.get(), nullptr);
    if (audioStream == nullptr) throw ReplayClipWriterError(Case::writerRejectedInputs);
    AVCodecParameters* par = audioStream->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_AAC;
    par->sample_rate = sampleRate;
    par->frame_size = chunkFrames;
    par->bit_rate = static_cast<std::int64_t>(audioBitrateKilobitsPerSecond) * 1000;
    av_channel_layout_default(&par->ch_layout, 2);
    try {
      if (!setExtradata(par, encoder->streamConfiguration()))
        throw ReplayClipWriterError(Case::writerRejectedInputs);
    } catch (const ProgramAudioEncoderError&) {
      throw ReplayClipWriterError(Case::writerRejectedInputs);
    }
    audioStream->time_base = AVRational{1, sampleRate};
  }

  const int opened = avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (opened < 0) throw ReplayClipWriterError(Case::writerUnavailable, ffmpegMessage(opened));
  fileMade = true;
  const int started = avformat_write_header(format.get(), nullptr);
  if (started < 0) {
    const std::string text = ffmpegMessage(started);
    throw ReplayClipWriterError(Case::writerUnavailable,
                                text.empty() ? "the writer would not start" : text);
  }

  auto muxer = std::make_shared<Muxer>(format.get());
  muxer->setStatus(WriterStatus::writing);
  const std::int64_t start = cut.startNanoseconds;
  const AVRational nanos{1, static_cast<int>(nanosecondsPerSecond)};

  auto videoPacket = [&cut, &muxer, videoStream, start, nanos](std::size_t index) {
    const EncodedVideoPacket& encoded = *cut.samples[index];
    Packet packet(av_packet_alloc());
    if (!packet || encoded.data.empty() ||
        av_new_packet(packet.get(), static_cast<int>(encoded.data.size())) < 0)
      return false;
    std::copy(encoded.data.begin(), encoded.data.end(), packet->data);
    const std::int64_t pts = ReplayGOPSegment::nanoseconds(encoded.presentationTime) - start;
    const std::int64_t dts = encoded.decodeTime.isValid()
                                 ? ReplayGOPSegment::nanoseconds(encoded.decodeTime) - start
                                 : pts;
    packet->pts = av_rescale_q(pts, nanos, videoStream->time_base);
    packet->dts = av_rescale_q(dts, nanos, videoStream->time_base);
    packet->duration = av_rescale_q(ReplayGOPSegment::nanoseconds(encoded.duration), nanos,
                                    videoStream->time_base);
    if (encoded.isKeyframe) packet->flags |= AV_PKT_FLAG_KEY;
    packet->stream_index = videoStream->index;
    return muxer->append(0, std::move(packet), dts);
  };

  // Sound: each chunk taken is encoded at once; after the last, silence pushes the
  // encoder's held-back frames out, and packets past the cut's end are left out.
  const std::int64_t startFrame = frameAt(start, sampleRate);
  const std::int64_t endFrame =
      chunks.empty()
          ? 0
          : chunks.back().startFrame + static_cast<std::int64_t>(chunks.back().frameCount);
  auto audioPacket = [&](std::size_t index) {
    const ReplayAudioChunk& chunk = chunks[index];
    const std::span<const float> left(cut.audio->left.data() + chunk.offset, chunk.frameCount);
    const std::span<const float> right(cut.audio->right.data() + chunk.offset, chunk.frameCount);
    std::vector<EncodedAudioPacket> packets;
    try {
      packets = encoder->encode(left, right, chunk.startFrame);
      if (index + 1 == chunks.size()) {
        const std::int64_t tail =
            (chunkFrames - (endFrame - chunks.front().startFrame) % chunkFrames) % chunkFrames +
            2 * chunkFrames;
        const std::vector<float> silence(static_cast<std::size_t>(tail), 0.0f);
        for (auto& more : encoder->encode(silence, silence, endFrame))
          packets.push_back(std::move(more));
      }
    } catch (const Error& failure) {
      muxer->setStatus(WriterStatus::failed, failure.description());
      return true;  // the writer stopped: reported as such, not as a refusal
    }
    for (const EncodedAudioPacket& encoded : packets) {
      if (encoded.startFrame >= endFrame) continue;
      Packet packet(av_packet_alloc());
      if (!packet || av_new_packet(packet.get(), static_cast<int>(encoded.data.size())) < 0)
        return false;
      std::copy(encoded.data.begin(), encoded.data.end(), packet->data);
      packet->pts = encoded.startFrame - startFrame;
      packet->dts = packet->pts;
      packet->duration = encoded.frameCount;
      packet->stream_index = audioStream->index;
      const std::int64_t at = av_rescale(packet->pts, nanosecondsPerSecond, sampleRate);
      if (!muxer->append(1, std::move(packet), at)) return false;
    }
    return true;
  };

  std::optional<AppendHandle> videoHandle, audioHandle;
  {
    SerialQueue videoQueue("fi.quolbaxen.Vorlantic.replay-clip-video");
    SerialQueue audioQueue("fi.quolbaxen.Vorlantic.replay-clip-audio");
    try {
      videoHandle = feed(0, cut.samples.size(), videoPacket, muxer, videoQueue, "video");
      if (chunks.empty())
        muxer->finish(1);
      else
        audioHandle = feed(1, chunks.size(), audioPacket, muxer, audioQueue, "audio");
      videoHandle->wait(feedTimeout);
      if (audioHandle) audioHandle->wait(feedTimeout);
    } catch (...) {
      // Neither queue may feed on once this call is done with the muxer.
      muxer->setStatus(WriterStatus::cancelled);
      muxer->releaseAskers();
      throw;
    }
  }
  muxer->releaseAskers();
  muxer->flushAll();
  if (muxer->status() != WriterStatus::writing) {
    const std::string text = muxer->errorText();
    throw ReplayClipWriterError(Case::failed, text.empty() ? "the writer stopped" : text);
  }
  const int ended = av_write_trailer(format.get());
  if (ended < 0) throw ReplayClipWriterError(Case::failed, ffmpegMessage(ended));
  const int closed = avio_closep(&format->pb);
  if (closed < 0) throw ReplayClipWriterError(Case::failed, ffmpegMessage(closed));
  muxer->setStatus(WriterStatus::completed);
}

}  // namespace replay_clip

void ReplayClipWriter::write(const ReplayClipCut& cut, const std::filesystem::path& url,
                             int audioBitrateKilobitsPerSecond, int sampleRate,
                             std::chrono::nanoseconds feedTimeout) {
  bool fileMade = false;
  try {
    replay_clip::writeOrThrow(cut, url, audioBitrateKilobitsPerSecond, sampleRate, feedTimeout,
                              fileMade);
  } catch (...) {
    // A movie cut off before its index cannot play, and no list names it.
    if (fileMade) {
      std::error_code ignored;
      std::filesystem::remove(url, ignored);
    }
    throw;
  }
}

}  // namespace vorlantic
