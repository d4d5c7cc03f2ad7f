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
#include "platform/serial_queue.h"
#include "sources/media/ffmpeg_log.h"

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

// The file behind a gate: the muxer writes into this buffer, the gate sees each write
// before the file takes it.
struct GatedOutput {
  static constexpr int bufferSize = 4096;

  AVIOContext* file = nullptr;
  ReplayClipOutputGate* gate = nullptr;
  std::int64_t position = 0;

  static int write(void* opaque, std::uint8_t* bytes, int size) {
    auto* self = static_cast<GatedOutput*>(opaque);
    self->gate->willWrite(self->position, static_cast<std::size_t>(size));
    avio_write(self->file, bytes, size);
    if (self->file->error < 0) return self->file->error;
    self->position += size;
    return size;
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<GatedOutput*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) return avio_size(self->file);
    const std::int64_t at = avio_seek(self->file, offset, whence & ~AVSEEK_FORCE);
    if (at >= 0) self->position = at;
    return at;
  }
};

// One input's feeding, shared by its queue and the waiting writer.
struct AppendState {
  std::atomic<std::size_t> index = 0;
  std::atomic<std::int64_t> invocations = 0;
  std::atomic<bool> ended = false;
  std::exception_ptr failure;
  std::mutex lock;
  std::condition_variable signal;
  bool done = false;

  void finish(std::exception_ptr reason = nullptr) {
    std::lock_guard guard(lock);
    if (done) return;
    failure = reason;
    done = true;
    ended = true;
    signal.notify_all();
  }
};

struct AppendHandle {
  std::shared_ptr<AppendState> state;
  std::string label;

  // False when the input went `timeout` without ending; throws the failure it ended with.
  bool wait(std::chrono::nanoseconds timeout) const {
    std::unique_lock guard(state->lock);
    if (!state->signal.wait_for(guard, timeout, [&] { return state->done; })) return false;
    if (state->failure) std::rethrow_exception(state->failure);
    return true;
  }

  ReplayClipWriterError stoppedAsking(WriterStatus status) const {
    return ReplayClipWriterError(
        ReplayClipWriterError::Case::failed,
        fmt::format("the writer stopped asking for {} data after {} samples (status {}, {} "
                    "callbacks)",
                    label, state->index.load(), static_cast<int>(status),
                    state->invocations.load()));
  }
};

// Everything one write uses, in one place that outlives the call when it has to: a write
// to the file may be held by a stalled disk for as long as the disk likes, and the caller
// gives it up without waiting for it. Whoever lets go of the session last (the caller, or
// the queue whose write at last returned) closes the file, and removes it unless complete.
//
// The two inputs each ask for data when they have room; a packet is written once every
// unfinished input has one waiting, oldest first. One thread at a time writes: a packet
// brought meanwhile is left to the thread writing, so that no thread ever waits on a
// write but the one making it, and the bookkeeping lock is never held across one.
class Session : public std::enable_shared_from_this<Session> {
 public:
  static constexpr int inputCount = 2;

  Session(const ReplayClipCut& cut, std::filesystem::path url, int audioBitrateKilobitsPerSecond,
          int sampleRate, std::shared_ptr<ReplayClipOutputGate> gate)
      : cut_(cut),
        url_(std::move(url)),
        audioBitrate_(audioBitrateKilobitsPerSecond),
        sampleRate_(sampleRate),
        gate_(std::move(gate)) {}

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ~Session() {
    // Nothing queued on them holds the session any more: they stop at once. The one
    // running this (when it is one of them) lets its thread go.
    for (auto& queue : queues_) queue.reset();
    if (format_ != nullptr) {
      closeOutput();
      avformat_free_context(format_);
    }
    // A movie cut off before its index cannot play, and no list names it.
    if (fileMade_ && status_.load() != WriterStatus::completed) {
      std::error_code ignored;
      std::filesystem::remove(url_, ignored);
    }
    if (gate_) gate_->closed();
  }

  void write(std::chrono::nanoseconds feedTimeout);

  WriterStatus status() const noexcept { return status_.load(); }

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
  using Ask = std::pair<TaskQueue*, std::function<void()>>;

