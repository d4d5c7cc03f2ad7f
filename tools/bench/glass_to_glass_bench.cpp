// Glass to glass: the acceptance show with the flash clip held on Program, from a flash
// picture's presentation time on the media clock to its decoded arrival at an SRT
// listener in this process, with the times it reached the live-picture hub and the
// Program tap on the way; and the same for a plain FFmpeg-library loop (the clip decoded
// and paced by its timestamps, libx264 at our stream encoder's settings, MPEG-TS over
// SRT). Every time is CLOCK_MONOTONIC.
//
// Figures are over VORLANTIC_G2G_FLASHES flashes (30 by default), as milliseconds and as
// the destination's SRT latency plus a number of Program frames.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/show_editor_runtime.h"
#include "model/document/show_document.h"
#include "outputs/tests/peers.h"
#include "platform/host_clock.h"
#include "platform/real_time_priority.h"
#include "tools/bench/pipeline_bench_support.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/program_output_tap.h"
#include "video/switcher_controller.h"

namespace vorlantic {
namespace glass_to_glass_bench {
namespace {

namespace pb = pipelinebench;
using namespace std::chrono_literals;

constexpr int srtLatencyMilliseconds = 200;
// Well above the mid grey a decoder shows for a picture it lacks the references of.
constexpr int brightLevel = 180;

std::int64_t now() { return static_cast<std::int64_t>(hostClockNanoseconds()); }

// Mean of a grid of samples of one 8-bit plane (or one channel of packed pixels).
int meanLevel(const std::uint8_t* data, std::size_t bytesPerRow, int width, int height,
              int step = 1) {
  long sum = 0;
  int count = 0;
  for (int y = height / 8; y < height; y += std::max(1, height / 8))
    for (int x = width / 8; x < width; x += std::max(1, width / 8)) {
      sum += data[static_cast<std::size_t>(y) * bytesPerRow + static_cast<std::size_t>(x * step)];
      ++count;
    }
  return count == 0 ? 0 : static_cast<int>(sum / count);
}

// Times of the first bright picture after a dark one, as they are seen.
class FlashEdges {
 public:
  // True when this picture starts a flash.
  bool see(bool bright) {
    const bool starts = bright && !wasBright_;
    wasBright_ = bright;
    return starts;
  }

 private:
  bool wasBright_ = true;  // a first picture already bright is not a flash's start
};

struct Timeline {
  std::mutex lock;
  std::vector<std::int64_t> times;
  void add(std::int64_t t) {
    std::lock_guard guard(lock);
    times.push_back(t);
  }
  std::vector<std::int64_t> copy() {
    std::lock_guard guard(lock);
    return times;
  }
};

// An SRT listener decoding what it receives; notes when each flash is decoded.
class SrtFlashListener {
 public:
  SrtFlashListener(int port, Timeline& arrivals) : port_(port), arrivals_(arrivals) {
    thread_ = std::thread([this] { run(); });
  }
  ~SrtFlashListener() {
    stop_ = true;
    thread_.join();
  }
  int decodedFrames() const { return decodedFrames_.load(); }

 private:
  static int interrupted(void* self) {
    return static_cast<SrtFlashListener*>(self)->stop_.load() ? 1 : 0;
  }

