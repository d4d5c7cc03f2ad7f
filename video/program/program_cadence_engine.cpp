#include "video/program/program_cadence_engine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/media_host_clock.h"
#include "platform/spsc_index_fifo.h"
#include "video/program_render_stage_monitor.h"

namespace vorlantic {

// Events cross to the main queue through a fixed ring, so that a tick neither allocates
// nor takes a lock: the cadence writes a slot and wakes a relay thread, which posts one
// main-queue task for whatever has been written (posting may allocate and lock). The
// mailbox is shared by the engine, the relay and every task still queued; the last of
// them frees it.
struct ProgramCadenceEngine::Mailbox {
  static constexpr std::size_t capacity = 64;
  struct Slot {
    ProgramCadenceEvent event;
    EventHandler handler;
    std::uint64_t handlerEpoch = 0;
  };

  explicit Mailbox(TaskQueue& mainQueue) : mainQueue(mainQueue) {}

  // Off the cadence queue, before the first event: an engine made and never started
  // costs no thread.
  void startRelay() {
    std::call_once(relayStarted, [this] { relay = std::thread([this] { relayLoop(); }); });
  }

  TaskQueue& mainQueue;
  std::array<Slot, capacity> slots;
  SpscIndexFifo fifo{capacity};  // pushed on the cadence queue, popped on the main queue
  std::atomic<std::uint64_t> wakes{0};
  std::atomic<std::uint64_t> posted{0};  // events the relay has posted a delivery for
  std::atomic<bool> closing{false};
  std::atomic<int> references{1};
  std::once_flag relayStarted;
  std::thread relay;

