#include "video/monitor/monitor_layer_renderer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "video/image/image_scaler.h"
#include "video/image/render_context.h"
#include "video/monitor/monitor_framing.h"
#include "video/picture/color_look_store.h"
#include "video/picture/input_color_grading_stage.h"
#include "video/picture/live_picture_preview.h"
#include "video/picture/shared_input_pictures.h"
#include "video/program/program_compositor.h"

namespace vorlantic {

ColorLookStore& MonitorServices::lookStore() const {
  return looks ? *looks : ColorLookStore::shared();
}
MonitorPacingMonitor& MonitorServices::pacingMonitor() const {
  return pacing ? *pacing : MonitorPacingMonitor::shared();
}
SharedInputPictures& MonitorServices::pictures() const {
  return sharedPictures ? *sharedPictures : SharedInputPictures::shared();
}
LivePicturePreview& MonitorServices::picturePreview() const {
  return preview ? *preview : LivePicturePreview::shared();
}

namespace {

MonitorPacingSurface monitorPacingSurface(const std::string& label) {
  return fromString<MonitorPacingSurface>(label).value_or(MonitorPacingSurface::preview);
}

std::chrono::nanoseconds monitorPeriod(double framesPerSecond) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::trunc(1e9 / framesPerSecond)));
}

constexpr std::chrono::milliseconds monitorLeeway{2};

}  // namespace

std::shared_ptr<MonitorLayerRenderer> MonitorLayerRenderer::make(
    const std::string& label, double framesPerSecond, ExternalProgramScalingMode scalingMode,
    Provider provider, MonitorServices services) {
  return std::make_shared<MonitorLayerRenderer>(Private{}, label, framesPerSecond, scalingMode,
                                                std::move(provider), services);
}

MonitorLayerRenderer::MonitorLayerRenderer(Private, const std::string& label,
                                           double framesPerSecond,
                                           ExternalProgramScalingMode scalingMode,
                                           Provider provider, MonitorServices services)
    : provider_(std::move(provider)),
      services_(services),
      context_(std::make_unique<RenderContext>()),
      scaler_(std::make_unique<ImageScaler>()),
      colorGradingStage_(std::make_unique<InputColorGradingStage>(
          SharedInputPictures::Asker::interface, &services.lookStore())),
      cachePolicy_(std::make_unique<ProgramSourceCachePolicy>()),
      scalingMode_(scalingMode),
      pacingSurface_(monitorPacingSurface(label)),
      storedFramesPerSecond_(std::max(framesPerSecond, 1.0)),
      drawQueue_(std::string(queuePrefix) + label) {}

MonitorLayerRenderer::~MonitorLayerRenderer() { timer_.cancel(); }

void MonitorLayerRenderer::setDrawable(std::shared_ptr<MonitorDrawable> drawable) {
  std::optional<double> hertz = drawable ? drawable->refreshRate() : std::nullopt;
  std::lock_guard guard(lock_);
  drawable_ = std::move(drawable);
  displayHertz_ = hertz;
}

void MonitorLayerRenderer::setDisplayHertz(std::optional<double> hertz) {
  std::lock_guard guard(lock_);
  displayHertz_ = hertz;
}

void MonitorLayerRenderer::setInputID(const std::optional<Uuid>& inputID) {
  std::lock_guard guard(lock_);
  storedInputID_ = inputID;
}

double MonitorLayerRenderer::framesPerSecond() const {
  std::lock_guard guard(lock_);
  return storedFramesPerSecond_;
}

std::uint64_t MonitorLayerRenderer::timerSchedules() const {
  std::lock_guard guard(timerLock_);
  return timerSchedules_;
}

void MonitorLayerRenderer::scheduleLocked() {
  // The timer's own lock, never lock_: replacing a timer waits for a running tick, which
  // takes lock_.
  std::weak_ptr<MonitorLayerRenderer> weak = weak_from_this();
  const double rate = framesPerSecond();
  timer_ = drawQueue_.every(std::chrono::nanoseconds::zero(), monitorPeriod(rate), monitorLeeway,
                            [weak] {
                              if (const auto renderer = weak.lock()) renderer->drawIfNeeded();
                            });
  ++timerSchedules_;
}

