#pragma once

// Builds the whole multiview as one image: every window's latest picture fitted into its
// place on a 16:9 canvas, the dark placeholder where there is none, the tally border and
// the caption at the foot of each window. Safe from several threads at once; only the
// label cache is shared.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/outputs/external_program_scaling_mode.h"
#include "video/image/image.h"
#include "video/monitor/monitor_layer_renderer.h"
#include "video/monitor/multiview_render_plan.h"

namespace vorlantic {

class MultiviewComposer {
 public:
  static constexpr std::size_t labelCacheLimit = 256;
  static constexpr ImageColour placeholderColour{0.08f, 0.08f, 0.09f, 1};
  static constexpr ImageColour programTallyColour{0.9f, 0.18f, 0.2f, 1};
  static constexpr ImageColour previewTallyColour{0.13f, 0.77f, 0.37f, 1};

  struct LabelKey {
    std::string text;
    int height = 0;

    bool operator==(const LabelKey&) const = default;
  };

  using ProgramProvider = std::function<std::optional<MonitorRenderFrame>()>;
  using InputProvider = std::function<std::optional<MonitorRenderFrame>(const Uuid&)>;

  explicit MultiviewComposer(ExternalProgramScalingMode scalingMode, MonitorServices services = {});
  ~MultiviewComposer();
  MultiviewComposer(const MultiviewComposer&) = delete;
  MultiviewComposer& operator=(const MultiviewComposer&) = delete;

  ExternalProgramScalingMode scalingMode() const { return scalingMode_; }

  // One frame per window, in window order; input frames get the plan's framing and the
  // window's colour with any uncommitted edit over it.
  static std::vector<std::optional<MonitorRenderFrame>> frames(const MultiviewRenderPlan& plan,
                                                               const ProgramProvider& program,
                                                               const InputProvider& input,
                                                               const LivePicturePreview& preview);
  std::vector<std::optional<MonitorRenderFrame>> frames(const MultiviewRenderPlan& plan,
                                                        const ProgramProvider& program,
                                                        const InputProvider& input) const;

  // The multiview for `bounds` (output pixels, y up).
  Image composed(const MultiviewRenderPlan& plan,
                 const std::vector<std::optional<MonitorRenderFrame>>& frames,
                 const ImageRect& bounds);

  // The 16:9 canvas centred in the bounds: fit and pixelAccurate inside, fill covering.
  static ImageRect canvasRect(const ImageRect& bounds, ExternalProgramScalingMode scalingMode);

  // One window's picture fitted into `rect` over black; empty when it has none.
  Image picture(const MonitorRenderFrame& frame, const ImageRect& rect);
  static Image framed(const Image& image, const MonitorInputFraming& framing);
  // Tally border and caption of one window.
  Image decorations(const MultiviewRenderPlan::Window& window, const ImageRect& rect,
                    double widthLimit);
  // The cached caption bitmap, at most `widthLimit` pixels wide; none for an empty one.
  std::optional<PixelBuffer> labelImage(const std::string& text, int height, double widthLimit);

  std::size_t labelCacheCount() const;
  // Caption bitmaps drawn so far (cache misses).
  std::uint64_t labelsDrawn() const;

 private:
  struct LabelKeyHash {
    std::size_t operator()(const LabelKey& key) const noexcept;
  };
  struct Label {
    PixelBuffer bitmap;
    bool isCut = false;  // narrower than its text because of the width limit
  };

  ExternalProgramScalingMode scalingMode_;
  MonitorServices services_;
  std::unique_ptr<InputColorGradingStage> colorGradingStage_;
  mutable std::mutex lock_;
  std::unordered_map<LabelKey, Label, LabelKeyHash> labelImages_;
  std::uint64_t labelsDrawn_ = 0;
};

// Draws the composed multiview into a drawable on a timer of its own, skipping a tick
// when the same frames, plan generation and size were presented last.
class MultiviewLayerRenderer : public std::enable_shared_from_this<MultiviewLayerRenderer> {
 public:
  static constexpr std::string_view queuePrefix = "fi.quolbaxen.Vorlantic.multiview-draw.";

  static std::shared_ptr<MultiviewLayerRenderer> make(const std::string& label,
                                                      double framesPerSecond,
                                                      ExternalProgramScalingMode scalingMode,
                                                      MultiviewComposer::ProgramProvider program,
                                                      MultiviewComposer::InputProvider input,
                                                      MonitorServices services = {});
  ~MultiviewLayerRenderer();

  void setDrawable(std::shared_ptr<MonitorDrawable> drawable);
  void start();
  void setFramesPerSecond(double framesPerSecond);
  void stop();
  // Replaces the plan and moves the generation on, equal plan or not.
  void setPlan(MultiviewRenderPlan plan);

  double framesPerSecond() const;
  std::uint64_t planGeneration() const;
  const std::string& drawQueueLabel() const { return drawQueue_.label(); }
  MultiviewComposer& composer() { return composer_; }

  // One tick as the timer runs it, on the calling thread (benchmarks call it directly).
  void drawIfNeeded();

 private:
  struct Private {};

 public:
  MultiviewLayerRenderer(Private, const std::string& label, double framesPerSecond,
                         ExternalProgramScalingMode scalingMode,
                         MultiviewComposer::ProgramProvider program,
                         MultiviewComposer::InputProvider input, MonitorServices services);

 private:
  void scheduleLocked();

  MultiviewComposer::ProgramProvider programProvider_;
  MultiviewComposer::InputProvider inputProvider_;
  MultiviewComposer composer_;
  std::unique_ptr<RenderContext> context_;
  std::unique_ptr<ProgramSourceCachePolicy> cachePolicy_;

  mutable std::mutex lock_;
  double storedFramesPerSecond_ = 1;
  std::shared_ptr<MonitorDrawable> drawable_;
  MultiviewRenderPlan plan_;
  std::uint64_t planGeneration_ = 0;
  std::optional<MultiviewDrawnState> lastDrawn_;

  SerialQueue drawQueue_;
  mutable std::mutex timerLock_;
  bool isStarted_ = false;
  RepeatingTimer timer_;
};

}  // namespace vorlantic
