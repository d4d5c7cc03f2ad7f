// Image inputs, each beside the bare work it stands on: a slide fitted to 1080p beside its
// full decode, a transition tick beside the bare crossfade, a GIF too long to keep beside
// one that is kept, and a carousel's transport publication beside access() on its files.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/media_host_clock.h"
#include "sources/bench/source_bench_support.h"
#include "sources/image/animated_image_frames.h"
#include "sources/image/image_file_reader.h"
#include "sources/image/operator_image_source_session.h"
#include "sources/media/media_playlist_transport.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/program_compositor.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;

using source_bench::ffmpeg;

const fs::path& folder() {
  static const fs::path path = source_bench::benchFolder("image");
  return path;
}

// A 24-megapixel photo-like JPEG.
const fs::path& slide() {
  static const fs::path file = source_bench::photoJPEG(folder());
  return file;
}

// A 1080p GIF of that many frames.
fs::path gif(int frames) {
  const fs::path f = folder() / ("1080p-" + std::to_string(frames) + ".gif");
  if (!fs::exists(f))
    ffmpeg({"-f", "lavfi", "-i",
            "testsrc2=size=1920x1080:rate=25:duration=" + std::to_string(frames / 25.0),
            "-frames:v", std::to_string(frames), "-f", "gif", f.string()});
  return f;
}

const ImageSize hd{1920, 1080};

// The resident memory a child adds at its peak while it does the work once, in MiB: its
// peak less what it had at its start (the parent's pages it shares count in both), the
// heap the parent freed given back first.
long residentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

double childPeakMiB(const std::function<bool()>& work) {
  int channel[2];
  if (::pipe(channel) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    // What the parent freed but kept would otherwise be reused without counting.
    ::malloc_trim(0);
    const long before = residentKilobytes();
    const bool done = work();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const long added = usage.ru_maxrss - before;
    if (::write(channel[1], &added, sizeof added) != sizeof added) ::_exit(2);
    ::_exit(done ? 0 : 1);
  }
  ::close(channel[1]);
  long added = -1;
  const bool read = ::read(channel[0], &added, sizeof added) == sizeof added;
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return read && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? static_cast<double>(added) / 1024
                                                               : -1;
}

void slideDecode(benchmark::State& state, std::optional<ImageSize> canvas) {
  slide();
  for (auto _ : state)
    benchmark::DoNotOptimize(ImageFileReader::image(slide(), canvas, VideoPresentationMode::fit));
  state.counters["peakMiB"] = (childPeakMiB([canvas] {
    return ImageFileReader::image(slide(), canvas, VideoPresentationMode::fit).has_value();
  }));
}

void BM_SlideFittedTo1080p(benchmark::State& state) { slideDecode(state, hd); }
BENCHMARK(BM_SlideFittedTo1080p)->Unit(benchmark::kMillisecond);
void BM_SlideFullSize(benchmark::State& state) { slideDecode(state, std::nullopt); }
BENCHMARK(BM_SlideFullSize)->Unit(benchmark::kMillisecond);

PixelBuffer canvas(std::uint8_t blue) {
  PixelBuffer buffer = *PixelBuffer::make(1920, 1080);
  for (int r = 0; r < 1080; ++r) {
    std::uint8_t* row = buffer.mutableRow(r);
    for (int c = 0; c < 1920; ++c) {
      row[4 * c] = blue;
      row[4 * c + 1] = static_cast<std::uint8_t>(c);
      row[4 * c + 2] = static_cast<std::uint8_t>(r);
      row[4 * c + 3] = 255;
    }
  }
  return buffer;
}

// One transition tick as the session runs it: a buffer from the pool of 8, the crossfade
// written straight into it, published into the hub (which lets the previous one go).
void BM_TransitionTick1080p(benchmark::State& state) {
  ProgramCompositor compositor;
  const PixelBuffer from = canvas(255), to = canvas(40);
  ProgramPixelBufferPool pool(1920, 1080, 8);
  const auto hub = LiveVideoFrameStore::make();
  const Uuid input = Uuid::random();
  std::uint64_t sequence = 0;
  for (auto _ : state) {
    std::optional<PixelBuffer> buffer = pool.makePixelBuffer();
    if (!buffer) {
      state.SkipWithError("the pool ran dry");
      break;
    }
    compositor.crossfade(from, to, 0.5, *buffer);
    const TimestampedMediaSampleDescriptor descriptor{
        input,
        MediaStreamKind::video,
        {MediaHostClock::currentTimestamp(), MediaDuration(), ++sequence}};
    hub->publish(descriptor, LiveVideoFrameSurface::pixelBuffer(std::move(*buffer)), false);
  }
}
BENCHMARK(BM_TransitionTick1080p)->Unit(benchmark::kMillisecond);

