#pragma once

// A monitor drawn on the main thread, only when something changed: a publish into its
// source, an update of the view, a colour-look change, or (with an input id) a change of
// uncommitted picture edits. There is no timer; the host asks it to draw when it needs
// display.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "model/outputs/external_program_scaling_mode.h"
#include "platform/observation.h"
#include "video/hub/live_video_frame_store.h"
#include "video/monitor/monitor_drawable.h"
#include "video/monitor/monitor_layer_renderer.h"

namespace vorlantic {

struct VideoMonitorView {
  std::shared_ptr<VideoMonitorSource> source;
  ExternalProgramScalingMode scalingMode = ExternalProgramScalingMode::fit;
  std::optional<MonitorInputFraming> framing;
  std::optional<InputColorAdjustment> color;
  std::optional<Uuid> inputID;

  using NeedsDisplay = std::function<void()>;

  // Main thread.
  class Coordinator : public std::enable_shared_from_this<Coordinator> {
   public:
    static constexpr std::uint64_t failureLogIntervalNanoseconds = 5'000'000'000;

    explicit Coordinator(MonitorServices services = {});
    ~Coordinator();

    void attach(const std::shared_ptr<VideoMonitorSource>& source,
                std::shared_ptr<MonitorDrawable> drawable, NeedsDisplay needsDisplay,
                ExternalProgramScalingMode scalingMode,
                const std::optional<MonitorInputFraming>& framing,
                const std::optional<InputColorAdjustment>& color,
                const std::optional<Uuid>& inputID);
    void detach();
    // The host's draw pass, after it was asked for display: into the attached drawable.
    void draw();
    void draw(MonitorDrawable& drawable);

    // At most one line per 5 seconds for all monitor views together; true when written.
    static bool reportSubmissionFailure(const std::string& description);

    const std::optional<LiveVideoFrame>& frame() const { return frame_; }
    bool isAttached() const { return observerID_.has_value(); }

   private:
    MonitorServices services_;
    std::unique_ptr<RenderContext> context_;
    std::unique_ptr<InputColorGradingStage> colorGradingStage_;
    std::unique_ptr<ProgramSourceCachePolicy> cachePolicy_;
    std::optional<LiveVideoFrame> frame_;
    ExternalProgramScalingMode scalingMode_ = ExternalProgramScalingMode::fit;
    std::optional<MonitorInputFraming> framing_;
    std::optional<InputColorAdjustment> color_;
    std::optional<Uuid> inputID_;
    std::weak_ptr<VideoMonitorSource> source_;
    std::optional<Uuid> observerID_;
    std::shared_ptr<NeedsDisplay> needsDisplay_;
    std::shared_ptr<MonitorDrawable> drawable_;
    std::optional<Subscription> lookObserver_;
    std::optional<Subscription> previewObserver_;
  };

  std::shared_ptr<Coordinator> makeCoordinator(MonitorServices services = {}) const {
    return std::make_shared<Coordinator>(services);
  }
  // The host's drawable stands in for the view; the host calls draw when it was asked
  // for display.
  void make(const std::shared_ptr<MonitorDrawable>& drawable,
            const std::shared_ptr<Coordinator>& coordinator, NeedsDisplay needsDisplay) const {
    coordinator->attach(source, drawable, std::move(needsDisplay), scalingMode, framing, color,
                        inputID);
  }
  void update(const std::shared_ptr<MonitorDrawable>& drawable,
              const std::shared_ptr<Coordinator>& coordinator, NeedsDisplay needsDisplay) const {
    coordinator->attach(source, drawable, std::move(needsDisplay), scalingMode, framing, color,
                        inputID);
  }
  static void dismantle(const std::shared_ptr<Coordinator>& coordinator) { coordinator->detach(); }
};

}  // namespace vorlantic
