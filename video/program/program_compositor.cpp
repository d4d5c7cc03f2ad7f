#include "video/program/program_compositor.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "platform/host_clock.h"
#include "platform/queue_cpu_time.h"
#include "platform/worker_pool.h"
#include "video/picture/input_color_transform.h"
#include "video/program/input_transform_geometry.h"
#include "video/program_render_stage_monitor.h"

namespace vorlantic {

namespace {

constexpr std::string_view separator = " \u00D7 ";

using E = ProgramCompositorError;

[[noreturn]] void fail(E::Case value) { throw ProgramCompositorError(std::move(value)); }

// Canvases belong to the one renderer that draws them and orders its own reads and
// writes on its pass stream; only published buffers are shared and so immutable.
std::uint8_t* canvasBytes(PixelBuffer& buffer) {
  if (!buffer || buffer.isPublished()) return nullptr;
  return const_cast<std::uint8_t*>(buffer.data());
}

bool sameSize(const PixelBuffer& a, const PixelBuffer& b) {
  return a && b && a.width() == b.width() && a.height() == b.height();
}

bool hasCanvasSize(const PixelBuffer& buffer, const VideoSettings& settings) {
  return buffer && buffer.width() == settings.width && buffer.height() == settings.height;
}

// sRGB-encoded value (0…255) to BT.709-encoded, through light: the two share primaries.
const std::array<float, 256>& sRGBToBT709() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double v = i / 255.0;
      const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      t[static_cast<std::size_t>(i)] =
          static_cast<float>(InputColorTransform::encode(linear) * 255.0);
    }
    return t;
  }();
  return table;
}

std::uint8_t roundByte(float v) {
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v + 0.5f), 0, 255));
}

// The same for an opaque pixel, where the general rule reduces to one lookup.
const std::array<std::uint8_t, 256>& opaqueSRGBToBT709() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (std::size_t i = 0; i < 256; ++i) t[i] = roundByte(sRGBToBT709()[i]);
    return t;
  }();
  return table;
}

}  // namespace

const std::array<std::uint8_t, 256>& opaqueSRGBToBT709Table() { return opaqueSRGBToBT709(); }

ProgramCompositorError::ProgramCompositorError(Case value)
    : Error(describe(value)), value_(std::move(value)) {}

std::string ProgramCompositorError::describe(const Case& value) {
  struct Describe {
    std::string operator()(const InvalidCanvasSize& c) const {
      return fmt::format("The Program canvas must be positive; received {}{}{}.", c.width,
                         separator, c.height);
    }
    std::string operator()(const CanvasAllocationFailed& c) const {
      return fmt::format("Could not allocate a {}{}{} Program canvas.", c.width, separator,
                         c.height);
    }
    std::string operator()(const CommandFailed& c) const {
      return "Program rendering failed: " + c.message;
    }
    std::string operator()(const IncompatibleCanvases&) const {
      return "Program canvases are incompatible in dimensions, pixel format, or usage.";
    }
    std::string operator()(const SurfaceConversionFailed&) const {
      return "The Program compositor could not use the supplied live-video surface.";
    }
  };
  return std::visit(Describe{}, value);
}

// ---- the cache rule

void ProgramSourceCachePolicy::collect(const LiveVideoFrameSurface& surface) {
  const auto* image = std::get_if<LiveVideoFrameSurface::Image>(&surface.value());
  if (!image || !image->image) return;
  if (std::find(lastRenderedImages_.begin(), lastRenderedImages_.end(), image->image) ==
      lastRenderedImages_.end())
    seenNew_ = true;
  collecting_.push_back(image->image);
}

bool ProgramSourceCachePolicy::finish() {
  std::swap(lastRenderedImages_, collecting_);
  collecting_.clear();
  return seenNew_;
}

bool ProgramSourceCachePolicy::evictsAfterRendering(
    std::span<const LiveVideoFrameSurface> surfaces) {
  return evictsAfterRendering(surfaces, [](const LiveVideoFrameSurface& s) { return &s; });
}

// ---- the pass stream

