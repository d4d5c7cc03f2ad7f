#pragma once

// The clock of the Program picture: one real-time serial queue ticking at the show's
// frame period. Each tick works out the frame that is due, advances the switcher state
// to its time, has the render worker draw it and hands the frame drawn on the previous
// tick to the Program and clean-Program taps. What it learns goes to the main queue as
// events carrying the run's generation.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/journal/program_timer_reading.h"
#include "model/media/media_timing.h"
#include "model/picture/input_color_adjustment.h"
#include "model/show/video_settings.h"
#include "model/switcher/switcher_runtime_state.h"
#include "platform/serial_queue.h"
#include "platform/uuid.h"
#include "video/hub/live_video_frame.h"
#include "video/program/composite_render_configuration.h"
#include "video/program/program_output_tap.h"
#include "video/program/program_render_worker.h"

namespace vorlantic {

class ProgramRenderStageMonitor;
class WorkerPool;

struct ProgramCadenceDiagnostics {
  std::uint64_t rendered = 0;
  std::uint64_t dropped = 0;
  ProgramTimerReading timer;

  bool operator==(const ProgramCadenceDiagnostics&) const = default;
};

struct ProgramCadenceEvent {
  std::optional<ProgramRenderOutput> output;
  std::optional<SwitcherRuntimeState> state;
  std::optional<ProgramCadenceDiagnostics> diagnostics;
  std::optional<std::string> status;
  bool persistSelections = false;
};

class ProgramCadenceEngine : public std::enable_shared_from_this<ProgramCadenceEngine> {
 public:
  static constexpr const char* queueLabel = "fi.quolbaxen.Vorlantic.program-cadence";
  static constexpr std::int64_t timerLeewayNanoseconds = 100'000;
  static constexpr std::int64_t diagnosticsIntervalNanoseconds = 250'000'000;

  using SurfaceProvider =
      std::function<std::optional<LiveVideoRenderSnapshot>(const Uuid&, MediaTimestamp)>;
  // Fills the list (given empty, with its capacity kept between frames).
  using OverlayLayerProvider =
      std::function<void(MediaTimestamp, std::vector<ProgramOverlayLayer>&)>;
  using AppearanceProvider =
      std::function<std::optional<ProgramInputAppearance>(const Uuid&, MediaTimestamp)>;
  using ProgramPictureProvider = std::function<std::optional<InputColorAdjustment>()>;
  using EventHandler = std::function<void(const ProgramCadenceEvent&)>;

  struct Providers {
    SurfaceProvider surfaceProvider;
    OverlayLayerProvider overlayLayerProvider;
    AppearanceProvider appearanceProvider;
    ProgramPictureProvider programPictureProvider;
  };

  struct Options {
    TaskQueue* mainQueue = nullptr;                // where events go; null: the main queue
    WorkerPool* pool = nullptr;                    // null: the shared pool
    ProgramRenderStageMonitor* monitor = nullptr;  // null: the process's monitor
    bool ticksByHand = false;                      // no timer: tests call tickForTesting()
  };

  // Throws what the compositor's creation throws.
  static std::shared_ptr<ProgramCadenceEngine> make(
      std::shared_ptr<ProgramOutputTap> outputTap, std::shared_ptr<ProgramOutputTap> cleanOutputTap,
      Options options);
  static std::shared_ptr<ProgramCadenceEngine> make(
      std::shared_ptr<ProgramOutputTap> outputTap,
      std::shared_ptr<ProgramOutputTap> cleanOutputTap) {
    return make(std::move(outputTap), std::move(cleanOutputTap), Options{});
  }
  ~ProgramCadenceEngine();
  ProgramCadenceEngine(const ProgramCadenceEngine&) = delete;
  ProgramCadenceEngine& operator=(const ProgramCadenceEngine&) = delete;