  void retain() { references.fetch_add(1, std::memory_order_relaxed); }
  static void release(Mailbox* box) {
    if (box->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete box;
  }

  // Cadence queue: lock-free and allocation-free.
  void wake() {
    wakes.fetch_add(1, std::memory_order_release);
    wakes.notify_one();
  }

  // The engine's end: the relay stops; queued deliveries still run.
  void close() {
    closing.store(true, std::memory_order_release);
    wake();
    std::call_once(relayStarted, [] {});
    if (relay.joinable()) relay.join();
    release(this);
  }

  void relayLoop() {
    std::uint64_t seen = 0;
    for (;;) {
      wakes.wait(seen, std::memory_order_acquire);
      seen = wakes.load(std::memory_order_acquire);
      if (closing.load(std::memory_order_acquire)) return;
      const std::uint64_t upTo = fifo.pushedCount();
      retain();
      mainQueue.async([this] {
        deliver();
        release(this);
      });
      posted.store(upTo, std::memory_order_release);
    }
  }

  // Main queue: hands out every event written so far.
  void deliver() {
    const std::uint64_t end = fifo.pushedCount();
    for (std::uint64_t i = 0; fifo.beginPop(i) && i < end;) {
      Slot& slot = slots[fifo.slot(i)];
      if (slot.handler) slot.handler(slot.event);
      // The frame goes back to the renderer's ring now, not when the slot comes round.
      slot.event.output.reset();
      fifo.endPop(i);
    }
  }
};

namespace program_cadence_engine_detail {
namespace {

std::int64_t uptimeNanoseconds() { return static_cast<std::int64_t>(hostClockNanoseconds()); }

void waitQuietly(ProgramRenderOutput& output) {
  if (!output.passFrame) return;
  try {
    output.passFrame->waitUntilCompleted();
  } catch (...) {
  }
}

const char* stageDisplayName(ProgramRenderStage stage) {
  switch (stage) {
    case ProgramRenderStage::canvas:
      return "canvas";
    case ProgramRenderStage::crossfade:
      return "crossfade";
    case ProgramRenderStage::layers:
      return "layers";
    case ProgramRenderStage::programPicture:
      return "Program picture";
    case ProgramRenderStage::copy:
      return "copy";
    case ProgramRenderStage::composite:
      return "composite";
    case ProgramRenderStage::tapCopy:
      return "tap copy";
    case ProgramRenderStage::encode:
      return "encode";
    case ProgramRenderStage::frame:
      return "frame";
  }
  return "";
}

}  // namespace
}  // namespace program_cadence_engine_detail

using namespace program_cadence_engine_detail;

std::int64_t ProgramCadenceEngine::periodNanoseconds(const FrameRate& frameRate) {
  const double period =
      static_cast<double>(frameRate.denominator) * 1e9 / static_cast<double>(frameRate.numerator);
  constexpr double largest = 9223372036854774784.0;  // the largest double below 2^63
  if (!(period >= 1)) return 1;  // also NaN and a zero numerator's infinity… below
  if (period >= largest) return std::numeric_limits<std::int64_t>::max();
  return std::max<std::int64_t>(static_cast<std::int64_t>(period), 1);
}

std::shared_ptr<ProgramCadenceEngine> ProgramCadenceEngine::make(
    std::shared_ptr<ProgramOutputTap> outputTap, std::shared_ptr<ProgramOutputTap> cleanOutputTap,
    Options options) {
  return std::shared_ptr<ProgramCadenceEngine>(
      new ProgramCadenceEngine(std::move(outputTap), std::move(cleanOutputTap), options));
}

ProgramCadenceEngine::ProgramCadenceEngine(std::shared_ptr<ProgramOutputTap> outputTap,
                                           std::shared_ptr<ProgramOutputTap> cleanOutputTap,
                                           const Options& options)
    : queue_(queueLabel, QueuePriority::realTime),
      renderer_(std::make_unique<ProgramCompositor>(options.pool, options.monitor)),
      outputTap_(std::move(outputTap)),
      cleanOutputTap_(std::move(cleanOutputTap)),
      mainQueue_(options.mainQueue ? options.mainQueue : &MainQueue::shared()),
      monitor_(options.monitor ? options.monitor : &ProgramRenderStageMonitor::shared()),
      mailbox_(new Mailbox(*mainQueue_)),
      ticksByHand_(options.ticksByHand),
      generation_(Uuid::random()) {
  request_.surfacesByInputID.reserve(4);
  request_.appearancesByInputID.reserve(4);
  request_.revisionsByInputID.reserve(4);
  request_.overlayLayers.reserve(32);
}

ProgramCadenceEngine::~ProgramCadenceEngine() {
  // Whatever is still queued runs first: the timer's handler holds the engine weakly.
  queue_.sync([this] { stopIsolated(); });
  mailbox_->close();
}

void ProgramCadenceEngine::start(const Uuid& generation, const SwitcherRuntimeState& state,
                                 const VideoSettings& settings, Providers providers,
                                 EventHandler eventHandler) {
  mailbox_->startRelay();
  queue_.async([weak = weak_from_this(), generation, state, settings,
                providers = std::move(providers), handler = std::move(eventHandler)]() mutable {
    if (auto self = weak.lock())
      self->startIsolated(generation, state, settings, std::move(providers), std::move(handler));
  });
}

void ProgramCadenceEngine::updateState(const SwitcherRuntimeState& state, const Uuid& generation) {
  queue_.async([weak = weak_from_this(), state, generation] {
    if (auto self = weak.lock())
      if (generation == self->generation_) self->state_ = state;
  });
}

void ProgramCadenceEngine::stop() {
  queue_.async([weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->stopIsolated();
      self->generation_ = Uuid::random();
    }
  });
}

void ProgramCadenceEngine::startIsolated(const Uuid& generation, const SwitcherRuntimeState& state,
                                         const VideoSettings& settings, Providers providers,
                                         EventHandler handler) {
  stopIsolated();
  generation_ = generation;
  state_ = state;
  settings_ = settings;
  providers_ = std::move(providers);
  eventHandler_ = std::move(handler);
  ++handlerEpoch_;
  nextSequenceNumber_ = 0;
  renderedFrameCount_ = 0;
  droppedFrameCount_ = 0;
  timerReading_ = {};
  lastDiagnosticsTimestamp_.reset();
  try {
    const FrameRate rate = settings.frameRate;
    if (rate.numerator < 1 || rate.denominator < 1)
      throw ProgramFrameScheduleError(ProgramFrameScheduleError::InvalidFrameRate{rate});
    const ProgramFrameSchedule schedule{rate};
    const MediaTimestamp now = MediaHostClock::currentTimestamp();
    ProgramRenderOutput warmUp = render(state, now, settings);
    if (warmUp.passFrame) {
      warmUp.passFrame->waitUntilCompleted();
      recordPassTime(warmUp);
    }
    renderedFrameCount_ = 1;
    warmUp.passFrame.reset();
    ProgramCadenceEvent event;
    event.output = std::move(warmUp);
    event.diagnostics = ProgramCadenceDiagnostics{1, 0, {}};
    emit(event);
    startTimer(schedule, settings, generation);
  } catch (const std::exception& error) {
    emitStatus(error.what());
  }
}

void ProgramCadenceEngine::startTimer(const ProgramFrameSchedule& schedule,
                                      const VideoSettings& settings, const Uuid& generation) {
  schedule_ = schedule;
  scheduleStart_.reset();
  lastDiagnosticsTimestamp_.reset();
  nextFrameIndex_ = 0;
  periodNanoseconds_ = periodNanoseconds(settings.frameRate);
  armTimer(periodNanoseconds_, generation);
  emitStatus("Program renderer active");
}

void ProgramCadenceEngine::armTimer(std::int64_t period, const Uuid& generation) {
  if (ticksByHand_) return;
  // The queue's repeating timer keeps to the grid of its first deadline on the host
  // clock (CLOCK_MONOTONIC) and skips ticks it missed, as the cadence wants.
  const auto interval = std::chrono::nanoseconds(std::max<std::int64_t>(period, 1));
  timer_ = queue_.every(interval, interval, std::chrono::nanoseconds(timerLeewayNanoseconds),
                        [weak = weak_from_this(), generation] {
                          if (auto self = weak.lock()) self->timerFired(generation);
                        });
}

void ProgramCadenceEngine::stopIsolated() {
  timer_.cancel();
  timer_ = RepeatingTimer();
  state_.reset();
  settings_.reset();
  providers_ = {};
  schedule_.reset();
  scheduleStart_.reset();
  nextFrameIndex_ = 0;
  if (pendingOutput_) waitQuietly(*pendingOutput_);
  pendingOutput_.reset();
}

void ProgramCadenceEngine::timerFired(const Uuid& generation) {
  if (generation != generation_ || !state_ || !settings_ || !schedule_) return;
  const std::int64_t tickStart = uptimeNanoseconds();
  try {
    const MediaTimestamp now = MediaHostClock::currentTimestamp();
    if (!scheduleStart_) {
      scheduleStart_ = now;
      lastDiagnosticsTimestamp_ = now;
      armTimer(periodNanoseconds_, generation);  // frame 0 is this tick
    }
    const std::int64_t index =
        schedule_->frameIndex(now.nanoseconds() - scheduleStart_->nanoseconds());
    const MediaTimestamp due = schedule_->presentationTime(nextFrameIndex_, *scheduleStart_);
    timerReading_.latestWakeLatenessNanoseconds = std::max(
        timerReading_.latestWakeLatenessNanoseconds, now.nanoseconds() - due.nanoseconds());
    if (index >= nextFrameIndex_) {
      if (index > nextFrameIndex_)
        droppedFrameCount_ += static_cast<std::uint64_t>(index - nextFrameIndex_);
      nextFrameIndex_ = index + 1;
      const MediaTimestamp presentation = schedule_->presentationTime(index, *scheduleStart_);

      // A member, so that its copy reuses what the last tick allocated.
      SwitcherRuntimeState& advanced = advanced_;
      advanced = *state_;
      advanced.advance(presentation);
      const bool finished = state_->transition && !advanced.transition;
      const bool changed = advanced != *state_;

      ProgramRenderOutput rendered = render(*state_, presentation, *settings_);
      if (changed) *state_ = advanced;
      ++renderedFrameCount_;
      std::optional<ProgramRenderOutput> published = std::move(pendingOutput_);
      pendingOutput_ = std::move(rendered);

      ProgramCadenceEvent& event = event_;
      event.output.reset();
      event.state.reset();
      event.diagnostics.reset();
      event.status.reset();
      event.persistSelections = finished;
      bool publishFailed = false;
      if (published) {
        try {
          if (published->passFrame) published->passFrame->waitUntilCompleted();
        } catch (const std::exception& error) {
          publishFailed = true;
          emitStatus(error.what());
        }
        if (!publishFailed) {
          recordPassTime(*published);
          published->passFrame.reset();
          const MediaSampleTiming timing{published->timestamp, published->duration,
                                         published->sequenceNumber};
          outputTap_->publish(published->texture, timing);
          if (published->cleanTexture)
            cleanOutputTap_->publish(*published->cleanTexture, timing);
          else
            cleanOutputTap_->idle();
          event.output = std::move(published);
        }
      }
      if (changed) event.state = *state_;
      if (!(lastDiagnosticsTimestamp_ &&
            now.nanoseconds() - lastDiagnosticsTimestamp_->nanoseconds() <
                diagnosticsIntervalNanoseconds)) {
        lastDiagnosticsTimestamp_ = now;
        event.diagnostics =
            ProgramCadenceDiagnostics{renderedFrameCount_, droppedFrameCount_, timerReading_};
        timerReading_ = {};
      }
      if (finished) event.status = "Program renderer active";
      emit(event);
    }
  } catch (const std::exception& error) {
    emitStatus(error.what());
  }
  ++timerReading_.ticks;
  const std::int64_t tickTime = uptimeNanoseconds() - tickStart;
  timerReading_.longestTickNanoseconds = std::max(timerReading_.longestTickNanoseconds, tickTime);
  if (tickTime > std::max<std::int64_t>(periodNanoseconds_, 1)) ++timerReading_.ticksOverAFrame;
}

ProgramRenderOutput ProgramCadenceEngine::render(const SwitcherRuntimeState& state,
                                                 MediaTimestamp at, const VideoSettings& settings) {
  fillRequest(request_, providers_, state, at, settings, cleanOutputTap_->attachedQueueCount() > 0,
              nextSequenceNumber_);
  ProgramRenderRequest& request = request_;
  ++nextSequenceNumber_;

  const std::uint64_t started = hostClockNanoseconds();
  struct AfterEncode {
    ProgramCadenceEngine& engine;
    std::uint64_t started;
    ~AfterEncode() {
      engine.monitor_->record(ProgramRenderStage::encode, hostClockNanoseconds() - started);
      engine.reportRenderStageTimingIfDue();
    }
  } after{*this, started};
  ProgramRenderOutput output = renderer_.encode(request);
  // The request lets go of the surfaces it was given.
  request.surfacesByInputID.clear();
  request.overlayLayers.clear();
  return output;
}

void ProgramCadenceEngine::fillRequest(ProgramRenderRequest& request, const Providers& providers,
                                       const SwitcherRuntimeState& state, MediaTimestamp at,
                                       const VideoSettings& settings, bool wantsCleanPicture,
                                       std::uint64_t sequenceNumber) {
  request.surfacesByInputID.clear();
  request.revisionsByInputID.clear();
  request.appearancesByInputID.clear();
  request.overlayLayers.clear();
  std::array<std::optional<Uuid>, 2> needed{
      state.programInputID, state.transition ? state.transition->targetInputID : std::nullopt};
  if (needed[1] == needed[0]) needed[1].reset();
  for (const auto& id : needed) {
    if (!id || !providers.surfaceProvider) continue;
    if (auto snapshot = providers.surfaceProvider(*id, at)) {
      request.surfacesByInputID.emplace_back(*id, std::move(snapshot->surface));
      request.revisionsByInputID.emplace_back(*id, snapshot->revision);
    }
  }
  for (const auto& id : needed) {
    if (!id || !providers.appearanceProvider) continue;
    if (auto appearance = providers.appearanceProvider(*id, at))
      request.appearancesByInputID.emplace_back(*id, std::move(*appearance));
  }
  request.state = state;
  request.settings = settings;
  request.timestamp = at;
  request.duration = MediaDuration(periodNanoseconds(settings.frameRate));
  request.sequenceNumber = sequenceNumber;
  if (providers.overlayLayerProvider) providers.overlayLayerProvider(at, request.overlayLayers);
  request.wantsCleanPicture = wantsCleanPicture;
  request.programPicture =
      providers.programPictureProvider ? providers.programPictureProvider() : std::nullopt;
}

void ProgramCadenceEngine::recordPassTime(const ProgramRenderOutput& output) {
  if (!output.passFrame) return;
  const std::optional<std::uint64_t> end = output.passFrame->passesEndUptime();
  const std::uint64_t start = output.passFrame->encodeStartedUptime();
  if (!end || *end < start) return;
  monitor_->recordFrame(*end - start, static_cast<std::uint64_t>(std::max<std::int64_t>(
                                          output.duration.nanoseconds(), 0)));
}

void ProgramCadenceEngine::reportRenderStageTimingIfDue() {
  if (!monitor_->isReportingEnabled()) return;
  std::optional<ProgramRenderStageReport> report = monitor_->reportIfDue(hostClockNanoseconds());
  if (!report) return;
  // Once a window; the lines are formatted and written off the cadence queue.
  mainQueue_->async([report = std::move(*report)] {
    VorlanticLog::video().default_("Program render stage timing: {}/{} frames over deadline",
                                   report.deadlineMissCount, report.frameCount);
    for (const ProgramRenderStageReading& reading : report.readings)
      VorlanticLog::video().default_(
          "Program render stage {}: {} calls, total {} ms, p95 {} us, max {} us",
          stageDisplayName(reading.stage), reading.count, reading.totalNanoseconds / 1'000'000,
          reading.p95Nanoseconds / 1000, reading.maximumNanoseconds / 1000);
  });
}

void ProgramCadenceEngine::emitStatus(std::string status) {
  ProgramCadenceEvent event;
  event.status = std::move(status);
  emit(event);
}

void ProgramCadenceEngine::emit(ProgramCadenceEvent& event) {
  if (!eventHandler_) return;
  Mailbox& box = *mailbox_;
  std::uint64_t index = 0;
  if (!box.fifo.beginPush(index)) {
    // The main thread is far behind: hand this one over by value, so nothing is lost.
    mainQueue_->async([handler = eventHandler_, copy = event] { handler(copy); });
    return;
  }
  Mailbox::Slot& slot = box.slots[box.fifo.slot(index)];
  slot.event.output = std::move(event.output);
  slot.event.state = std::move(event.state);
  slot.event.diagnostics = event.diagnostics;
  slot.event.status = std::move(event.status);
  slot.event.persistSelections = event.persistSelections;
  // Copied once per slot and run, not per event.
  if (slot.handlerEpoch != handlerEpoch_) {
    slot.handler = eventHandler_;
    slot.handlerEpoch = handlerEpoch_;
  }
  box.fifo.endPush(index);
  box.wake();
}

}  // namespace vorlantic