// Passes run in order on a thread of their own, each over the worker pool. The producer
// (the compositor's queue) fills a fixed ring; images and buffers of finished passes are
// let go by the producer too, so that their memory is reused where it was made.
class ProgramPassStream {
 public:
  static constexpr std::size_t capacity = 64;
  static constexpr std::size_t recordCount = 16;

  struct Pass {
    Image image;
    PixelBuffer destination;  // kept alive until the pass has run
    std::uint8_t* bytes = nullptr;
    std::size_t bytesPerRow = 0;
    int width = 0;
    int height = 0;
    ProgramRenderStage stage = ProgramRenderStage::canvas;
    bool recordsStage = true;
    int record = -1;
    queue_cpu_time::detail::Account* account = nullptr;  // the producing queue's
  };
  struct FrameRecord {
    std::uint64_t endUptime = 0;
  };

  ProgramPassStream(WorkerPool* pool, ProgramRenderStageMonitor& monitor)
      : context_(pool), monitor_(monitor), thread_([this] { run(); }) {}

  ~ProgramPassStream() {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    work_.notify_all();
    thread_.join();
  }

  // Producer.
  std::uint64_t enqueue(Pass&& pass) {
    std::unique_lock guard(lock_);
    done_.wait(guard, [&] { return queued_ - completed_ < capacity; });
    reclaimLocked();
    pass.account = queue_cpu_time::detail::currentAccount();
    passes_[queued_ % capacity] = std::move(pass);
    const std::uint64_t sequence = ++queued_;
    guard.unlock();
    work_.notify_one();
    return sequence;
  }

  void waitFor(std::uint64_t sequence) {
    std::unique_lock guard(lock_);
    done_.wait(guard, [&] { return completed_ >= sequence; });
    reclaimLocked();
  }

  void drain() { waitFor(queuedSequence()); }

  std::uint64_t queuedSequence() {
    std::lock_guard guard(lock_);
    return queued_;
  }

  std::uint64_t completedSequence() {
    std::lock_guard guard(lock_);
    return completed_;
  }

  int openRecord() {
    std::lock_guard guard(lock_);
    const int index = static_cast<int>(nextRecord_++ % recordCount);
    records_[static_cast<std::size_t>(index)] = {};
    return index;
  }

  FrameRecord record(int index) {
    std::lock_guard guard(lock_);
    return records_[static_cast<std::size_t>(index)];
  }

 private:
  void reclaimLocked() {
    for (; reclaimed_ < completed_; ++reclaimed_) {
      Pass& pass = passes_[reclaimed_ % capacity];
      pass.image = Image();
      pass.destination = PixelBuffer();
    }
  }

  void run() {
    pthread_setname_np(pthread_self(), "program-passes");
    std::unique_lock guard(lock_);
    for (;;) {
      work_.wait(guard, [&] { return stopping_ || running_ < queued_; });
      if (running_ == queued_ && stopping_) return;
      Pass& pass = passes_[running_ % capacity];
      guard.unlock();
      const std::uint64_t start = hostClockNanoseconds();
      {
        const queue_cpu_time::CountedFor counted(pass.account);
        context_.render(pass.image, pass.bytes, pass.bytesPerRow, pass.width, pass.height);
      }
      const std::uint64_t end = hostClockNanoseconds();
      if (pass.recordsStage) monitor_.record(pass.stage, end - start);
      guard.lock();
      if (pass.record >= 0) records_[static_cast<std::size_t>(pass.record)].endUptime = end;
      ++running_;
      completed_ = running_;
      done_.notify_all();
    }
  }