  void run() {
    // Real-time like the engine's own threads, so that a busy machine delays the
    // measurement no more than what it measures.
    requestRealTimePriority();
    AVFormatContext* input = avformat_alloc_context();
    input->interrupt_callback = {&SrtFlashListener::interrupted, this};
    input->flags |= AVFMT_FLAG_NOBUFFER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "latency", std::to_string(srtLatencyMilliseconds * 1000).c_str(), 0);
    const std::string url = "srt://127.0.0.1:" + std::to_string(port_) + "?mode=listener";
    const AVInputFormat* mpegts = av_find_input_format("mpegts");
    const int opened = avformat_open_input(&input, url.c_str(), mpegts, &options);
    av_dict_free(&options);
    if (opened < 0) return;
    AVCodecContext* decoder = nullptr;
    int videoIndex = -1;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    FlashEdges edges;
    while (!stop_ && av_read_frame(input, packet) >= 0) {
      const AVStream* stream = input->streams[packet->stream_index];
      if (!decoder && stream->codecpar->codec_id == AV_CODEC_ID_H264) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, stream->codecpar);
        decoder->thread_count = 1;  // frame threads would hold pictures back
        decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (avcodec_open2(decoder, codec, nullptr) < 0) break;
        videoIndex = packet->stream_index;
      }
      if (packet->stream_index == videoIndex && avcodec_send_packet(decoder, packet) >= 0)
        while (avcodec_receive_frame(decoder, frame) >= 0) {
          ++decodedFrames_;
          const int level = meanLevel(frame->data[0], static_cast<std::size_t>(frame->linesize[0]),
                                      frame->width, frame->height);
          if (edges.see(level > brightLevel)) arrivals_.add(now());
        }
      av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
  }

  int port_;
  Timeline& arrivals_;
  std::atomic<bool> stop_{false};
  std::atomic<int> decodedFrames_{0};
  std::thread thread_;
};

struct Observations {
  Timeline due;  // the flash's presentation time (ours: as stamped at the hub)
  Timeline hubArrival;
  Timeline tapArrival;
  Timeline srtArrival;
};

// Watches the flash input at the hub and the Program tap, polling every half millisecond.
class InProcessWatch {
 public:
  InProcessWatch(std::shared_ptr<LiveVideoFrameStore> hub, Uuid input,
                 std::shared_ptr<ProgramOutputTap> tap, Observations& seen)
      : hub_(std::move(hub)), input_(input), tap_(std::move(tap)), seen_(seen) {
    attachment_ = tap_->attach(8);
    thread_ = std::thread([this] { run(); });
  }
  ~InProcessWatch() {
    stop_ = true;
    thread_.join();
    tap_->detach(attachment_.id);
  }

 private:
  void run() {
    requestRealTimePriority();
    FlashEdges hubEdges, tapEdges;
    std::uint64_t lastSequence = 0;
    while (!stop_) {
      if (const auto frame = hub_->latestFrame(input_);
          frame && frame->descriptor.timing.sequenceNumber != lastSequence) {
        lastSequence = frame->descriptor.timing.sequenceNumber;
        if (const PixelBuffer* buffer = frame->surface.buffer()) {
          // Green of BGRA.
          const int level = meanLevel(buffer->data() + 1, buffer->bytesPerRow(), buffer->width(),
                                      buffer->height(), 4);
          if (hubEdges.see(level > brightLevel)) {
            seen_.hubArrival.add(now());
            seen_.due.add(frame->descriptor.timing.presentationTime.nanoseconds());
          }
        }
      }
      while (auto frame = attachment_.queue->dequeue()) {
        const PixelBuffer& buffer = frame->pixelBuffer;
        const int level =
            meanLevel(buffer.data() + 1, buffer.bytesPerRow(), buffer.width(), buffer.height(), 4);
        if (tapEdges.see(level > brightLevel)) seen_.tapArrival.add(now());
      }
      std::this_thread::sleep_for(500us);
    }
  }