namespace vorlantic {

void ProgramCadenceEngine::waitForEventRelayForTesting() {
  const std::uint64_t written = mailbox_->fifo.pushedCount();
  while (mailbox_->posted.load(std::memory_order_acquire) < written) std::this_thread::yield();
}

std::shared_ptr<const StillImage> ProgramCadenceEngine::switchedPictureImage() {
  // Shared with the block, so a block that runs after the caller gave up touches
  // nothing that is gone.
  struct Box {
    std::mutex lock;
    std::condition_variable signal;
    bool done = false;
    std::shared_ptr<const StillImage> image;
  };
  auto box = std::make_shared<Box>();
  queue_.async([weak = weak_from_this(), box] {
    std::shared_ptr<const StillImage> image;
    if (auto self = weak.lock()) {
      if (self->pendingOutput_) waitQuietly(*self->pendingOutput_);
      if (RenderResources* resources = self->renderer_.resources())
        image = self->renderer_.compositor().stillImage(resources->previousCanvas);
    }
    std::lock_guard guard(box->lock);
    box->image = std::move(image);
    box->done = true;
    box->signal.notify_all();
  });
  std::unique_lock guard(box->lock);
  if (!box->signal.wait_for(guard, std::chrono::milliseconds(250), [&] { return box->done; }))
    return nullptr;
  return box->image;
}

}  // namespace vorlantic
