#pragma once

// Draws one Program frame from a render request: the canvas for the switcher state
// (Program alone, crossfade, dip, T-bar), the Program picture pass, the overlays and
// the fade to black, and the clean picture when an output wants it. Used only on the
// program cadence queue, one frame at a time.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "model/input/input_transform.h"
#include "model/media/media_timing.h"
#include "model/overlay/overlay_priority.h"
#include "model/picture/input_color_adjustment.h"
#include "model/show/video_settings.h"
#include "model/switcher/switcher_runtime_state.h"
#include "platform/uuid.h"
#include "video/hub/live_video_frame.h"
#include "video/image/pixel_buffer.h"
#include "video/program/composite_render_configuration.h"
#include "video/program/program_compositor.h"

namespace vorlantic {

struct ProgramOverlayLayer {
  LiveVideoFrameSurface surface = LiveVideoFrameSurface::texture(PixelBuffer());
  OverlayPriority priority;
  std::int64_t inputOrder = 0;
  double opacity = 1;
  InputTransform transform;
  std::optional<InputColorAdjustment> color;
  VideoPresentationMode presentationMode = VideoPresentationMode::fit;
  std::optional<ImagePoint> scrollTranslation;
  std::optional<LiveVideoFrameIdentity> frame;

  bool operator==(const ProgramOverlayLayer&) const = default;
};

// Everything the worker needs for one frame. The per-input lists hold at most the few
// inputs a frame draws; they keep their capacity when a request is reused.
struct ProgramRenderRequest {
  SwitcherRuntimeState state;
  std::vector<std::pair<Uuid, LiveVideoFrameSurface>> surfacesByInputID;
  VideoSettings settings;
  MediaTimestamp timestamp;
  MediaDuration duration;
  std::uint64_t sequenceNumber = 0;
  std::vector<ProgramOverlayLayer> overlayLayers;  // as the provider gave them
  std::vector<std::pair<Uuid, ProgramInputAppearance>> appearancesByInputID;
  bool wantsCleanPicture = false;
  std::vector<std::pair<Uuid, std::uint64_t>> revisionsByInputID;
  std::optional<InputColorAdjustment> programPicture;

  const LiveVideoFrameSurface* surface(const std::optional<Uuid>& inputID) const;
  std::optional<LiveVideoFrameIdentity> frame(const std::optional<Uuid>& inputID) const;
  const ProgramInputAppearance* appearance(const std::optional<Uuid>& inputID) const;
};

struct ProgramRenderOutput {
  Uuid sourceID;
  MediaTimestamp timestamp;
  MediaDuration duration;
  std::uint64_t sequenceNumber = 0;
  PixelBuffer texture;
  std::optional<PixelBuffer> cleanTexture;
  std::optional<ProgramPassFrame> passFrame;
};

// The canvases of one canvas size. Ring slots are shared handles: a slot that someone
// still holds when its turn comes (a monitor showing an old frame) is swapped for a
// fresh canvas of the pool instead of being drawn over under the reader.
class RenderResources {
 public:
  static constexpr std::size_t ringSize = 5;
  using Ring = std::array<PixelBuffer, ringSize>;

  // Throws invalidCanvasSize, canvasAllocationFailed, and what clearing black throws.
  RenderResources(ProgramCompositor& compositor, const VideoSettings& settings);

  PixelBuffer transitionSource;
  PixelBuffer target;
  PixelBuffer blackFrame;
  Ring outputs;
  Ring overlayOutputs;
  Ring fadedOutputs;
  VideoSettings canvasSettings;
  std::int64_t currentOutputIndex = 0;
  PixelBuffer previousCanvas;
  std::optional<Ring> programPictureOutputs;

  // The slot of each ring paired with `output`, one of `outputs`.
  PixelBuffer& programPictureOutput(const PixelBuffer& output, ProgramCompositor& compositor);
  PixelBuffer& overlayOutput(const PixelBuffer& output);
  PixelBuffer& fadedOutput(const PixelBuffer& output);

  // Before a slot is drawn: a held slot is replaced by a fresh canvas, from the pool
  // while it has one. Throws canvasAllocationFailed when no memory can be had.
  PixelBuffer& claim(PixelBuffer& slot);
  // Canvases replaced because a reader still held them.
  std::uint64_t replacedSlotCount() const { return replacedSlotCount_; }

 private:
  std::size_t indexOf(const PixelBuffer& output) const;
  PixelBuffer makeCanvas();

  std::int64_t width_;
  std::int64_t height_;
  std::unique_ptr<PixelBufferPool> pool_;
  std::uint64_t replacedSlotCount_ = 0;
};

class ProgramRenderWorker {
 public:
  static const Uuid& unassignedSourceID();

  explicit ProgramRenderWorker(std::unique_ptr<ProgramCompositor> compositor);

  // The output carries its GPU frame; throws after closing and waiting for the frame.
  ProgramRenderOutput encode(const ProgramRenderRequest& request);

  ProgramCompositor& compositor() { return *compositor_; }
  RenderResources* resources() { return resources_.get(); }
  std::optional<std::pair<std::int64_t, std::int64_t>> canvasSize() const { return canvasSize_; }
  std::optional<Uuid> activeTransitionID() const { return activeTransitionID_; }

 private:
  ProgramRenderOutput draw(const ProgramRenderRequest& request);
  RenderResources& resources(const ProgramRenderRequest& request);
  void canvasDraw(PixelBuffer& destination, const LiveVideoFrameSurface* surface,
                  const ProgramInputAppearance* appearance,
                  const std::optional<LiveVideoFrameIdentity>& frame, const VideoSettings& settings,
                  bool seed = false);

  std::unique_ptr<ProgramCompositor> compositor_;
  std::unique_ptr<RenderResources> resources_;
  std::optional<std::pair<std::int64_t, std::int64_t>> canvasSize_;
  std::optional<Uuid> activeTransitionID_;
  std::vector<ProgramCompositeLayer> layers_;
  std::vector<const ProgramOverlayLayer*> sortedLayers_;
};

}  // namespace vorlantic