void BM_BareCrossfade1080p(benchmark::State& state) {
  ProgramCompositor compositor;
  const PixelBuffer from = canvas(255), to = canvas(40);
  PixelBuffer into = *PixelBuffer::make(1920, 1080);
  for (auto _ : state) {
    compositor.crossfade(from, to, 0.5, into);
    benchmark::DoNotOptimize(into);
  }
}
BENCHMARK(BM_BareCrossfade1080p)->Unit(benchmark::kMillisecond);

// Plays the whole animation once, frame after frame, as the session does.
bool playThrough(const fs::path& file) {
  auto frames = AnimatedImageFrames::make(file, hd, VideoPresentationMode::fit,
                                          AnimatedImageFrames::sessionBudgetBytes);
  if (!frames) return false;
  for (int i = 0; i < frames->frameCount(); ++i)
    if (!frames->frame(i)) return false;
  return true;
}

void BM_AnimatedFrameNotKept1080p(benchmark::State& state) {
  const fs::path file = gif(33);
  auto frames = AnimatedImageFrames::make(file, hd, VideoPresentationMode::fit,
                                          AnimatedImageFrames::sessionBudgetBytes);
  if (!frames || frames->keepsAll()) {
    state.SkipWithError("33 frames at 1080p should not be kept");
    return;
  }
  int index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frames->frame(index));
    index = (index + 1) % frames->frameCount();
  }
  state.counters["peakMiB"] = childPeakMiB([file] { return playThrough(file); });
}
BENCHMARK(BM_AnimatedFrameNotKept1080p)->Unit(benchmark::kMillisecond);

void BM_AnimatedKept32Frames1080p(benchmark::State& state) {
  const fs::path file = gif(32);
  for (auto _ : state) benchmark::DoNotOptimize(playThrough(file));
  state.counters["peakMiB"] = childPeakMiB([file] { return playThrough(file); });
}
BENCHMARK(BM_AnimatedKept32Frames1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

const std::vector<ImageItem>& carousel() {
  static const std::vector<ImageItem> items = [] {
    const fs::path source = folder() / "slide.png";
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36", "-frames:v", "1", source.string()});
    std::vector<ImageItem> made;
    for (int i = 0; i < 500; ++i) {
      const fs::path copy = folder() / ("slide-" + std::to_string(i) + ".png");
      fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
      made.push_back({Uuid::random(), copy.string()});
    }
    return made;
  }();
  return items;
}

// The snapshot a publication builds, the unusable files counted by their headers.
void BM_PublishCarousel500(benchmark::State& state) {
  const std::vector<ImageItem>& items = carousel();
  ImageUsabilityCache sniffs;
  for (auto _ : state) {
    MediaTransportSnapshot snapshot;
    snapshot.kind = MediaTransportSnapshot::Kind::imageCarousel;
    snapshot.itemID = items.front().id;
    snapshot.filename = fs::path(items.front().filePath).filename().string();
    snapshot.unavailableFileCount = OperatorImageSourceSession::unavailableFileCount(items, sniffs);
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_PublishCarousel500)->Unit(benchmark::kMillisecond);

void BM_AccessCarousel500(benchmark::State& state) {
  const std::vector<ImageItem>& items = carousel();
  for (auto _ : state) {
    int missing = 0;
    for (const ImageItem& item : items) missing += ::access(item.filePath.c_str(), R_OK) != 0;
    benchmark::DoNotOptimize(missing);
  }
}
BENCHMARK(BM_AccessCarousel500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlantic

namespace vorlantic {
namespace {
void BM_OpenReadCloseCarousel500(benchmark::State& state) {
  const std::vector<ImageItem>& items = carousel();
  for (auto _ : state) {
    int missing = 0;
    for (const ImageItem& item : items) {
      const int fd = ::open(item.filePath.c_str(), O_RDONLY | O_CLOEXEC);
      char bytes[64];
      missing += fd < 0 || ::read(fd, bytes, sizeof bytes) <= 0;
      if (fd >= 0) ::close(fd);
    }
    benchmark::DoNotOptimize(missing);
  }
}
BENCHMARK(BM_OpenReadCloseCarousel500)->Unit(benchmark::kMillisecond);
}  // namespace
}  // namespace vorlantic