  void prepare();
  AppendHandle feed(int input, std::size_t count, std::string label);
  bool videoPacket(std::size_t index);
  bool audioPacket(std::size_t index);
  void stopFeeding(std::chrono::nanoseconds writeAllowance);
  void endFeeding();
  int closeOutput();

  std::string errorText() {
    std::lock_guard guard(lock_);
    return errorText_;
  }
  void fail(std::string text) {
    std::lock_guard guard(lock_);
    failLocked(std::move(text));
  }
  void failLocked(std::string text) {
    WriterStatus expected = WriterStatus::writing;
    if (status_.compare_exchange_strong(expected, WriterStatus::failed))
      errorText_ = std::move(text);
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
    std::unique_lock guard(lock_);
    if (status_.load() != WriterStatus::writing) return true;  // the feed learns it from the status
    Input& in = inputs_[input];
    if (packet->size <= 0 || (in.lastDts && packet->dts <= *in.lastDts)) return false;
    in.lastDts = packet->dts;
    in.pending.push_back({std::move(packet), nanoseconds});
    pumpLocked(guard);
    return true;
  }

  void finishInput(int input) {
    std::unique_lock guard(lock_);
    inputs_[input].finished = true;
    pumpLocked(guard);
  }

  static bool hasRoomLocked(const Input& in) {
    return in.pending.empty() ||
           in.pending.back().nanoseconds - in.pending.front().nanoseconds < interleaveNanoseconds;
  }

  void collectAsksLocked(std::vector<Ask>& asks) {
    for (Input& in : inputs_) {
      if (in.waiting && in.queue != nullptr &&
          (hasRoomLocked(in) || status_.load() != WriterStatus::writing)) {
        in.waiting = false;
        asks.emplace_back(in.queue, in.ask);
      }
    }
  }

  Packet nextPacketLocked() {
    int next = -1;
    for (int i = 0; i < inputCount; ++i) {
      const Input& in = inputs_[i];
      if (in.pending.empty()) {
        if (!in.finished) return nullptr;
        continue;
      }
      if (next < 0 || in.pending.front().nanoseconds < inputs_[next].pending.front().nanoseconds)
        next = i;
    }
    if (next < 0) return nullptr;
    Packet packet = std::move(inputs_[next].pending.front().packet);
    inputs_[next].pending.pop_front();
    return packet;
  }

  // Entered and left with the lock held; drops it around each write and each ask.
  // `pumping_` ends only after the last ask went out, so that once it is false and the
  // status no longer writing, nothing touches the queues again.
  void pumpLocked(std::unique_lock<std::mutex>& guard) {
    if (pumping_) return;
    pumping_ = true;
    std::vector<Ask> asks;
    for (;;) {
      Packet packet;
      if (status_.load() == WriterStatus::writing) packet = nextPacketLocked();
      collectAsksLocked(asks);
      if (!packet && asks.empty()) break;
      guard.unlock();
      // The other input is asked before the write, so that it fills its room even while
      // the disk holds this one.
      for (auto& [queue, ask] : asks) queue->async(std::move(ask));
      asks.clear();
      const int written = packet ? av_interleaved_write_frame(format_, packet.get()) : 0;
      packet.reset();
      guard.lock();
      if (written < 0) failLocked(ffmpegMessage(written));
    }
    pumping_ = false;
    pumpEnded_.notify_all();
  }

  // What the feeds read; fixed before they start.
  const ReplayClipCut cut_;
  const std::filesystem::path url_;
  const int audioBitrate_;
  const int sampleRate_;
  const std::shared_ptr<ReplayClipOutputGate> gate_;
  std::vector<ReplayAudioChunk> chunks_;
  std::unique_ptr<AACProgramEncoder> encoder_;
  AVFormatContext* format_ = nullptr;
  std::optional<GatedOutput> gated_;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  std::int64_t startFrame_ = 0;
  std::int64_t endFrame_ = 0;
  bool fileMade_ = false;

  std::atomic<WriterStatus> status_ = WriterStatus::unknown;
  std::mutex lock_;  // the interleave's bookkeeping only, never held across a write
  std::string errorText_;
  bool pumping_ = false;
  std::condition_variable pumpEnded_;
  Input inputs_[inputCount];
  std::unique_ptr<SerialQueue> queues_[inputCount];
};