  RenderContext context_;
  ProgramRenderStageMonitor& monitor_;
  std::mutex lock_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::array<Pass, capacity> passes_;
  std::array<FrameRecord, recordCount> records_{};
  std::uint64_t nextRecord_ = 0;
  std::uint64_t queued_ = 0;
  std::uint64_t running_ = 0;
  std::uint64_t completed_ = 0;
  std::uint64_t reclaimed_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

void ProgramPassFrame::waitUntilCompleted() {
  if (!stream_ || passCount_ == 0) return;
  stream_->waitFor(lastPass_);
}

std::optional<std::uint64_t> ProgramPassFrame::passesEndUptime() const {
  if (!stream_ || passCount_ == 0 || record_ < 0) return std::nullopt;
  if (stream_->completedSequence() < lastPass_) return std::nullopt;
  const auto end = stream_->record(record_).endUptime;
  if (end == 0) return std::nullopt;
  return end;
}

// ---- the compositor

ProgramCompositor::ProgramCompositor(WorkerPool* pool, ProgramRenderStageMonitor* monitor)
    : monitor_(monitor ? monitor : &ProgramRenderStageMonitor::shared()),
      pool_(pool ? pool : &WorkerPool::shared()),
      stream_(std::make_unique<ProgramPassStream>(pool, *monitor_)),
      immediate_(pool) {
  convertedStills_.reserve(16);
}

ProgramCompositor::~ProgramCompositor() { stream_->drain(); }

void ProgramCompositor::beginFrame() {
  frameOpen_ = true;
  frameRecord_ = stream_->openRecord();
  framePassCount_ = 0;
}

ProgramPassFrame ProgramCompositor::endFrame(std::uint64_t encodeStartedUptime) {
  ProgramPassFrame frame;
  frame.encodeStartedUptime_ = encodeStartedUptime;
  if (frameOpen_) {
    frame.stream_ = stream_.get();
    frame.passCount_ = framePassCount_;
    frame.lastPass_ = stream_->queuedSequence();
    frame.record_ = frameRecord_;
  }
  frameOpen_ = false;
  frameRecord_ = -1;
  framePassCount_ = 0;
  return frame;
}

void ProgramCompositor::submitAndWait(const Image& image, PixelBuffer& into,
                                      ProgramRenderStage stage, bool recordsStage) {
  std::uint8_t* bytes = canvasBytes(into);
  if (!bytes) fail(E::IncompatibleCanvases{});
  if (frameOpen_) {
    ProgramPassStream::Pass pass;
    pass.image = image;
    pass.destination = into;
    pass.bytes = bytes;
    pass.bytesPerRow = into.bytesPerRow();
    pass.width = into.width();
    pass.height = into.height();
    pass.stage = stage;
    pass.recordsStage = recordsStage;
    pass.record = frameRecord_;
    stream_->enqueue(std::move(pass));
    ++framePassCount_;
    return;
  }
  // At once, after whatever earlier frames still have queued.
  stream_->drain();
  const std::uint64_t start = hostClockNanoseconds();
  immediate_.render(image, bytes, into.bytesPerRow(), into.width(), into.height());
  if (recordsStage) monitor_->record(stage, hostClockNanoseconds() - start);
}

void ProgramCompositor::clearCaches(std::span<const LiveVideoFrameSurface> keeping) {
  std::erase_if(convertedStills_, [&](const ConvertedStill& converted) {
    return std::none_of(keeping.begin(), keeping.end(), [&](const LiveVideoFrameSurface& kept) {
      return kept.still() == converted.still.get();
    });
  });
  immediate_.clearCaches();
}

Image ProgramCompositor::sourceImage(const LiveVideoFrameSurface& surface) {
  if (const PixelBuffer* buffer = surface.buffer()) {
    if (!*buffer) fail(E::SurfaceConversionFailed{});
    return Image::buffer(*buffer);
  }
  const auto* image = std::get_if<LiveVideoFrameSurface::Image>(&surface.value());
  if (!image || !image->image || image->image->width < 1 || image->image->height < 1)
    fail(E::SurfaceConversionFailed{});
  const StillImage& still = *image->image;
  // Prepared by its maker: nothing to convert, nothing to keep.
  if (still.canvasPicture) return Image::buffer(still.canvasPicture);
  for (const ConvertedStill& converted : convertedStills_)
    if (converted.still == image->image) return Image::buffer(converted.buffer);
  // A cut to a still not prepared asks for this on the cadence's tick, so it is spread
  // over the pool in bands of rows.
  std::optional<PixelBuffer> made = canvasPicture(still, pool_);
  if (!made) fail(E::SurfaceConversionFailed{});
  if (convertedStills_.size() == 16) convertedStills_.erase(convertedStills_.begin());
  convertedStills_.push_back({image->image, *made});
  return Image::buffer(*made);
}

std::optional<PixelBuffer> ProgramCompositor::canvasPicture(const StillImage& still,
                                                            WorkerPool* pool) {
  // RGBA to BGRA, and an sRGB still to BT.709.
  if (still.width < 1 || still.height < 1 ||
      still.pixels.size() < still.bytesPerRow * static_cast<std::size_t>(still.height))
    return std::nullopt;
  auto made = PixelBuffer::make(still.width, still.height);
  if (!made) return std::nullopt;
  const bool fromSRGB = still.colorTags.transfer == PixelColorTags::sRGB().transfer;
  const auto& table = sRGBToBT709();
  const auto& opaqueTable = opaqueSRGBToBT709();
  std::atomic<bool> translucent{false};
  const auto bands = static_cast<std::size_t>(std::min(still.height, 64));
  PixelBuffer& target = *made;
  const auto band = [&](std::size_t band) {
    const auto height = static_cast<std::size_t>(still.height);
    const auto first = static_cast<int>(height * band / bands);
    const auto last = static_cast<int>(height * (band + 1) / bands);
    bool opaque = true;
    for (int r = first; r < last; ++r) {
      const std::uint8_t* in =
          still.pixels.data() + static_cast<std::size_t>(r) * still.bytesPerRow;
      std::uint8_t* out = target.mutableRow(r);
      for (int c = 0; c < still.width; ++c, in += 4, out += 4) {
        const std::uint8_t a = in[3];
        opaque = opaque && a == 255;
        if (!fromSRGB) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
          out[3] = a;
          continue;
        }
        if (a == 255) {
          out[0] = opaqueTable[in[2]];
          out[1] = opaqueTable[in[1]];
          out[2] = opaqueTable[in[0]];
          out[3] = a;
          continue;
        }
        if (a == 0) {
          out[0] = out[1] = out[2] = out[3] = 0;
          continue;
        }
        const float alpha = a / 255.0f;
        const auto convert = [&](std::uint8_t v) {
          const int straight = std::min(255, static_cast<int>(v * 255.0f / a + 0.5f));
          return roundByte(table[static_cast<std::size_t>(straight)] * alpha);
        };
        out[0] = convert(in[2]);
        out[1] = convert(in[1]);
        out[2] = convert(in[0]);
        out[3] = a;
      }
    }
    if (!opaque) translucent.store(true, std::memory_order_relaxed);
  };
  if (pool)
    pool->parallelFor(bands, band);
  else
    for (std::size_t i = 0; i < bands; ++i) band(i);
  made->setOpaque(!translucent.load(std::memory_order_relaxed));
  made->publish();
  return made;
}

