#include "outputs/recording/cut_piece_exporter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "sources/media/ffmpeg_log.h"
#include "platform/file_system.h"
#include "platform/host_clock.h"

namespace vorlantic {

namespace cut_piece_exporter {

namespace fs = std::filesystem;

constexpr const char* role = "CutPieceExport";

// Room for the hidden partial name ("." + name + ".mov.partial.mov") and a counter.
constexpr std::size_t longestBaseBytes = 255 - 1 - 4 - 12 - 6;

[[noreturn]] void fail(int code, const std::string& doing) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  throw SystemError(role, code, doing + ": " + text);
}

int interrupted(void* opaque) {
  return static_cast<const std::atomic<bool>*>(opaque)->load(std::memory_order_relaxed) ? 1 : 0;
}

struct InputCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct OutputCloser {
  void operator()(AVFormatContext* context) const {
    if (context->pb != nullptr) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

bool somethingAt(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string shortenedAtUTF8(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// One plain file name: trimmed, "/", ":" and control characters replaced.
std::string safeName(const std::string& base) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  std::size_t begin = 0;
  std::size_t end = base.size();
  while (begin < end && blank(base[begin])) ++begin;
  while (end > begin && blank(base[end - 1])) --end;
  std::string name = base.substr(begin, end - begin);
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == ':' || u < 0x20 || u == 0x7F) c = '-';
  }
  name = shortenedAtUTF8(std::move(name), longestBaseBytes);
  if (name.empty() || name == "." || name == "..") name = "Piece";
  return name;
}

fs::path freeTarget(const fs::path& folder, const std::string& name, std::int64_t& counter) {
  for (;; ++counter) {
    const std::string file =
        counter < 2 ? name + ".mov" : name + " " + std::to_string(counter) + ".mov";
    const fs::path target = folder / file;
    if (!somethingAt(target)) return target;
  }
}

fs::path partialFor(const fs::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".partial.mov");
}

bool isPCM(AVCodecID id) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
  return descriptor != nullptr && descriptor->type == AVMEDIA_TYPE_AUDIO &&
         id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT &&
         av_get_bits_per_sample(id) > 0;
}

struct Track {
  int inputIndex = -1;
  AVStream* out = nullptr;
  AVRational timeBase{1, 1};
  bool isVideo = false;
  bool pcm = false;
  int bytesPerFrame = 0;                // PCM: one sample of every channel
  std::int64_t startTs = 0;             // the piece's start in the stream's time base
  std::int64_t endTs = 0;               // its end; INT64_MAX when unbounded
  std::optional<std::int64_t> nextPCM;  // where the next PCM packet should start (shifted)
  bool done = false;
};

struct Piece {
  double start = 0;
  double end = 0;
};

class PieceCopy {
 public:
  PieceCopy(const fs::path& recording, const Piece& piece, const fs::path& partial,
            const std::atomic<bool>& cancelled, const std::function<void(double)>& progress)
      : piece_(piece), cancelled_(cancelled), progress_(progress) {
    open(recording);
    create(partial);
    copy();
  }

 private:
  void checkCancelled() const {
    if (cancelled_.load(std::memory_order_relaxed)) throw CutPieceExportCancelled();
  }