  std::shared_ptr<LiveVideoFrameStore> hub_;
  Uuid input_;
  std::shared_ptr<ProgramOutputTap> tap_;
  Observations& seen_;
  ProgramOutputTap::Attachment attachment_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The first time in `later` at or after `from` and before `from + window`.
std::optional<std::int64_t> firstAfter(const std::vector<std::int64_t>& later, std::int64_t from,
                                       std::int64_t window) {
  for (const std::int64_t t : later)
    if (t >= from && t < from + window) return t;
  return std::nullopt;
}

struct Legs {
  std::vector<double> total, hub, tap, out;  // milliseconds
  int missedAtTap = 0;                       // flashes at the hub that never reached Program
  int missedAtListener = 0;                  // flashes on Program (or sent) never decoded
};

// Each flash from its due time to the listener, leaving out the first `settling` while
// the encoder and the link settle, at most `count`.
Legs legsOf(Observations& seen, bool throughTheEngine, int settling, int count) {
  Legs legs;
  const auto due = seen.due.copy();
  const auto hub = seen.hubArrival.copy();
  const auto tap = seen.tapArrival.copy();
  const auto srt = seen.srtArrival.copy();
  const auto ms = [](std::int64_t ns) { return static_cast<double>(ns) / 1e6; };
  constexpr std::int64_t earliest = (srtLatencyMilliseconds - 50) * 1'000'000;
  for (std::size_t i = static_cast<std::size_t>(settling);
       i < due.size() && static_cast<int>(legs.total.size()) < count; ++i) {
    // Flashes are a second apart: each leg is looked for within less than that.
    if (throughTheEngine) {
      const auto atTap = firstAfter(tap, hub[i], 500'000'000);
      if (!atTap) {
        ++legs.missedAtTap;
        std::fprintf(stderr, "  flash %zu: at the hub, never on the Program tap\n", i);
        continue;
      }
      // Nothing arrives sooner than the SRT latency after it was sent.
      const auto atListener = firstAfter(srt, *atTap + earliest, 950'000'000);
      if (!atListener) {
        ++legs.missedAtListener;
        std::fprintf(stderr, "  flash %zu: on the Program tap, never at the listener\n", i);
        continue;
      }
      legs.total.push_back(ms(*atListener - due[i]));
      legs.hub.push_back(ms(hub[i] - due[i]));
      legs.tap.push_back(ms(*atTap - hub[i]));
      legs.out.push_back(ms(*atListener - *atTap));
      std::fprintf(stderr, "  flash %zu: %.1f ms = to hub %.1f + to tap %.1f + to listener %.1f\n",
                   i, legs.total.back(), legs.hub.back(), legs.tap.back(), legs.out.back());
    } else if (const auto atListener = firstAfter(srt, due[i] + earliest, 950'000'000)) {
      legs.total.push_back(ms(*atListener - due[i]));
    } else {
      ++legs.missedAtListener;
    }
  }
  return legs;
}

struct PeerFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The plain FFmpeg-library loop: the clip decoded and each picture sent when its
// timestamp falls due, encoded by libx264 as our stream encoder sets it up, MPEG-TS over
// SRT to `port`. Notes each flash's due time; ends when `enough` says so or the clip does.
void runPeerLoop(const std::filesystem::path& clip, int port, int rate, Timeline& due,
                 const std::function<bool()>& enough) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, clip.c_str(), nullptr, nullptr) < 0)
    throw PeerFailure("the clip cannot be opened");
  avformat_find_stream_info(input, nullptr);
  const AVCodec* decoderCodec = nullptr;
  const int videoIndex = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &decoderCodec, 0);
  if (videoIndex < 0) throw PeerFailure("the clip has no video");
  AVCodecContext* decoder = avcodec_alloc_context3(decoderCodec);
  avcodec_parameters_to_context(decoder, input->streams[videoIndex]->codecpar);
  avcodec_open2(decoder, decoderCodec, nullptr);
  const AVRational sourceBase = input->streams[videoIndex]->time_base;

  const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
  if (x264 == nullptr) throw PeerFailure("no libx264");
  AVCodecContext* encoder = avcodec_alloc_context3(x264);
  encoder->width = decoder->width;
  encoder->height = decoder->height;
  encoder->time_base = AVRational{1, 1'000'000'000};
  encoder->framerate = AVRational{rate, 1};
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder->color_primaries = AVCOL_PRI_BT709;
  encoder->color_trc = AVCOL_TRC_BT709;
  encoder->colorspace = AVCOL_SPC_BT709;
  encoder->color_range = AVCOL_RANGE_MPEG;
  encoder->gop_size = rate;  // a keyframe a second, as the show asks
  encoder->max_b_frames = 0;
  av_opt_set(encoder->priv_data, "profile", "high", 0);
  av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
  av_opt_set_int(encoder->priv_data, "forced-idr", 1, 0);
  av_opt_set_int(encoder, "b", 2'500'000, 0);
  av_opt_set_int(encoder, "maxrate", 3'750'000, 0);
  av_opt_set_int(encoder, "bufsize", 3'750'000, 0);
  if (avcodec_open2(encoder, x264, nullptr) < 0) throw PeerFailure("libx264 would not open");

  const std::string url = "srt://127.0.0.1:" + std::to_string(port) + "?mode=caller";
  AVFormatContext* output = nullptr;
  avformat_alloc_output_context2(&output, nullptr, "mpegts", url.c_str());
  AVStream* stream = avformat_new_stream(output, nullptr);
  avcodec_parameters_from_context(stream->codecpar, encoder);
  stream->time_base = AVRational{1, 90000};
  output->flags |= AVFMT_FLAG_FLUSH_PACKETS;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "latency", std::to_string(srtLatencyMilliseconds * 1000).c_str(), 0);
  const int opened = avio_open2(&output->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) throw PeerFailure("the SRT caller did not connect");
  if (avformat_write_header(output, nullptr) < 0) throw PeerFailure("no MPEG-TS header");

  AVPacket* packet = av_packet_alloc();
  AVPacket* encoded = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const auto drain = [&] {
    while (avcodec_receive_packet(encoder, encoded) >= 0) {
      av_packet_rescale_ts(encoded, encoder->time_base, stream->time_base);
      encoded->stream_index = stream->index;
      av_write_frame(output, encoded);
    }
  };
  const std::int64_t start = now() + 100'000'000;
  std::optional<std::int64_t> firstPts;
  FlashEdges edges;
  while (!enough() && av_read_frame(input, packet) >= 0) {
    if (packet->stream_index == videoIndex && avcodec_send_packet(decoder, packet) >= 0)
      while (avcodec_receive_frame(decoder, frame) >= 0) {
        const std::int64_t pts = frame->best_effort_timestamp;
        if (!firstPts) firstPts = pts;
        const std::int64_t offset =
            av_rescale_q(pts - *firstPts, sourceBase, AVRational{1, 1'000'000'000});
        const std::int64_t dueAt = start + offset;
        const timespec until{static_cast<time_t>(dueAt / 1'000'000'000),
                             static_cast<long>(dueAt % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        const int level = meanLevel(frame->data[0], static_cast<std::size_t>(frame->linesize[0]),
                                    frame->width, frame->height);
        if (edges.see(level > brightLevel)) due.add(dueAt);
        frame->pts = offset;
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        avcodec_send_frame(encoder, frame);
        av_frame_unref(frame);
        drain();
      }
    av_packet_unref(packet);
  }
  avcodec_send_frame(encoder, nullptr);
  drain();
  av_write_trailer(output);
  avio_closep(&output->pb);
  avformat_free_context(output);
  av_frame_free(&frame);
  av_packet_free(&encoded);
  av_packet_free(&packet);
  avcodec_free_context(&encoder);
  avcodec_free_context(&decoder);
  avformat_close_input(&input);
}

void addCounters(benchmark::State& state, const std::string& prefix, const Legs& legs, int rate) {
  const double frame = 1000.0 / rate;
  state.counters[prefix + "flashes"] = static_cast<double>(legs.total.size());
  state.counters[prefix + "median_ms"] = pb::median(legs.total);
  state.counters[prefix + "p95_ms"] = pb::percentile(legs.total, 0.95);
  state.counters[prefix + "median_frames_over_srt"] =
      (pb::median(legs.total) - srtLatencyMilliseconds) / frame;
  state.counters[prefix + "p95_frames_over_srt"] =
      (pb::percentile(legs.total, 0.95) - srtLatencyMilliseconds) / frame;
}

void GlassToGlassLatency(benchmark::State& state) {
  const int flashes = static_cast<int>(pb::secondsSetting("VORLANTIC_G2G_FLASHES", 30));
  constexpr int settling = 3;
  const pb::ShowShape shape = pb::hd1080p50;
  pb::StageOptions options;
  options.holdFlash = true;
  options.mediaSeconds = flashes * 2 + 40;  // no loop within the run
  options.srtPort = testsupport::freePort();
  options.srtLatencyMilliseconds = srtLatencyMilliseconds;
  const auto show = pb::stage(shape, options);
  if (!show) return state.SkipWithError("ffmpeg could not make the media");
  const double loadBefore = pb::loadAverage();
  // Arg 1: the Program recording runs too, as `vorlantic run --record --stream` has it.
  const bool recording = state.range(0) == 1;
  Observations ours, peer;
  for (auto _ : state) {
    {
      SrtFlashListener listener(*options.srtPort, ours.srtArrival);
      std::unique_ptr<InProcessWatch> watch;
      const int status = pb::runShow(
          *show, {.record = recording, .stream = true},
          [&](ShowEditorRuntime& engine, double onAir) {
            if (!watch) {
              const auto program = engine.switcher->currentState().programInputID;
              if (!program) return false;
              watch = std::make_unique<InProcessWatch>(engine.liveVideoFrames, *program,
                                                       engine.switcher->programOutputTap(), ours);
            }
            const bool enough =
                static_cast<int>(ours.srtArrival.copy().size()) >= flashes + settling + 1;
            if (!enough && onAir < flashes * 2.0 + 30) return true;
            watch.reset();
            return false;
          });
      if (status != 0) state.SkipWithError("the show did not run cleanly (see run.log)");
    }
    {
      const int port = testsupport::freePort();
      SrtFlashListener listener(port, peer.srtArrival);
      try {
        runPeerLoop(show->media / "flash-beep.mp4", port, shape.rate, peer.due, [&] {
          return static_cast<int>(peer.srtArrival.copy().size()) >= flashes + settling + 1;
        });
      } catch (const PeerFailure& failure) {
        state.SkipWithError(failure.what());
      }
      std::this_thread::sleep_for(1s);  // the last flashes on their way
    }
  }
  const Legs ourLegs = legsOf(ours, true, settling, flashes);
  const Legs peerLegs = legsOf(peer, false, settling, flashes);
  addCounters(state, "ours_", ourLegs, shape.rate);
  addCounters(state, "peer_", peerLegs, shape.rate);
  state.counters["ours_to_hub_median_ms"] = pb::median(ourLegs.hub);
  state.counters["ours_hub_to_tap_median_ms"] = pb::median(ourLegs.tap);
  state.counters["ours_tap_to_srt_median_ms"] = pb::median(ourLegs.out);
  state.counters["ours_missed_at_tap"] = ourLegs.missedAtTap;
  state.counters["ours_missed_at_listener"] = ourLegs.missedAtListener;
  state.counters["peer_missed_at_listener"] = peerLegs.missedAtListener;
  state.counters["ours_over_peer"] = pb::median(ourLegs.total) / pb::median(peerLegs.total);
  state.counters["cores"] = pb::processorCount();
  state.counters["load"] = loadBefore;
  std::fprintf(stderr,
               "1080p50 %s on %d cores, load %.1f: ours %zu flashes, median %.1f ms (p95 %.1f): "
               "to hub %.1f, hub to tap %.1f (p95 %.1f), tap to SRT %.1f (p95 %.1f); "
               "peer %zu flashes, median %.1f ms (p95 %.1f)\n",
               recording ? "streamed and recorded" : "streamed", pb::processorCount(), loadBefore,
               ourLegs.total.size(), pb::median(ourLegs.total), pb::percentile(ourLegs.total, 0.95),
               pb::median(ourLegs.hub), pb::median(ourLegs.tap), pb::percentile(ourLegs.tap, 0.95),
               pb::median(ourLegs.out), pb::percentile(ourLegs.out, 0.95), peerLegs.total.size(),
               pb::median(peerLegs.total), pb::percentile(peerLegs.total, 0.95));
}
BENCHMARK(GlassToGlassLatency)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace glass_to_glass_bench
}  // namespace vorlantic
