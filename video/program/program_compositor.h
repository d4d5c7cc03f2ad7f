#pragma once

// The drawing kit of the Program picture, over the CPU image pipeline: crossfade two
// canvases, draw input layers onto a canvas, the Program picture pass, copies and stills.
// Canvases are pixel buffers the renderer owns. Inside an open frame every
// pass is queued on one ordered pass stream and the frame is waited for later; outside
// one a pass runs at once. Used from one queue at a time.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "model/input/input_transform.h"
#include "model/picture/input_color_adjustment.h"
#include "model/show/video_settings.h"
#include "platform/error.h"
#include "video/hub/live_video_frame.h"
#include "video/image/image.h"
#include "video/image/render_context.h"
#include "video/program/input_color_grading_stage.h"
#include "video/program_render_stage.h"

namespace vorlantic {

class ProgramRenderStageMonitor;
class WorkerPool;

class ProgramCompositorError : public Error {
 public:
  struct InvalidCanvasSize {
    std::int64_t width;
    std::int64_t height;
    bool operator==(const InvalidCanvasSize&) const = default;
  };
  struct CanvasAllocationFailed {
    std::int64_t width;
    std::int64_t height;
    bool operator==(const CanvasAllocationFailed&) const = default;
  };
  struct CommandFailed {
    std::string message;
    bool operator==(const CommandFailed&) const = default;
  };
  struct IncompatibleCanvases {
    bool operator==(const IncompatibleCanvases&) const = default;
  };
  struct SurfaceConversionFailed {
    bool operator==(const SurfaceConversionFailed&) const = default;
  };
  using Case = std::variant<InvalidCanvasSize, CanvasAllocationFailed, CommandFailed,
                            IncompatibleCanvases, SurfaceConversionFailed>;

  explicit ProgramCompositorError(Case value);
  const Case& value() const noexcept { return value_; }
  bool operator==(const ProgramCompositorError& other) const { return value_ == other.value_; }

  static std::string describe(const Case& value);

 private:
  Case value_;
};

struct ProgramCompositeLayer {
  LiveVideoFrameSurface surface;
  VideoPresentationMode presentationMode = VideoPresentationMode::fit;
  double opacity = 1;
  InputTransform transform;
  std::optional<InputColorAdjustment> color;
  std::optional<ImagePoint> scrollTranslation;
  std::optional<LiveVideoFrameIdentity> frame;
};

// Whether a renderer must drop what it converted of stills: when a still turns up that
// its previous render did not draw. Pixel buffers and canvases never count.
class ProgramSourceCachePolicy {
 public:
  ProgramSourceCachePolicy() { lastRenderedImages_.reserve(16); }
  bool evictsAfterRendering(std::span<const LiveVideoFrameSurface> surfaces);
  // The same over any list: surfaceOf gives an item's surface, or null to leave it out.
  template <class Range, class Surface>
  bool evictsAfterRendering(const Range& items, Surface surfaceOf);

 private:
  void begin() { seenNew_ = false; }
  void collect(const LiveVideoFrameSurface& surface);
  bool finish();

  std::vector<std::shared_ptr<const StillImage>> lastRenderedImages_;
  bool seenNew_ = false;
  std::vector<std::shared_ptr<const StillImage>> collecting_;
};

template <class Range, class Surface>
bool ProgramSourceCachePolicy::evictsAfterRendering(const Range& items, Surface surfaceOf) {
  begin();
  for (const auto& item : items)
    if (const LiveVideoFrameSurface* surface = surfaceOf(item)) collect(*surface);
  return finish();
}

class ProgramPassStream;

// The work of one Program frame, waited for once.
class ProgramPassFrame {
 public:
  ProgramPassFrame() = default;

  // Waits for the frame's last pass.
  void waitUntilCompleted();
  // The end of the frame's last pass on the host clock, once it has completed; absent for
  // a frame without passes.
  std::optional<std::uint64_t> passesEndUptime() const;
  std::uint64_t encodeStartedUptime() const { return encodeStartedUptime_; }
  std::size_t passCount() const { return passCount_; }