AppendHandle Session::feed(int input, std::size_t count, std::string label) {
  auto state = std::make_shared<AppendState>();
  auto ask = std::make_shared<std::function<void()>>();
  *ask = [self = shared_from_this(), state, count, input] {
    if (state->ended) return;  // a late ask after the input was done
    state->invocations += 1;
    if (!self->readyOrAskLater(input)) return;
    while (self->status() == WriterStatus::writing) {
      if (state->index >= count) {
        self->finishInput(input);
        state->finish();
        return;
      }
      const std::size_t index = state->index++;
      const bool appended = input == 0 ? self->videoPacket(index) : self->audioPacket(index);
      if (!appended) {
        self->finishInput(input);
        state->finish(std::make_exception_ptr(
            ReplayClipWriterError(ReplayClipWriterError::Case::refusedSample)));
        return;
      }
      if (!self->readyOrAskLater(input)) return;
    }
    const std::string text = self->errorText();
    state->finish(std::make_exception_ptr(ReplayClipWriterError(
        ReplayClipWriterError::Case::failed, text.empty() ? "the writer stopped" : text)));
  };
  SerialQueue& queue = *queues_[input];
  {
    std::lock_guard guard(lock_);
    inputs_[input].queue = &queue;
    inputs_[input].ask = [ask] { (*ask)(); };
  }
  queue.async([ask] { (*ask)(); });
  return AppendHandle{std::move(state), std::move(label)};
}

// The feeds are given up, and no write starts any more. A write under way is given up to
// `writeAllowance` to return; once none is, the queues are done with the session at once
// and the file is closed and removed before the caller hears of the failure. A write that
// does not return may be held by the disk for good: the caller goes without it, and the
// session ends when it returns.
void Session::stopFeeding(std::chrono::nanoseconds writeAllowance) {
  std::vector<std::function<void()>> released;
  bool writeUnderWay = false;
  {
    std::unique_lock guard(lock_);
    WriterStatus expected = WriterStatus::writing;
    status_.compare_exchange_strong(expected, WriterStatus::cancelled);
    for (Input& in : inputs_) {
      released.push_back(std::move(in.ask));
      in.ask = nullptr;
      in.queue = nullptr;
      in.waiting = false;
    }
    writeUnderWay = !pumpEnded_.wait_for(guard, writeAllowance, [&] { return !pumping_; });
  }
  released.clear();
  if (!writeUnderWay)
    for (auto& queue : queues_) queue.reset();
}

// Both feeds are done: their queues go (a late ask finds its input done), and whatever
// still waits goes out on this thread, in time order.
void Session::endFeeding() {
  std::vector<std::function<void()>> released;
  {
    std::lock_guard guard(lock_);
    for (Input& in : inputs_) {
      released.push_back(std::move(in.ask));
      in.ask = nullptr;
      in.queue = nullptr;
      in.waiting = false;
    }
  }
  released.clear();
  for (auto& queue : queues_) queue.reset();
  std::unique_lock guard(lock_);
  for (Input& in : inputs_) in.finished = true;
  pumpLocked(guard);
}

int Session::closeOutput() {
  if (format_->pb == nullptr) return 0;
  if (!gated_) return avio_closep(&format_->pb);
  avio_flush(format_->pb);
  const int flushed = format_->pb->error;
  av_freep(&format_->pb->buffer);
  avio_context_free(&format_->pb);
  const int closed = avio_closep(&gated_->file);
  return flushed < 0 ? flushed : closed;
}

