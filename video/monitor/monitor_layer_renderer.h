#pragma once

// A monitor that keeps its own cadence: a repeating timer on a draw queue of its own asks
// a frame provider for the newest picture at the show's rate and draws it into its
// drawable, but only when something that affects the picture changed. Every tick and
// every presented new picture is counted by the pacing monitor.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "model/outputs/external_program_scaling_mode.h"
#include "platform/serial_queue.h"
#include "video/monitor/monitor_drawable.h"
#include "video/monitor/monitor_pacing_monitor.h"
#include "video/monitor/monitor_render_frame.h"

namespace vorlantic {

class ColorLookStore;
class ImageScaler;
class InputColorGradingStage;
class LivePicturePreview;
class ProgramSourceCachePolicy;
class RenderContext;
class SharedInputPictures;

// The shared services a monitor draws with; null: the process's own.
struct MonitorServices {
  ColorLookStore* looks = nullptr;
  MonitorPacingMonitor* pacing = nullptr;
  SharedInputPictures* sharedPictures = nullptr;
  LivePicturePreview* preview = nullptr;

  ColorLookStore& lookStore() const;
  MonitorPacingMonitor& pacingMonitor() const;
  SharedInputPictures& pictures() const;
  LivePicturePreview& picturePreview() const;
};

class MonitorLayerRenderer : public std::enable_shared_from_this<MonitorLayerRenderer> {
 public:
  using Provider = std::function<std::optional<MonitorRenderFrame>(const std::optional<Uuid>&)>;

  static constexpr std::string_view queuePrefix = "fi.quolbaxen.Vorlantic.monitor-draw.";

  static std::shared_ptr<MonitorLayerRenderer> make(const std::string& label,
                                                    double framesPerSecond,
                                                    ExternalProgramScalingMode scalingMode,
                                                    Provider provider,
                                                    MonitorServices services = {});
  ~MonitorLayerRenderer();
  MonitorLayerRenderer(const MonitorLayerRenderer&) = delete;
  MonitorLayerRenderer& operator=(const MonitorLayerRenderer&) = delete;

  // The drawable's host: the drawable drawn into (its size is the hosting layout's), and
  // the screen's refresh rate when known.
  void setDrawable(std::shared_ptr<MonitorDrawable> drawable);
  void setDisplayHertz(std::optional<double> hertz);
  void setInputID(const std::optional<Uuid>& inputID);

  void start();
  void setFramesPerSecond(double framesPerSecond);
  void stop();

  double framesPerSecond() const;
  MonitorPacingSurface pacingSurface() const { return pacingSurface_; }
  const std::string& drawQueueLabel() const { return drawQueue_.label(); }
  ExternalProgramScalingMode scalingMode() const { return scalingMode_; }
  // How often the timer was (re)scheduled.
  std::uint64_t timerSchedules() const;

  // One tick as the timer runs it, on the calling thread (benchmarks call it directly).
  void drawIfNeeded();

 private:
  struct Private {};

 public:
  MonitorLayerRenderer(Private, const std::string& label, double framesPerSecond,
                       ExternalProgramScalingMode scalingMode, Provider provider,
                       MonitorServices services);

 private:
  void scheduleLocked();

  Provider provider_;
  MonitorServices services_;
  std::unique_ptr<RenderContext> context_;
  std::unique_ptr<ImageScaler> scaler_;
  std::unique_ptr<InputColorGradingStage> colorGradingStage_;
  std::unique_ptr<ProgramSourceCachePolicy> cachePolicy_;
  const ExternalProgramScalingMode scalingMode_;
  const MonitorPacingSurface pacingSurface_;

  mutable std::mutex lock_;
  std::shared_ptr<MonitorDrawable> drawable_;
  double storedFramesPerSecond_ = 1;
  std::optional<Uuid> storedInputID_;
  std::optional<double> displayHertz_;
  std::optional<std::uint64_t> lastDrawnIdentity_;
  std::optional<Uuid> lastDrawnInput_;
  MonitorDrawableSize lastDrawnSize_;
  std::optional<MonitorInputFraming> lastFraming_;
  std::optional<InputColorAdjustment> lastColor_;
  std::optional<std::uint64_t> lastLookGeneration_;

  SerialQueue drawQueue_;
  mutable std::mutex timerLock_;  // guards the three below
  bool isStarted_ = false;
  std::uint64_t timerSchedules_ = 0;
  RepeatingTimer timer_;
};

// Describes one timer-driven monitor; its coordinator adds the framing and colour to each
// frame the provider gives.
struct MonitorLayerView {
  using Framing = std::function<std::optional<MonitorInputFraming>(const Uuid&)>;

  std::string label;
  double framesPerSecond = 1;
  ExternalProgramScalingMode scalingMode = ExternalProgramScalingMode::fit;
  std::optional<MonitorInputFraming> framing;
  std::optional<InputColorAdjustment> color;
  std::optional<Uuid> inputID;
  MonitorLayerRenderer::Provider provider;
  Framing scrollFraming;
  Framing animatedFraming;

  class Coordinator {
   public:
    explicit Coordinator(MonitorServices services = {}) : services_(services) {}
    ~Coordinator();

    std::shared_ptr<MonitorLayerRenderer> renderer() const;

   private:
    friend struct MonitorLayerView;
    MonitorServices services_;
    mutable std::mutex lock_;
    std::shared_ptr<MonitorLayerRenderer> renderer_;
    std::optional<MonitorInputFraming> storedFraming_;
    std::optional<InputColorAdjustment> storedColor_;
    Framing storedAnimatedFraming_;
  };

  std::shared_ptr<Coordinator> makeCoordinator(MonitorServices services = {}) const {
    return std::make_shared<Coordinator>(services);
  }
  // The host's drawable in place of a view; false when no renderer could be made.
  bool make(const std::shared_ptr<MonitorDrawable>& drawable,
            const std::shared_ptr<Coordinator>& coordinator) const;
  void update(const std::shared_ptr<Coordinator>& coordinator) const;
  static void dismantle(const std::shared_ptr<Coordinator>& coordinator);
};

}  // namespace vorlantic
