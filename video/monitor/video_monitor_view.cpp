#include "video/monitor/video_monitor_view.h"

#include <array>
#include <atomic>

#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "video/image/render_context.h"
#include "video/monitor/monitor_framing.h"
#include "video/picture/color_look_store.h"
#include "video/picture/input_color_grading_stage.h"
#include "video/picture/live_picture_preview.h"
#include "video/program/program_compositor.h"

namespace vorlantic {

namespace {
// The host clock of the last failure line; 0: none yet. Main thread.
std::uint64_t lastSubmissionFailureLog = 0;
bool hasLoggedSubmissionFailure = false;
}  // namespace

VideoMonitorView::Coordinator::Coordinator(MonitorServices services)
    : services_(services),
      context_(std::make_unique<RenderContext>()),
      colorGradingStage_(std::make_unique<InputColorGradingStage>(
          SharedInputPictures::Asker::interface, &services.lookStore())),
      cachePolicy_(std::make_unique<ProgramSourceCachePolicy>()) {}

VideoMonitorView::Coordinator::~Coordinator() { detach(); }

void VideoMonitorView::Coordinator::attach(const std::shared_ptr<VideoMonitorSource>& source,
                                           std::shared_ptr<MonitorDrawable> drawable,
                                           NeedsDisplay needsDisplay,
                                           ExternalProgramScalingMode scalingMode,
                                           const std::optional<MonitorInputFraming>& framing,
                                           const std::optional<InputColorAdjustment>& color,
                                           const std::optional<Uuid>& inputID) {
  drawable_ = std::move(drawable);
  scalingMode_ = scalingMode;
  framing_ = framing;
  color_ = color;
  inputID_ = inputID;
  // One shared callback: handlers hold it weakly, as they hold the coordinator.
  if (!needsDisplay_) needsDisplay_ = std::make_shared<NeedsDisplay>();
  *needsDisplay_ = std::move(needsDisplay);
  const std::weak_ptr<NeedsDisplay> display = needsDisplay_;
  const auto ask = [display] {
    if (const auto held = display.lock(); held && *held) (*held)();
  };
  const std::shared_ptr<VideoMonitorSource> current = source_.lock();
  if (current && current == source && observerID_) {
    ask();
  } else {
    const std::shared_ptr<NeedsDisplay> keep = needsDisplay_;
    detach();
    needsDisplay_ = keep;
    source_ = source;
    if (source) {
      const Uuid id = Uuid::random();
      const std::weak_ptr<Coordinator> weak = weak_from_this();
      VideoMonitorSource::Observer observer = [weak, ask](const std::optional<LiveVideoFrame>& f) {
        if (const auto coordinator = weak.lock()) {
          coordinator->frame_ = f;
          ask();
        }
      };
      source->addObserver(id, observer);
      observer(source->frame());
      observerID_ = id;
    }
  }
  if (!lookObserver_)
    lookObserver_ = services_.lookStore().didChange().subscribe(MainQueue::shared(), ask);
  if (!previewObserver_ && inputID_)
    previewObserver_ = services_.picturePreview().didChange().subscribe(MainQueue::shared(), ask);
}

void VideoMonitorView::Coordinator::detach() {
  if (observerID_)
    if (const auto source = source_.lock()) source->removeObserver(*observerID_);
  observerID_.reset();
  source_.reset();
  frame_.reset();
  lookObserver_.reset();
  previewObserver_.reset();
}

void VideoMonitorView::Coordinator::draw() {
  if (drawable_) draw(*drawable_);
}

void VideoMonitorView::Coordinator::draw(MonitorDrawable& drawable) {
  if (!frame_) return;  // the drawable keeps the last picture it showed
  std::optional<PixelBuffer> picture = drawable.nextPicture();
  if (!picture) {
    reportSubmissionFailure("the display had no free picture to draw into");
    return;
  }
  const std::array<LiveVideoFrameSurface, 1> surfaces{frame_->surface};
  const bool evicts = cachePolicy_->evictsAfterRendering(surfaces);
  const Image source = MonitorFraming::image(frame_->surface);
  if (source.isEmpty()) return;
  const std::optional<InputColorAdjustment> adjustment =
      services_.picturePreview().pictureAdjustment(inputID_, color_);
  std::optional<LiveVideoFrameIdentity> identity;
  if (frame_->revision)
    identity = LiveVideoFrameIdentity{frame_->descriptor.sourceID, *frame_->revision};
  Image image = colorGradingStage_->graded(source, adjustment, identity, services_.pictures());
  if (framing_) image = MonitorFraming::framed(image, *framing_);
  image =
      MonitorFraming::scaledToDrawable(image, scalingMode_, picture->width(), picture->height());
  context_->render(image, *picture);
  drawable.present(std::move(*picture), {});
  if (evicts) context_->clearCaches();
}

bool VideoMonitorView::Coordinator::reportSubmissionFailure(const std::string& description) {
  const std::uint64_t now = hostClockNanoseconds();
  if (hasLoggedSubmissionFailure && now - lastSubmissionFailureLog < failureLogIntervalNanoseconds)
    return false;
  hasLoggedSubmissionFailure = true;
  lastSubmissionFailureLog = now;
  VorlanticLog::video().error("Video monitor GPU submission failed: {}", description);
  return true;
}

}  // namespace vorlantic