  // Main thread; each enqueues its work on the cadence queue and returns.
  void start(const Uuid& generation, const SwitcherRuntimeState& state,
             const VideoSettings& settings, Providers providers, EventHandler eventHandler);
  void updateState(const SwitcherRuntimeState& state, const Uuid& generation);
  void stop();
  // The last Program canvas as a still; waits at most 0.25 s for the cadence queue.
  std::shared_ptr<const StillImage> switchedPictureImage();

  // The frame period of a frame rate: denominator × 1e9 ÷ numerator, clamped to a
  // signed 64-bit value and at least 1 ns.
  static std::int64_t periodNanoseconds(const FrameRate& frameRate);

  // The request of one frame from the providers, as every tick builds it; keeps the
  // request's storage.
  static void fillRequest(ProgramRenderRequest& request, const Providers& providers,
                          const SwitcherRuntimeState& state, MediaTimestamp at,
                          const VideoSettings& settings, bool wantsCleanPicture,
                          std::uint64_t sequenceNumber);

  SerialQueue& queue() { return queue_; }
  const std::shared_ptr<ProgramOutputTap>& outputTap() const { return outputTap_; }
  const std::shared_ptr<ProgramOutputTap>& cleanOutputTap() const { return cleanOutputTap_; }
  // For tests and benchmarks: one tick as the timer calls it; on the cadence queue.
  void tickForTesting() { timerFired(generation_); }
  const Uuid& generationForTesting() const { return generation_; }
  // Returns once every event emitted so far has been handed to the main queue.
  void waitForEventRelayForTesting();
  ProgramRenderWorker& rendererForTesting() { return renderer_; }

 private:
  struct Mailbox;

  ProgramCadenceEngine(std::shared_ptr<ProgramOutputTap> outputTap,
                       std::shared_ptr<ProgramOutputTap> cleanOutputTap, const Options& options);

  void startIsolated(const Uuid& generation, const SwitcherRuntimeState& state,
                     const VideoSettings& settings, Providers providers, EventHandler handler);
  void stopIsolated();
  void startTimer(const ProgramFrameSchedule& schedule, const VideoSettings& settings,
                  const Uuid& generation);
  void armTimer(std::int64_t periodNanoseconds, const Uuid& generation);
  void timerFired(const Uuid& generation);
  ProgramRenderOutput render(const SwitcherRuntimeState& state, MediaTimestamp at,
                             const VideoSettings& settings);
  void recordPassTime(const ProgramRenderOutput& output);
  void reportRenderStageTimingIfDue();
  void emit(ProgramCadenceEvent& event);
  void emitStatus(std::string status);

  SerialQueue queue_;
  ProgramRenderWorker renderer_;
  std::shared_ptr<ProgramOutputTap> outputTap_;
  std::shared_ptr<ProgramOutputTap> cleanOutputTap_;
  TaskQueue* mainQueue_;
  ProgramRenderStageMonitor* monitor_;
  Mailbox* mailbox_;
  bool ticksByHand_;

  // The cadence queue only.
  RepeatingTimer timer_;
  Uuid generation_;
  std::optional<SwitcherRuntimeState> state_;
  std::optional<VideoSettings> settings_;
  Providers providers_;
  EventHandler eventHandler_;
  std::uint64_t handlerEpoch_ = 0;
  std::optional<ProgramFrameSchedule> schedule_;
  std::optional<MediaTimestamp> scheduleStart_;
  std::int64_t periodNanoseconds_ = 1;
  std::int64_t nextFrameIndex_ = 0;
  std::uint64_t nextSequenceNumber_ = 0;
  std::uint64_t renderedFrameCount_ = 0;
  std::uint64_t droppedFrameCount_ = 0;
  ProgramTimerReading timerReading_;
  std::optional<MediaTimestamp> lastDiagnosticsTimestamp_;
  std::optional<ProgramRenderOutput> pendingOutput_;
  ProgramRenderRequest request_;
  ProgramCadenceEvent event_;
  SwitcherRuntimeState advanced_;
};

}  // namespace vorlantic