void MonitorLayerRenderer::start() {
  std::lock_guard guard(timerLock_);
  isStarted_ = true;
  scheduleLocked();
}

void MonitorLayerRenderer::setFramesPerSecond(double framesPerSecond) {
  const double rate = std::max(framesPerSecond, 1.0);
  {
    std::lock_guard guard(lock_);
    if (rate == storedFramesPerSecond_) return;
    storedFramesPerSecond_ = rate;
  }
  std::lock_guard guard(timerLock_);
  if (isStarted_) scheduleLocked();
}

void MonitorLayerRenderer::stop() {
  {
    std::lock_guard guard(timerLock_);
    isStarted_ = false;
    timer_.cancel();
  }
  std::lock_guard guard(lock_);
  drawable_.reset();
}

void MonitorLayerRenderer::drawIfNeeded() {
  std::shared_ptr<MonitorDrawable> drawable;
  std::optional<Uuid> inputID;
  {
    std::lock_guard guard(lock_);
    drawable = drawable_;
    inputID = storedInputID_;
  }
  if (!drawable) return;
  const MonitorDrawableSize size = drawable->size();
  if (size.width <= 0 || size.height <= 0) return;

  std::optional<MonitorRenderFrame> frame = provider_ ? provider_(inputID) : std::nullopt;

  std::optional<double> hertz;
  double rate = 1;
  {
    std::lock_guard guard(lock_);
    hertz = displayHertz_;
    rate = storedFramesPerSecond_;
  }
  MonitorPacingMonitor& pacing = services_.pacingMonitor();
  pacing.recordTick(pacingSurface_, frame ? std::optional(frame->identity) : std::nullopt,
                    frame ? frame->inputIdentity : std::nullopt, rate, hertz);
  pacing.logIfDue();
  if (!frame) return;

  const std::uint64_t lookGeneration = services_.lookStore().changeCount();
  bool isNewPicture = true;
  {
    std::lock_guard guard(lock_);
    isNewPicture = !(lastDrawnIdentity_ && *lastDrawnIdentity_ == frame->identity &&
                     lastDrawnInput_ == frame->inputIdentity);
    if (!isNewPicture && lastDrawnSize_ == size && lastFraming_ == frame->framing &&
        lastColor_ == frame->color && lastLookGeneration_ && *lastLookGeneration_ == lookGeneration)
      return;
  }

  const Image source = MonitorFraming::image(frame->surface);
  if (source.isEmpty()) return;
  std::optional<PixelBuffer> picture = drawable->nextPicture();
  if (!picture) return;
  Image image = colorGradingStage_->graded(source, frame->color, frame->gradingIdentity(),
                                           services_.pictures());
  const PixelBuffer* buffer = frame->surface.buffer();
  if (!frame->framing && buffer && image.node() == source.node() &&
      scalingMode_ != ExternalProgramScalingMode::pixelAccurate) {
    // A picture drawn as it comes (Program, mostly): the scaler fits or fills it into the
    // drawable itself, black bars included, without a composition pass.
    scaler_->scale(*buffer, *picture,
                   scalingMode_ == ExternalProgramScalingMode::fit ? VideoPresentationMode::fit
                                                                   : VideoPresentationMode::fill);
  } else {
    if (frame->framing) image = MonitorFraming::framed(image, *frame->framing);
    image =
        MonitorFraming::scaledToDrawable(image, scalingMode_, picture->width(), picture->height());
    context_->render(image, *picture);
  }
  const std::array<LiveVideoFrameSurface, 1> surfaces{frame->surface};
  if (cachePolicy_->evictsAfterRendering(surfaces)) context_->clearCaches();

  if (pacing.isReportingEnabled() && isNewPicture) {
    const MonitorPacingSurface surface = pacingSurface_;
    drawable->present(std::move(*picture), [&pacing, surface, rate, hertz](double shown) {
      pacing.recordPresentation(surface, shown, rate, hertz);
    });
  } else {
    drawable->present(std::move(*picture), {});
  }

  std::lock_guard guard(lock_);
  lastDrawnIdentity_ = frame->identity;
  lastDrawnInput_ = frame->inputIdentity;
  lastDrawnSize_ = size;
  lastFraming_ = frame->framing;
  lastColor_ = frame->color;
  lastLookGeneration_ = lookGeneration;
}