void Session::prepare() {
  using Case = ReplayClipWriterError::Case;
  if (cut_.samples.empty() || !cut_.formatDescription)
    throw ReplayClipWriterError(Case::writerUnavailable, "the buffer held nothing");
  installFFmpegLogRouting();
  const ReplayVideoFormat& video = *cut_.formatDescription;
  const std::string container = ReplayClipWriter::pathExtension(video) == "mp4" ? "mp4" : "mov";
  const int allocated =
      avformat_alloc_output_context2(&format_, nullptr, container.c_str(), url_.c_str());
  if (allocated < 0 || format_ == nullptr)
    throw ReplayClipWriterError(Case::writerUnavailable, ffmpegMessage(allocated));

  // The pictures pass through; only their description is given.
  videoStream_ = avformat_new_stream(format_, nullptr);
  if (videoStream_ == nullptr) throw ReplayClipWriterError(Case::writerRejectedInputs);
  {
    AVCodecParameters* par = videoStream_->codecpar;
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
    videoStream_->time_base = AVRational{1, videoTimescale};
  }

  chunks_ =
      cut_.audio ? ReplayClipWriter::audioSamples(*cut_.audio) : std::vector<ReplayAudioChunk>{};
  if (!chunks_.empty()) {
    try {
      encoder_ = std::make_unique<AACProgramEncoder>(
          ProgramAudioEncoderSettings{sampleRate_, audioBitrate_});
    } catch (const Error&) {
      throw ReplayClipWriterError(Case::writerRejectedInputs);
    }
    audioStream_ = avformat_new_stream(format_, nullptr);
    if (audioStream_ == nullptr) throw ReplayClipWriterError(Case::writerRejectedInputs);
    AVCodecParameters* par = audioStream_->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_AAC;
    par->sample_rate = sampleRate_;
    par->frame_size = chunkFrames;
    par->bit_rate = static_cast<std::int64_t>(audioBitrate_) * 1000;
    av_channel_layout_default(&par->ch_layout, 2);
    try {
      if (!setExtradata(par, encoder_->streamConfiguration()))
        throw ReplayClipWriterError(Case::writerRejectedInputs);
    } catch (const ProgramAudioEncoderError&) {
      throw ReplayClipWriterError(Case::writerRejectedInputs);
    }
    audioStream_->time_base = AVRational{1, sampleRate_};
    startFrame_ = frameAt(cut_.startNanoseconds, sampleRate_);
    endFrame_ = chunks_.back().startFrame + static_cast<std::int64_t>(chunks_.back().frameCount);
  }

  AVIOContext* file = nullptr;
  const int opened = avio_open(&file, url_.c_str(), AVIO_FLAG_WRITE);
  if (opened < 0) throw ReplayClipWriterError(Case::writerUnavailable, ffmpegMessage(opened));
  fileMade_ = true;
  if (!gate_) {
    format_->pb = file;
  } else {
    gated_ = GatedOutput{file, gate_.get(), 0};
    auto* buffer = static_cast<unsigned char*>(av_malloc(GatedOutput::bufferSize));
    if (buffer != nullptr)
      format_->pb = avio_alloc_context(buffer, GatedOutput::bufferSize, 1, &*gated_, nullptr,
                                       &GatedOutput::write, &GatedOutput::seek);
    if (format_->pb == nullptr) {
      av_free(buffer);
      throw ReplayClipWriterError(Case::writerUnavailable, ffmpegMessage(AVERROR(ENOMEM)));
    }
    format_->pb->seekable = AVIO_SEEKABLE_NORMAL;
  }
  const int started = avformat_write_header(format_, nullptr);
  if (started < 0) {
    const std::string text = ffmpegMessage(started);
    throw ReplayClipWriterError(Case::writerUnavailable,
                                text.empty() ? "the writer would not start" : text);
  }
}

bool Session::videoPacket(std::size_t index) {
  const AVRational nanos{1, static_cast<int>(nanosecondsPerSecond)};
  const std::int64_t start = cut_.startNanoseconds;
  const EncodedVideoPacket& encoded = *cut_.samples[index];
  Packet packet(av_packet_alloc());
  if (!packet || encoded.data.empty() ||
      av_new_packet(packet.get(), static_cast<int>(encoded.data.size())) < 0)
    return false;
  std::copy(encoded.data.begin(), encoded.data.end(), packet->data);
  const std::int64_t pts = ReplayGOPSegment::nanoseconds(encoded.presentationTime) - start;
  const std::int64_t dts = encoded.decodeTime.isValid()
                               ? ReplayGOPSegment::nanoseconds(encoded.decodeTime) - start
                               : pts;
  packet->pts = av_rescale_q(pts, nanos, videoStream_->time_base);
  packet->dts = av_rescale_q(dts, nanos, videoStream_->time_base);
  packet->duration =
      av_rescale_q(ReplayGOPSegment::nanoseconds(encoded.duration), nanos, videoStream_->time_base);
  if (encoded.isKeyframe) packet->flags |= AV_PKT_FLAG_KEY;
  packet->stream_index = videoStream_->index;
  return append(0, std::move(packet), dts);
}

