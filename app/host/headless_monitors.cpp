#include "app/host/headless_monitors.h"

#include <chrono>

#include "app/engine/show_editor_runtime.h"
#include "model/document/show_document.h"
#include "outputs/program/multiview/multiview_render_plan_maker.h"
#include "outputs/program/multiview/preview_monitor_presentation.h"
#include "platform/file_io.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "sources/framework/overlay_capture_demand.h"
#include "video/monitor/live_store_monitor_frame_provider.h"
#include "video/monitor/program_tap_monitor_frame_provider.h"
#include "video/overlay/overlay_render_state_store.h"
#include "video/program/composite_render_configuration_store.h"
#include "video/switcher_controller.h"

namespace vorlantic {

namespace {

double showRate(const Show& show) {
  const FrameRate& rate = show.video.frameRate;
  return rate.denominator > 0 ? static_cast<double>(rate.numerator) / rate.denominator : 1;
}

}  // namespace

HeadlessMonitors::HeadlessMonitors(std::filesystem::path folder,
                                   std::shared_ptr<ShowDocument> document,
                                   std::shared_ptr<ShowEditorRuntime> engine, WritePicture write)
    : folder_(std::move(folder)),
      document_(std::move(document)),
      engine_(std::move(engine)),
      write_(std::move(write)),
      programDrawable_(std::make_shared<OffscreenMonitorDrawable>(monitorWidth, monitorHeight)),
      previewDrawable_(std::make_shared<OffscreenMonitorDrawable>(monitorWidth, monitorHeight)),
      multiviewDrawable_(
          std::make_shared<OffscreenMonitorDrawable>(multiviewWidth, multiviewHeight)) {
  createFolderIfNeeded(folder_, "HeadlessMonitors");
  const Show& show = document_->show();
  const std::shared_ptr<ProgramTapMonitorFrameProvider> programFrames =
      engine_->programMonitorFrames;
  const LiveStoreMonitorFrameProvider inputFrames{engine_->liveVideoFrames};

  programView_.label = "program";
  programView_.framesPerSecond = showRate(show);
  programView_.provider = [programFrames](const std::optional<Uuid>& id) {
    return programFrames->frame(id);
  };
  program_ = programView_.makeCoordinator();
  programView_.make(programDrawable_, program_);

  previewView_.label = "preview";
  previewView_.provider = [inputFrames](const std::optional<Uuid>& id) {
    return inputFrames.frame(id);
  };
  if (engine_->overlayRenderState)
    previewView_.scrollFraming = engine_->overlayRenderState->scrollFraming(show.video);
  update();
  preview_ = previewView_.makeCoordinator();
  previewView_.make(previewDrawable_, preview_);

  multiview_ = MultiviewLayerRenderer::make(
      "monitors", showRate(show), ExternalProgramScalingMode::fit,
      [programFrames] { return programFrames->frame(); },
      [inputFrames](const Uuid& id) { return inputFrames.frame(id); });
  multiview_->setDrawable(multiviewDrawable_);
  update();
  multiview_->start();

  subscriptions_.push_back(engine_->switcher->state().subscribe(
      MainQueue::shared(), [this](const SwitcherRuntimeState&) { update(); }));
  subscriptions_.push_back(
      document_->showChanges().subscribe(MainQueue::shared(), [this] { update(); }));
  writing_ = MainQueue::shared().every(std::chrono::seconds(1), std::chrono::milliseconds(50),
                                       [this] { writePictures(); });
}

HeadlessMonitors::~HeadlessMonitors() { stop(); }

void HeadlessMonitors::update() {
  if (stopped_) return;
  const Show& show = document_->show();
  const SwitcherRuntimeState state = engine_->switcher->state().get();
  previewView_.framesPerSecond = showRate(show);
  previewView_.inputID = state.previewInputID;
  previewView_.framing = PreviewMonitorPresentation::framing(state.previewInputID, show.inputs,
                                                             show.video, show.animations);
  previewView_.color = PreviewMonitorPresentation::color(state.previewInputID, show.inputs);
  // A framing glide in progress, else the input's placement at the moment of the draw, so
  // that a running transform animation moves on Preview as it will on Program.
  MonitorLayerView::Framing gliding;
  if (engine_->compositeRenderConfiguration)
    gliding = engine_->compositeRenderConfiguration->glidingMonitorFraming();
  const MonitorLayerView::Framing animated =
      PreviewMonitorPresentation::animatedFraming(show.inputs, show.video, show.animations);
  previewView_.animatedFraming = [gliding, animated](const Uuid& id) {
    if (gliding)
      if (std::optional<MonitorInputFraming> glide = gliding(id)) return glide;
    return animated(id);
  };
  if (preview_) previewView_.update(preview_);
  programView_.framesPerSecond = showRate(show);
  if (program_) programView_.update(program_);
  if (multiview_) {
    MultiviewRenderPlanMaker::ScrollFraming scroll;
    if (engine_->overlayRenderState) {
      auto scrolling = engine_->overlayRenderState->scrollFraming(show.video);
      std::function<std::optional<MonitorInputFraming>(const Uuid&)> gliding;
      if (engine_->compositeRenderConfiguration)
        gliding = engine_->compositeRenderConfiguration->glidingMonitorFraming();
      scroll = [scrolling, gliding](const Uuid& id) {
        if (auto framing = scrolling(id)) return framing;
        return gliding ? gliding(id) : std::nullopt;
      };
    }
    multiview_->setPlan(MultiviewRenderPlanMaker::make(
        show, OverlayCaptureDemandResolver::programInputIDs(state), state.previewInputID, scroll));
    multiview_->setFramesPerSecond(showRate(show));
  }
}

void HeadlessMonitors::writePictures() {
  const std::pair<const OffscreenMonitorDrawable*, const char*> monitors[] = {
      {programDrawable_.get(), "program.png"},
      {previewDrawable_.get(), "preview.png"},
      {multiviewDrawable_.get(), "multiview.png"},
  };
  for (const auto& [drawable, name] : monitors) {
    const std::optional<PixelBuffer> picture = drawable->lastPresented();
    if (!picture) continue;
    const std::filesystem::path path = folder_ / name;
    const std::filesystem::path partial = folder_ / (std::string(".") + name + ".partial");
    try {
      write_(*picture, partial);
      std::filesystem::rename(partial, path);
    } catch (const std::exception& error) {
      VorlanticLog::video().error("The monitor picture {} could not be written: {}", name,
                                  VorlanticLog::Private(error.what()));
    }
  }
}

void HeadlessMonitors::stop() {
  if (stopped_) return;
  stopped_ = true;
  writing_.cancel();
  subscriptions_.clear();
  MonitorLayerView::dismantle(program_);
  MonitorLayerView::dismantle(preview_);
  multiview_->stop();
  writePictures();
}

}  // namespace vorlantic