void ProgramCompositor::crossfade(const PixelBuffer& from, const PixelBuffer& to, double progress,
                                  PixelBuffer& into) {
  if (!sameSize(from, to) || !sameSize(from, into) || into == from || into == to)
    fail(E::IncompatibleCanvases{});
  const double p = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
  submitAndWait(Image::crossfade(Image::buffer(from), Image::buffer(to), p), into,
                ProgramRenderStage::crossfade);
}

Image ProgramCompositor::compositedImage(std::span<const ProgramCompositeLayer> layers,
                                         const ImageRect& canvas, Image accumulator,
                                         ProgramSourceCachePolicy& policy, bool& evicts) {
  // Layers at opacity 0 are not drawn and not offered to the policy.
  evicts = policy.evictsAfterRendering(layers, [](const ProgramCompositeLayer& layer) {
    return layer.opacity > 0 ? &layer.surface : nullptr;
  });
  for (const ProgramCompositeLayer& layer : layers) {
    if (!(layer.opacity > 0)) continue;
    Image picture;
    try {
      picture = sourceImage(layer.surface);
    } catch (const ProgramCompositorError&) {
      if (evicts) clearCaches();
      throw;
    }
    picture =
        colorGradingStage_.graded(picture, layer.color, layer.frame, SharedInputPictures::shared());
    picture = InputTransformGeometry::placed(picture, layer.transform, layer.presentationMode,
                                             canvas, layer.scrollTranslation);
    if (layer.opacity < 1) picture = picture.alphaVector(0, 0, 0, layer.opacity);
    accumulator = picture.composited(accumulator).cropped(canvas);
  }
  return accumulator;
}