// Each chunk taken is encoded at once; after the last, silence pushes the encoder's
// held-back frames out, and packets past the cut's end are left out.
bool Session::audioPacket(std::size_t index) {
  const ReplayAudioChunk& chunk = chunks_[index];
  const std::span<const float> left(cut_.audio->left.data() + chunk.offset, chunk.frameCount);
  const std::span<const float> right(cut_.audio->right.data() + chunk.offset, chunk.frameCount);
  std::vector<EncodedAudioPacket> packets;
  try {
    packets = encoder_->encode(left, right, chunk.startFrame);
    if (index + 1 == chunks_.size()) {
      const std::int64_t tail =
          (chunkFrames - (endFrame_ - chunks_.front().startFrame) % chunkFrames) % chunkFrames +
          2 * chunkFrames;
      const std::vector<float> silence(static_cast<std::size_t>(tail), 0.0f);
      for (auto& more : encoder_->encode(silence, silence, endFrame_))
        packets.push_back(std::move(more));
    }
  } catch (const Error& failure) {
    fail(failure.description());
    return true;  // the writer stopped: reported as such, not as a refusal
  }
  for (const EncodedAudioPacket& encoded : packets) {
    if (encoded.startFrame >= endFrame_) continue;
    Packet packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), static_cast<int>(encoded.data.size())) < 0)
      return false;
    std::copy(encoded.data.begin(), encoded.data.end(), packet->data);
    packet->pts = encoded.startFrame - startFrame_;
    packet->dts = packet->pts;
    packet->duration = encoded.frameCount;
    packet->stream_index = audioStream_->index;
    const std::int64_t at = av_rescale(packet->pts, nanosecondsPerSecond, sampleRate_);
    if (!append(1, std::move(packet), at)) return false;
  }
  return true;
}

void Session::write(std::chrono::nanoseconds feedTimeout) {
  using Case = ReplayClipWriterError::Case;
  prepare();
  status_.store(WriterStatus::writing);
  queues_[0] = std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.replay-clip-video");
  queues_[1] = std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.replay-clip-audio");
  // Without sound the audio input is finished from the start, not by this thread: whoever
  // finishes an input may have to write, and this thread must not be the one a stalled
  // disk holds.
  if (chunks_.empty()) inputs_[1].finished = true;
  std::optional<ReplayClipWriterError> gaveUp;
  try {
    const AppendHandle video = feed(0, cut_.samples.size(), "video");
    std::optional<AppendHandle> audio;
    if (!chunks_.empty()) audio = feed(1, chunks_.size(), "audio");
    if (!video.wait(feedTimeout))
      gaveUp = video.stoppedAsking(status());
    else if (audio && !audio->wait(feedTimeout))
      gaveUp = audio->stoppedAsking(status());
  } catch (...) {
    // The feeds were moving: a write under way gets as long to return as a feed would.
    stopFeeding(feedTimeout);
    throw;
  }
  if (gaveUp) {
    // Nothing has moved for the whole time already: no more waiting.
    stopFeeding(std::chrono::nanoseconds(0));
    throw *gaveUp;
  }
  endFeeding();
  if (status_.load() != WriterStatus::writing) {
    const std::string text = errorText();
    throw ReplayClipWriterError(Case::failed, text.empty() ? "the writer stopped" : text);
  }
  const int ended = av_write_trailer(format_);
  if (ended < 0) throw ReplayClipWriterError(Case::failed, ffmpegMessage(ended));
  const int closed = closeOutput();
  if (closed < 0) throw ReplayClipWriterError(Case::failed, ffmpegMessage(closed));
  status_.store(WriterStatus::completed);
}

}  // namespace replay_clip

void ReplayClipWriter::write(const ReplayClipCut& cut, const std::filesystem::path& url,
                             int audioBitrateKilobitsPerSecond, int sampleRate,
                             const ReplayClipWriteOptions& options) {
  // Held here and by the feeds' queues; the last to let go ends the file.
  const auto session = std::make_shared<replay_clip::Session>(
      cut, url, audioBitrateKilobitsPerSecond, sampleRate, options.outputGate);
  session->write(options.feedTimeout);
}

}  // namespace vorlantic