  void open(const fs::path& recording) {
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) fail(AVERROR(ENOMEM), "Could not read the recording");
    context->interrupt_callback.callback = interrupted;
    context->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(&cancelled_);
    int status = avformat_open_input(&context, recording.c_str(), nullptr, nullptr);
    if (status < 0) {
      checkCancelled();
      fail(status, "Could not open the recording");
    }
    input_.reset(context);
    status = avformat_find_stream_info(context, nullptr);
    if (status < 0) {
      checkCancelled();
      fail(status, "Could not read the recording");
    }
  }

  void create(const fs::path& partial) {
    const AVOutputFormat* mov = av_guess_format("mov", nullptr, nullptr);
    if (mov == nullptr) throw CutPieceExportError(CutPieceExportError::Case::exportNotPossible);
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
      const AVStream* stream = input_->streams[i];
      const AVCodecParameters* p = stream->codecpar;
      if (p->codec_type != AVMEDIA_TYPE_VIDEO && p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
      if (avformat_query_codec(mov, p->codec_id, FF_COMPLIANCE_NORMAL) != 1) continue;
      Track track;
      track.inputIndex = static_cast<int>(i);
      track.timeBase = stream->time_base;
      track.isVideo = p->codec_type == AVMEDIA_TYPE_VIDEO;
      track.pcm = !track.isVideo && isPCM(p->codec_id);
      if (track.pcm) {
        track.bytesPerFrame =
            p->block_align > 0 ? p->block_align
                               : av_get_bits_per_sample(p->codec_id) / 8 * p->ch_layout.nb_channels;
        // Cutting at the sample needs a time base of one sample.
        if (track.bytesPerFrame <= 0 || p->sample_rate <= 0 ||
            av_cmp_q(track.timeBase, AVRational{1, p->sample_rate}) != 0)
          track.pcm = false;
      }
      track.startTs = av_rescale_q_rnd(static_cast<std::int64_t>(std::llround(piece_.start * 1e6)),
                                       AVRational{1, 1'000'000}, track.timeBase,
                                       static_cast<AVRounding>(AV_ROUND_NEAR_INF));
      track.endTs =
          std::isfinite(piece_.end)
              ? av_rescale_q_rnd(static_cast<std::int64_t>(std::llround(piece_.end * 1e6)),
                                 AVRational{1, 1'000'000}, track.timeBase,
                                 static_cast<AVRounding>(AV_ROUND_NEAR_INF))
              : std::numeric_limits<std::int64_t>::max();
      tracks_.push_back(track);
    }
    if (tracks_.empty()) throw CutPieceExportError(CutPieceExportError::Case::exportNotPossible);

    AVFormatContext* context = nullptr;
    int status = avformat_alloc_output_context2(&context, mov, nullptr, partial.c_str());
    if (status < 0 || context == nullptr) fail(status, "Could not create the piece");
    output_.reset(context);
    context->interrupt_callback.callback = interrupted;
    context->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(&cancelled_);
    for (Track& track : tracks_) {
      AVStream* out = avformat_new_stream(context, nullptr);
      if (out == nullptr) fail(AVERROR(ENOMEM), "Could not create the piece");
      status = avcodec_parameters_copy(out->codecpar, input_->streams[track.inputIndex]->codecpar);
      if (status < 0) fail(status, "Could not create the piece");
      out->codecpar->codec_tag = 0;
      out->time_base = track.timeBase;
      track.out = out;
    }
    status = avio_open2(&context->pb, partial.c_str(), AVIO_FLAG_WRITE,
                        &context->interrupt_callback, nullptr);
    if (status < 0) {
      checkCancelled();
      fail(status, "Could not create the piece");
    }
    status = avformat_write_header(context, nullptr);
    if (status < 0) {
      checkCancelled();
      if (status == AVERROR(EINVAL) || status == AVERROR_PATCHWELCOME)
        throw CutPieceExportError(CutPieceExportError::Case::exportNotPossible);
      fail(status, "Could not write the piece");
    }
  }

  Track* trackOf(int inputIndex) {
    for (Track& track : tracks_)
      if (track.inputIndex == inputIndex) return &track;
    return nullptr;
  }

  void write(AVPacket* packet, Track& track) {
    const std::int64_t shiftedPTS = packet->pts;
    av_packet_rescale_ts(packet, track.timeBase, track.out->time_base);
    packet->stream_index = track.out->index;
    packet->pos = -1;
    const int status = av_interleaved_write_frame(output_.get(), packet);
    if (status < 0) {
      checkCancelled();
      fail(status, "Could not write the piece");
    }
    if (shiftedPTS != AV_NOPTS_VALUE) {
      const double at = static_cast<double>(shiftedPTS) * av_q2d(track.timeBase);
      reportWritten(at);
    }
  }

  void reportWritten(double seconds) {
    const double length = piece_.end - piece_.start;
    if (!std::isfinite(length) || length <= 0) return;
    const std::uint64_t now = hostClockNanoseconds();
    if (lastReport_ &&
        now - *lastReport_ < static_cast<std::uint64_t>(progressIntervalSeconds_ * 1e9))
      return;
    lastReport_ = now;
    progress_(std::clamp(seconds / length, 0.0, 1.0));
  }

  // A plain movie closes up a jump in PCM: the gap is filled with silent packets.
  void fillSilence(Track& track, std::int64_t until) {
    while (track.nextPCM && *track.nextPCM < until) {
      const std::int64_t frames = std::min<std::int64_t>(
          until - *track.nextPCM, std::max(1, track.out->codecpar->sample_rate / 10));
      Packet silence(av_packet_alloc());
      if (!silence ||
          av_new_packet(silence.get(), static_cast<int>(frames * track.bytesPerFrame)) < 0)
        fail(AVERROR(ENOMEM), "Could not write the piece");
      std::memset(silence->data, silence_byte(track), static_cast<std::size_t>(silence->size));
      silence->pts = silence->dts = *track.nextPCM;
      silence->duration = frames;
      silence->flags |= AV_PKT_FLAG_KEY;
      *track.nextPCM += frames;
      write(silence.get(), track);
    }
  }

  int silence_byte(const Track& track) const {
    return track.out->codecpar->codec_id == AV_CODEC_ID_PCM_U8 ? 0x80 : 0;
  }

  // True when the packet is to be written (shifted, and cut for PCM).
  bool shape(AVPacket* packet, Track& track) {
    if (packet->pts == AV_NOPTS_VALUE && packet->dts == AV_NOPTS_VALUE) return false;
    const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    const std::int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : pts;
    if (track.pcm) {
      const std::int64_t frames = packet->size / track.bytesPerFrame;
      std::int64_t first = pts;
      std::int64_t last = pts + frames;  // exclusive
      if (last <= track.startTs) return false;
      if (first >= track.endTs) {
        track.done = true;
        return false;
      }
      const std::int64_t skip = std::max<std::int64_t>(0, track.startTs - first);
      const std::int64_t keep = std::min(last, track.endTs) - (first + skip);
      if (keep <= 0) return false;
      first += skip;
      // Drop what overlaps sound already written.
      std::int64_t shifted = first - track.startTs;
      if (track.nextPCM && shifted < *track.nextPCM) {
        const std::int64_t covered = *track.nextPCM - shifted;
        if (covered >= keep) return false;
        return shapeCut(packet, track, skip + covered, keep - covered, *track.nextPCM);
      }
      return shapeCut(packet, track, skip, keep, shifted);
    }
    if (dts >= track.endTs) {
      track.done = true;
      return false;
    }
    if (pts >= track.endTs) return false;
    if (!track.isVideo) {
      const std::int64_t duration = std::max<std::int64_t>(0, packet->duration);
      if (pts + duration <= track.startTs && duration > 0) return false;
    }
    if (track.isVideo && !sawKeyframe_) {
      if (!(packet->flags & AV_PKT_FLAG_KEY)) return false;
      sawKeyframe_ = true;
    }
    packet->pts = packet->pts != AV_NOPTS_VALUE ? packet->pts - track.startTs : AV_NOPTS_VALUE;
    packet->dts = packet->dts != AV_NOPTS_VALUE ? packet->dts - track.startTs : AV_NOPTS_VALUE;
    return true;
  }

  bool shapeCut(AVPacket* packet, Track& track, std::int64_t skipFrames, std::int64_t keepFrames,
                std::int64_t shiftedStart) {
    if (track.nextPCM && shiftedStart > *track.nextPCM) fillSilence(track, shiftedStart);
    const int offset = static_cast<int>(skipFrames * track.bytesPerFrame);
    const int size = static_cast<int>(keepFrames * track.bytesPerFrame);
    if (offset > 0 || size < packet->size) {
      Packet cut(av_packet_alloc());
      if (!cut || av_new_packet(cut.get(), size) < 0)
        fail(AVERROR(ENOMEM), "Could not write the piece");
      std::memcpy(cut->data, packet->data + offset, static_cast<std::size_t>(size));
      av_packet_unref(packet);
      av_packet_move_ref(packet, cut.get());
    }
    packet->pts = packet->dts = shiftedStart;
    packet->duration = keepFrames;
    packet->flags |= AV_PKT_FLAG_KEY;
    track.nextPCM = shiftedStart + keepFrames;
    return true;
  }

  void copy() {
    // The keyframe at or before the start: seek on the picture when there is one.
    const Track* lead = nullptr;
    for (const Track& track : tracks_)
      if (track.isVideo) {
        lead = &track;
        break;
      }
    if (lead == nullptr) lead = &tracks_.front();
    if (piece_.start > 0) {
      const int status = avformat_seek_file(input_.get(), lead->inputIndex,
                                            std::numeric_limits<std::int64_t>::min(), lead->startTs,
                                            lead->startTs, 0);
      if (status < 0) {
        checkCancelled();
        fail(status, "Could not read the recording");
      }
    }
    // Sound begins with the piece: silence fills it up to the first packet.
    for (Track& track : tracks_)
      if (track.pcm) track.nextPCM = 0;
    if (lead->isVideo == false) sawKeyframe_ = true;

    Packet packet(av_packet_alloc());
    if (!packet) fail(AVERROR(ENOMEM), "Could not read the recording");
    for (;;) {
      checkCancelled();
      const int status = av_read_frame(input_.get(), packet.get());
      if (status == AVERROR_EOF) break;
      if (status < 0) {
        checkCancelled();
        fail(status, "Could not read the recording");
      }
      Track* track = trackOf(packet->stream_index);
      if (track != nullptr && !track->done && shape(packet.get(), *track))
        write(packet.get(), *track);
      av_packet_unref(packet.get());
      if (std::all_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.done; })) break;
    }
    checkCancelled();
    const int status = av_write_trailer(output_.get());
    if (status < 0) {
      checkCancelled();
      fail(status, "Could not write the piece");
    }
    const int closed = avio_closep(&output_->pb);
    if (closed < 0) fail(closed, "Could not write the piece");
  }

  Piece piece_;
  const std::atomic<bool>& cancelled_;
  const std::function<void(double)>& progress_;
  double progressIntervalSeconds_ = CutPieceExporter::progressIntervalSeconds;
  std::optional<std::uint64_t> lastReport_;
  Input input_;
  Output output_;
  std::vector<Track> tracks_;
  bool sawKeyframe_ = false;
};

}  // namespace cut_piece_exporter