void ProgramCompositor::renderComposite(std::span<const ProgramCompositeLayer> layers,
                                        const VideoSettings& settings, PixelBuffer& into,
                                        Destination destination) {
  if (!hasCanvasSize(into, settings)) fail(E::IncompatibleCanvases{});
  const ImageRect canvas = ImageRect::make(0, 0, double(settings.width), double(settings.height));
  bool evicts = false;
  const Image composed = compositedImage(layers, canvas, Image(), compositeCachePolicy_, evicts);
  if (evicts) clearCaches();
  submitAndWait(composed, into, ProgramRenderStage::composite, destination == Destination::texture);
}

void ProgramCompositor::renderLayers(std::span<const ProgramCompositeLayer> layers,
                                     const PixelBuffer& over, const VideoSettings& settings,
                                     PixelBuffer& into) {
  if (!hasCanvasSize(over, settings) || !hasCanvasSize(into, settings) || over == into)
    fail(E::IncompatibleCanvases{});
  const ImageRect canvas = ImageRect::make(0, 0, double(settings.width), double(settings.height));
  bool evicts = false;
  const Image composed =
      compositedImage(layers, canvas, Image::buffer(over), layersCachePolicy_, evicts);
  submitAndWait(composed, into, ProgramRenderStage::layers);
  if (evicts) clearCaches();
}

void ProgramCompositor::renderProgramPicture(const PixelBuffer& from,
                                             const InputColorAdjustment& adjustment,
                                             const VideoSettings& settings, PixelBuffer& into) {
  if (!hasCanvasSize(from, settings) || !hasCanvasSize(into, settings) || from == into)
    fail(E::IncompatibleCanvases{});
  const ImageRect canvas = ImageRect::make(0, 0, double(settings.width), double(settings.height));
  const Image graded = colorGradingStage_.graded(Image::buffer(from), &adjustment, std::nullopt,
                                                 SharedInputPictures::shared());
  // Over opaque black: an adjustment that makes Program transparent shows black.
  const Image composed =
      graded.composited(Image::colour(ImageColour::black()).cropped(canvas)).cropped(canvas);
  submitAndWait(composed, into, ProgramRenderStage::programPicture);
}

void ProgramCompositor::copy(const PixelBuffer& source, PixelBuffer& into) {
  if (!sameSize(source, into) || source == into) fail(E::IncompatibleCanvases{});
  submitAndWait(Image::buffer(source), into, ProgramRenderStage::copy);
}

std::shared_ptr<const StillImage> ProgramCompositor::stillImage(const PixelBuffer& texture) {
  stream_->drain();  // the texture may still be being drawn
  return FrozenFrameSnapshot::make(LiveVideoFrameSurface::texture(texture));
}

std::shared_ptr<const StillImage> FrozenFrameSnapshot::make(const LiveVideoFrameSurface& surface) {
  if (const auto* image = std::get_if<LiveVideoFrameSurface::Image>(&surface.value()))
    return image->image;
  const PixelBuffer* buffer = surface.buffer();
  if (!buffer || !*buffer || buffer->width() < 1 || buffer->height() < 1) return nullptr;
  const int w = buffer->width(), h = buffer->height();
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (int r = 0; r < h; ++r) {
    const std::uint8_t* in = buffer->row(r);
    std::uint8_t* out = rgba.data() + static_cast<std::size_t>(r) * w * 4;
    for (int c = 0; c < w; ++c, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
    }
  }
  return StillImage::make(w, h, std::move(rgba), PixelColorTags::bt709());
}

}  // namespace vorlantic