 private:
  friend class ProgramCompositor;
  ProgramPassStream* stream_ = nullptr;
  std::uint64_t lastPass_ = 0;
  std::size_t passCount_ = 0;
  int record_ = -1;
  std::uint64_t encodeStartedUptime_ = 0;
};

namespace FrozenFrameSnapshot {
// A still of the surface for editors: an `image` surface's own still, else a new RGBA8
// BT.709 still of the buffer; nothing for an empty surface.
std::shared_ptr<const StillImage> make(const LiveVideoFrameSurface& surface);
}  // namespace FrozenFrameSnapshot

// An opaque picture's sRGB-encoded channel value as BT.709-encoded, through light: what a
// still drawn in sRGB goes through before it joins the working colour space.
const std::array<std::uint8_t, 256>& opaqueSRGBToBT709Table();

class ProgramCompositor {
 public:
  // Null: the shared pool and the process's stage monitor.
  explicit ProgramCompositor(WorkerPool* pool = nullptr,
                             ProgramRenderStageMonitor* monitor = nullptr);
  ~ProgramCompositor();
  ProgramCompositor(const ProgramCompositor&) = delete;
  ProgramCompositor& operator=(const ProgramCompositor&) = delete;

  // "vorlanticCrossfade": progress clamped to 0…1 (NaN counts as 0).
  void crossfade(const PixelBuffer& from, const PixelBuffer& to, double progress,
                 PixelBuffer& into);
  enum class Destination { texture, pixelBuffer };
  // A pixel-buffer destination is drawn without a stage record.
  void renderComposite(std::span<const ProgramCompositeLayer> layers, const VideoSettings& settings,
                       PixelBuffer& into, Destination destination = Destination::texture);
  void renderLayers(std::span<const ProgramCompositeLayer> layers, const PixelBuffer& over,
                    const VideoSettings& settings, PixelBuffer& into);
  void renderProgramPicture(const PixelBuffer& from, const InputColorAdjustment& adjustment,
                            const VideoSettings& settings, PixelBuffer& into);
  void copy(const PixelBuffer& source, PixelBuffer& into);
  // An RGBA8 still in BT.709; nothing for an empty buffer.
  std::shared_ptr<const StillImage> stillImage(const PixelBuffer& texture);

  void beginFrame();
  ProgramPassFrame endFrame(std::uint64_t encodeStartedUptime);
  bool isFrameOpen() const { return frameOpen_; }

  // The picture of a surface; a still is converted to BT.709 once and kept until the
  // caches are cleared. Throws surfaceConversionFailed for an empty surface.
  Image sourceImage(const LiveVideoFrameSurface& surface);
  // A still as Program draws it (BGRA, BT.709, published), over the pool or, without
  // one, on the calling thread. None for a still that holds no picture.
  static std::optional<PixelBuffer> canvasPicture(const StillImage& still, WorkerPool* pool);
  // Draws an image into a canvas as one pass (queued inside a frame).
  void submitAndWait(const Image& image, PixelBuffer& into, ProgramRenderStage stage,
                     bool recordsStage = true);
  // Drops converted stills and scaled intermediates; the conversions of the stills among
  // keeping stay (the picture just drawn is drawn again at the next tick).
  void clearCaches(std::span<const LiveVideoFrameSurface> keeping = {});

  const InputColorGradingStage& colorGradingStage() const { return colorGradingStage_; }
  // Grading keeps its caches, so a renderer grades through the stage itself.
  InputColorGradingStage& colorGradingStage() { return colorGradingStage_; }
  ProgramSourceCachePolicy& canvasCachePolicy() { return canvasCachePolicy_; }
  ProgramSourceCachePolicy& compositeCachePolicy() { return compositeCachePolicy_; }
  ProgramSourceCachePolicy& layersCachePolicy() { return layersCachePolicy_; }

 private:
  Image compositedImage(std::span<const ProgramCompositeLayer> layers, const ImageRect& canvas,
                        Image accumulator, ProgramSourceCachePolicy& policy, bool& evicts);

  ProgramRenderStageMonitor* monitor_;
  WorkerPool* pool_;
  std::unique_ptr<ProgramPassStream> stream_;
  RenderContext immediate_;
  InputColorGradingStage colorGradingStage_{SharedInputPictures::Asker::production};
  bool frameOpen_ = false;
  int frameRecord_ = -1;
  std::uint64_t framePassCount_ = 0;
  ProgramSourceCachePolicy canvasCachePolicy_;
  ProgramSourceCachePolicy compositeCachePolicy_;
  ProgramSourceCachePolicy layersCachePolicy_;
  struct ConvertedStill {
    std::shared_ptr<const StillImage> still;
    PixelBuffer buffer;
  };
  std::vector<ConvertedStill> convertedStills_;
};

}  // namespace vorlantic