using namespace cut_piece_exporter;

CutPieceExportError::CutPieceExportError(Case errorCase)
    : Error("This recording cannot be copied into pieces."), case_(errorCase) {}

CutPieceExportCancelled::CutPieceExportCancelled() : Error("The export was cancelled.") {}

std::vector<std::string> CutPieceExporter::fileBaseNames(const fs::path& recording,
                                                         std::int64_t pieceCount) {
  std::vector<std::string> names;
  if (pieceCount <= 0) return names;
  const std::string base = recording.stem().string();
  const std::size_t width = std::max<std::size_t>(2, std::to_string(pieceCount).size());
  for (std::int64_t i = 1; i <= pieceCount; ++i) {
    std::string number = std::to_string(i);
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    names.push_back(base + " " + number);
  }
  return names;
}

std::vector<fs::path> CutPieceExporter::export_(const fs::path& recording,
                                                const std::vector<CutPiece>& pieces,
                                                const fs::path& folder,
                                                const ProgressHandler& progress,
                                                const std::atomic<bool>& cancelled) {
  std::vector<fs::path> written;
  if (pieces.empty()) return written;
  installFFmpegLogRouting();
  const std::vector<std::string> names =
      fileBaseNames(recording, static_cast<std::int64_t>(pieces.size()));
  const auto count = static_cast<std::int64_t>(pieces.size());
  for (std::int64_t k = 1; k <= count; ++k) {
    if (cancelled.load()) throw CutPieceExportCancelled();
    const CutPiece& piece = pieces[static_cast<std::size_t>(k - 1)];
    const std::string name = safeName(names[static_cast<std::size_t>(k - 1)]);
    std::int64_t counter = 1;
    fs::path target = freeTarget(folder, name, counter);
    if (progress) progress({k, count, 0.0});
    const fs::path partial = partialFor(target);
    std::error_code ignored;
    fs::remove(partial, ignored);
    const std::function<void(double)> report = [&](double fraction) {
      if (progress) progress({k, count, fraction});
    };
    try {
      PieceCopy copy(recording, {piece.startSeconds, piece.endSeconds}, partial, cancelled, report);
    } catch (...) {
      fs::remove(partial, ignored);
      throw;
    }
    // Never over a file: one that appeared meanwhile sends the piece to the next name.
    for (;;) {
      const std::error_code moved = moveWithoutReplacing(partial, target);
      if (!moved) break;
      if (moved == std::errc::file_exists) {
        ++counter;
        target = freeTarget(folder, name, counter);
        continue;
      }
      fs::remove(partial, ignored);
      throw SystemError(role, moved.value(), "Could not name the piece: " + moved.message());
    }
    written.push_back(target);
    if (progress) progress({k, count, 1.0});
  }
  return written;
}

}  // namespace vorlantic
