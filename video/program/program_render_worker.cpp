#include "video/program/program_render_worker.h"

#include <algorithm>

#include "platform/host_clock.h"
#include "video/program/input_transform_geometry.h"

namespace vorlantic {

namespace program_render_worker_detail {
namespace {

using E = ProgramCompositorError;

[[noreturn]] void failDrawing(E::Case value) { throw ProgramCompositorError(std::move(value)); }

// Two transition canvases, black, three rings, the Program picture ring, and room for as
// many canvases as readers may hold at once.
constexpr std::size_t spareCanvases = 8;
constexpr std::size_t poolCapacity = 3 + 4 * RenderResources::ringSize + spareCanvases;

template <class Value>
const Value* lookup(const std::vector<std::pair<Uuid, Value>>& list,
                    const std::optional<Uuid>& inputID) {
  if (!inputID) return nullptr;
  for (const auto& [id, value] : list)
    if (id == *inputID) return &value;
  return nullptr;
}

}  // namespace
}  // namespace program_render_worker_detail

using namespace program_render_worker_detail;

const LiveVideoFrameSurface* ProgramRenderRequest::surface(
    const std::optional<Uuid>& inputID) const {
  return lookup(surfacesByInputID, inputID);
}

std::optional<LiveVideoFrameIdentity> ProgramRenderRequest::frame(
    const std::optional<Uuid>& inputID) const {
  const std::uint64_t* revision = lookup(revisionsByInputID, inputID);
  if (!revision) return std::nullopt;
  return LiveVideoFrameIdentity{*inputID, *revision};
}

const ProgramInputAppearance* ProgramRenderRequest::appearance(
    const std::optional<Uuid>& inputID) const {
  return lookup(appearancesByInputID, inputID);
}

// ---- resources

RenderResources::RenderResources(ProgramCompositor& compositor, const VideoSettings& settings)
    : canvasSettings(settings), width_(settings.width), height_(settings.height) {
  if (settings.width < 1 || settings.height < 1 || !alignedBytesPerRow(settings.width))
    failDrawing(E::InvalidCanvasSize{settings.width, settings.height});
  try {
    pool_ = std::make_unique<PixelBufferPool>(settings.width, settings.height, poolCapacity);
  } catch (const std::exception&) {
    failDrawing(E::CanvasAllocationFailed{settings.width, settings.height});
  }
  transitionSource = makeCanvas();
  target = makeCanvas();
  for (PixelBuffer& slot : outputs) slot = makeCanvas();
  for (PixelBuffer& slot : overlayOutputs) slot = makeCanvas();
  for (PixelBuffer& slot : fadedOutputs) slot = makeCanvas();
  blackFrame = makeCanvas();
  compositor.submitAndWait(Image::colour(ImageColour::black())
                               .cropped(ImageRect::make(0, 0, double(width_), double(height_))),
                           blackFrame, ProgramRenderStage::canvas);
  blackFrame.setOpaque(true);
  const LiveVideoFrameSurface* none = nullptr;
  if (compositor.canvasCachePolicy().evictsAfterRendering(std::span(none, std::size_t{0})))
    compositor.clearCaches();
  previousCanvas = outputs[0];
}

PixelBuffer RenderResources::makeCanvas() {
  std::optional<PixelBuffer> made = pool_->makePixelBuffer();
  if (!made) failDrawing(E::CanvasAllocationFailed{width_, height_});
  made->setOpaque(false);
  return std::move(*made);
}

std::size_t RenderResources::indexOf(const PixelBuffer& output) const {
  for (std::size_t i = 0; i < ringSize; ++i)
    if (outputs[i] == output) return i;
  return static_cast<std::size_t>(currentOutputIndex);
}

PixelBuffer& RenderResources::claim(PixelBuffer& slot) {
  if (slot.isUniquelyHeld()) return slot;
  ++replacedSlotCount_;
  if (std::optional<PixelBuffer> pooled = pool_->makePixelBuffer()) {
    slot = std::move(*pooled);
  } else {
    // Readers hold more than the spares: a canvas of its own rather than one under them.
    std::optional<PixelBuffer> made = PixelBuffer::make(width_, height_);
    if (!made) failDrawing(E::CanvasAllocationFailed{width_, height_});
    slot = std::move(*made);
  }
  slot.setOpaque(false);
  return slot;
}

PixelBuffer& RenderResources::programPictureOutput(const PixelBuffer& output,
                                                   ProgramCompositor& /*compositor*/) {
  const std::size_t index = indexOf(output);
  if (!programPictureOutputs) {
    Ring ring;
    for (PixelBuffer& slot : ring) slot = makeCanvas();
    programPictureOutputs = std::move(ring);
  }
  return (*programPictureOutputs)[index];
}

PixelBuffer& RenderResources::overlayOutput(const PixelBuffer& output) {
  return overlayOutputs[indexOf(output)];
}

PixelBuffer& RenderResources::fadedOutput(const PixelBuffer& output) {
  return fadedOutputs[indexOf(output)];
}

// ---- worker

const Uuid& ProgramRenderWorker::unassignedSourceID() {
  static const Uuid nil;
  return nil;
}

ProgramRenderWorker::ProgramRenderWorker(std::unique_ptr<ProgramCompositor> compositor)
    : compositor_(std::move(compositor)) {
  layers_.reserve(32);
  sortedLayers_.reserve(32);
}

ProgramRenderOutput ProgramRenderWorker::encode(const ProgramRenderRequest& request) {
  const std::uint64_t started = hostClockNanoseconds();
  compositor_->beginFrame();
  ProgramRenderOutput output;
  try {
    output = draw(request);
  } catch (...) {
    ProgramPassFrame frame = compositor_->endFrame(started);
    try {
      frame.waitUntilCompleted();
    } catch (...) {
    }
    throw;
  }
  output.passFrame = compositor_->endFrame(started);
  return output;
}

void ProgramRenderWorker::canvasDraw(PixelBuffer& destination, const LiveVideoFrameSurface* surface,
                                     const ProgramInputAppearance* appearance,
                                     const std::optional<LiveVideoFrameIdentity>& frame,
                                     const VideoSettings& settings, bool seed) {
  const std::int64_t W = settings.width, H = settings.height;
  if (!destination || destination.width() != W || destination.height() != H)
    failDrawing(E::IncompatibleCanvases{});
  const ImageRect bounds = ImageRect::make(0, 0, double(W), double(H));
  const Image background = Image::colour(ImageColour::black()).cropped(bounds);
  const VideoPresentationMode mode = appearance && appearance->presentationMode
                                         ? *appearance->presentationMode
                                         : settings.inputConversion.presentationMode;
  Image composed = background;
  const auto evict = [&] {
    const std::span<const LiveVideoFrameSurface> drawn =
        surface ? std::span(surface, 1) : std::span<const LiveVideoFrameSurface>();
    // The still just drawn keeps its conversion, or the tick after a cut converts it again.
    if (compositor_->canvasCachePolicy().evictsAfterRendering(drawn))
      compositor_->clearCaches(drawn);
  };
  try {
    if (surface) {
      const Image picture = compositor_->sourceImage(*surface);
      Image placed;
      if (seed) {
        const ImageRect extent = picture.extent();
        placed = picture.transformed(InputTransformGeometry::presentationTransform(
            {extent.width(), extent.height()}, {double(W), double(H)}, mode));
      } else {
        const Image graded = compositor_->colorGradingStage().graded(
            picture, appearance ? appearance->color : std::nullopt, frame,
            SharedInputPictures::shared());
        if (appearance && appearance->transform) {
          placed = InputTransformGeometry::placed(graded, *appearance->transform, mode, bounds,
                                                  std::nullopt);
        } else {
          const ImageRect extent = graded.extent();
          placed = graded.transformed(InputTransformGeometry::presentationTransform(
              {extent.width(), extent.height()}, {double(W), double(H)}, mode));
        }
      }
      composed = placed.composited(background).cropped(bounds);
    }
    compositor_->submitAndWait(composed, destination, ProgramRenderStage::canvas);
  } catch (...) {
    evict();
    throw;
  }
  evict();
}

RenderResources& ProgramRenderWorker::resources(const ProgramRenderRequest& request) {
  const std::pair<std::int64_t, std::int64_t> size{request.settings.width, request.settings.height};
  if (resources_ && canvasSize_ == size) return *resources_;
  auto made = std::make_unique<RenderResources>(*compositor_, request.settings);
  const std::optional<Uuid>& program = request.state.programInputID;
  PixelBuffer& first = made->outputs[static_cast<std::size_t>(made->currentOutputIndex)];
  canvasDraw(first, request.surface(program), nullptr, std::nullopt, request.settings, true);
  resources_ = std::move(made);
  canvasSize_ = size;
  activeTransitionID_.reset();
  return *resources_;
}

ProgramRenderOutput ProgramRenderWorker::draw(const ProgramRenderRequest& request) {
  RenderResources& res = resources(request);
  const SwitcherRuntimeState& S = request.state;
  const VideoSettings& settings = request.settings;
  const MediaTimestamp t = request.timestamp;

  res.currentOutputIndex = (res.currentOutputIndex + 1) % std::int64_t{RenderResources::ringSize};
  const auto index = static_cast<std::size_t>(res.currentOutputIndex);
  PixelBuffer& P = res.claim(res.outputs[index]);

  if (!S.transition) {
    activeTransitionID_.reset();
    canvasDraw(P, request.surface(S.programInputID), request.appearance(S.programInputID),
               request.frame(S.programInputID), settings);
  } else {
    const SwitcherTransition& transition = *S.transition;
    const double p = transition.progress(t);
    const auto outgoing = [&] {
      if (transition.usesOutgoingSnapshot) {
        if (activeTransitionID_ != transition.id)
          compositor_->copy(res.previousCanvas, res.transitionSource);
      } else {
        canvasDraw(res.transitionSource, request.surface(transition.returnPreviewInputID),
                   request.appearance(transition.returnPreviewInputID),
                   request.frame(transition.returnPreviewInputID), settings);
      }
      activeTransitionID_ = transition.id;
    };
    const auto incoming = [&] {
      canvasDraw(res.target, request.surface(transition.targetInputID),
                 request.appearance(transition.targetInputID),
                 request.frame(transition.targetInputID), settings);
    };
    if (transition.style == SwitcherTransition::Style::crossfade) {
      outgoing();
      incoming();
      compositor_->crossfade(res.transitionSource, res.target, p, P);
    } else if (p < 0.5) {
      outgoing();
      compositor_->crossfade(res.transitionSource, res.blackFrame, 2 * p, P);
    } else {
      activeTransitionID_ = transition.id;
      incoming();
      compositor_->crossfade(res.blackFrame, res.target, 2 * (p - 0.5), P);
    }
  }
  res.previousCanvas = P;

  PixelBuffer* picture = &P;
  if (request.programPicture) {
    PixelBuffer& adjusted = res.claim(res.programPictureOutput(P, *compositor_));
    compositor_->renderProgramPicture(P, *request.programPicture, settings, adjusted);
    picture = &adjusted;
  }

  std::optional<Uuid> shown = S.transition ? S.transition->targetInputID : S.programInputID;
  ProgramRenderOutput output;
  output.sourceID = shown.value_or(unassignedSourceID());
  output.timestamp = t;
  output.duration = request.duration;
  output.sequenceNumber = request.sequenceNumber;

  sortedLayers_.clear();
  for (const ProgramOverlayLayer& layer : request.overlayLayers) sortedLayers_.push_back(&layer);
  // Insertion sort: stable, in place (std::stable_sort takes a buffer), and the list is short.
  const auto below = [](const ProgramOverlayLayer* a, const ProgramOverlayLayer* b) {
    if (a->priority.value != b->priority.value) return a->priority.value < b->priority.value;
    return a->inputOrder < b->inputOrder;
  };
  for (std::size_t i = 1; i < sortedLayers_.size(); ++i)
    for (std::size_t j = i; j > 0 && below(sortedLayers_[j], sortedLayers_[j - 1]); --j)
      std::swap(sortedLayers_[j], sortedLayers_[j - 1]);
  layers_.clear();
  for (const ProgramOverlayLayer* layer : sortedLayers_)
    layers_.push_back({layer->surface, layer->presentationMode, layer->opacity, layer->transform,
                       layer->color, layer->scrollTranslation, layer->frame});

  if (request.wantsCleanPicture) output.cleanTexture = *picture;

  PixelBuffer* working = picture;
  if (!layers_.empty()) {
    PixelBuffer& overlaid = res.claim(res.overlayOutput(P));
    compositor_->renderLayers(layers_, *picture, settings, overlaid);
    working = &overlaid;
  }
  // Let go of the surfaces now rather than at the next frame.
  layers_.clear();

  if (S.blackout) {
    const double level = S.blackout->level(t);
    if (level < 1) {
      PixelBuffer& faded = res.claim(res.fadedOutput(P));
      compositor_->crossfade(*working, res.blackFrame, 1 - level, faded);
      working = &faded;
    }
  }
  output.texture = *working;
  return output;
}

}  // namespace vorlantic