// The view wrapper.

MonitorLayerView::Coordinator::~Coordinator() {
  if (renderer_) renderer_->stop();
}

std::shared_ptr<MonitorLayerRenderer> MonitorLayerView::Coordinator::renderer() const {
  std::lock_guard guard(lock_);
  return renderer_;
}

bool MonitorLayerView::make(const std::shared_ptr<MonitorDrawable>& drawable,
                            const std::shared_ptr<Coordinator>& coordinator) const {
  {
    std::lock_guard guard(coordinator->lock_);
    coordinator->storedFraming_ = framing;
    coordinator->storedColor_ = color;
    coordinator->storedAnimatedFraming_ = animatedFraming;
  }
  std::weak_ptr<Coordinator> weak = coordinator;
  const MonitorServices services = coordinator->services_;
  MonitorLayerRenderer::Provider wrapped =
      [weak, services, provider = provider, scrollFraming = scrollFraming](
          const std::optional<Uuid>& inputID) -> std::optional<MonitorRenderFrame> {
    if (!provider) return std::nullopt;
    std::optional<MonitorRenderFrame> frame = provider(inputID);
    if (!frame) return std::nullopt;
    std::optional<MonitorInputFraming> storedFraming;
    std::optional<InputColorAdjustment> storedColor;
    Framing animated;
    if (const auto held = weak.lock()) {
      std::lock_guard guard(held->lock_);
      storedFraming = held->storedFraming_;
      storedColor = held->storedColor_;
      animated = held->storedAnimatedFraming_;
    }
    frame->framing = storedFraming;
    frame->color = services.picturePreview().pictureAdjustment(inputID, storedColor);
    // A scrolling overlay wins over a glide, which wins over the stored framing.
    if (inputID && animated)
      if (std::optional<MonitorInputFraming> gliding = animated(*inputID))
        frame->framing = std::move(gliding);
    if (inputID && scrollFraming)
      if (std::optional<MonitorInputFraming> scrolling = scrollFraming(*inputID))
        frame->framing = std::move(scrolling);
    return frame;
  };
  std::shared_ptr<MonitorLayerRenderer> renderer =
      MonitorLayerRenderer::make(label, framesPerSecond, scalingMode, std::move(wrapped), services);
  renderer->setInputID(inputID);
  renderer->setDrawable(drawable);
  {
    std::lock_guard guard(coordinator->lock_);
    coordinator->renderer_ = renderer;
  }
  renderer->start();
  return true;
}

void MonitorLayerView::update(const std::shared_ptr<Coordinator>& coordinator) const {
  std::shared_ptr<MonitorLayerRenderer> renderer;
  {
    std::lock_guard guard(coordinator->lock_);
    coordinator->storedFraming_ = framing;
    coordinator->storedColor_ = color;
    coordinator->storedAnimatedFraming_ = animatedFraming;
    renderer = coordinator->renderer_;
  }
  if (!renderer) return;
  renderer->setInputID(inputID);
  renderer->setFramesPerSecond(framesPerSecond);
}

void MonitorLayerView::dismantle(const std::shared_ptr<Coordinator>& coordinator) {
  std::shared_ptr<MonitorLayerRenderer> renderer;
  {
    std::lock_guard guard(coordinator->lock_);
    renderer = std::move(coordinator->renderer_);
  }
  if (renderer) renderer->stop();
}

}  // namespace vorlantic
