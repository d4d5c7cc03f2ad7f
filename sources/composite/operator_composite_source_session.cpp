#include "sources/composite/operator_composite_source_session.h"

#include <cmath>
#include <limits>
#include <utility>

#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/media_host_clock.h"
#include "platform/serial_queue.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/composite_render_configuration_store.h"
#include "video/program/program_compositor.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {

std::int64_t OperatorCompositeSourceSession::tickPeriod(std::int64_t numerator,
                                                        std::int64_t denominator) {
  const double period =
      static_cast<double>(denominator) * 1'000'000'000.0 / static_cast<double>(numerator);
  // A rate of zero or a negative one would give no period at all.
  if (!(period >= 1)) return 1;
  if (period >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(period);
}

std::shared_ptr<OperatorCompositeSourceSession> OperatorCompositeSourceSession::make(
    Parameters parameters) {
  return std::shared_ptr<OperatorCompositeSourceSession>(
      new OperatorCompositeSourceSession(std::move(parameters)));
}

OperatorCompositeSourceSession::OperatorCompositeSourceSession(Parameters parameters)
    : inputID_(parameters.inputID),
      liveVideoFrames_(std::move(parameters.liveVideoFrames)),
      configurationStore_(std::move(parameters.configurationStore)),
      statusHandler_(std::move(parameters.statusHandler)),
      queue_(parameters.queue ? std::move(parameters.queue)
                              : std::make_shared<SerialQueue>(queueLabel)),
      lastSurfaceShortageReport_(hostClockNanoseconds()) {}

OperatorCompositeSourceSession::~OperatorCompositeSourceSession() {
  if (timer_) timer_->cancel();
}

void OperatorCompositeSourceSession::report(const OperatorSourceLifecycleState& state) const {
  if (statusHandler_) statusHandler_(state);
}

bool OperatorCompositeSourceSession::isStopped() const {
  std::lock_guard guard(stateLock_);
  return stopped_;
}

std::uint64_t OperatorCompositeSourceSession::droppedSurfaceCount() const {
  std::lock_guard guard(stateLock_);
  return droppedSurfaceCount_;
}

std::int64_t OperatorCompositeSourceSession::tickIntervalNanoseconds() const {
  std::lock_guard guard(stateLock_);
  return tickIntervalNanoseconds_;
}

void OperatorCompositeSourceSession::start() {
  {
    std::lock_guard guard(stateLock_);
    stopped_ = false;
  }
  report(OperatorSourceLifecycleState::starting());
  queue_->async([self = shared_from_this()] { self->startSteps(); });
}

void OperatorCompositeSourceSession::stop() {
  {
    std::lock_guard guard(stateLock_);
    stopped_ = true;
  }
  queue_->async([self = shared_from_this()] { self->stopSteps(true); });
}

void OperatorCompositeSourceSession::armTimer(std::chrono::nanoseconds firstDelay) {
  if (timer_) timer_->cancel();
  timer_.emplace(queue_->every(firstDelay, std::chrono::nanoseconds(tickIntervalNanoseconds_),
                               timerLeeway, [weak = weak_from_this()] {
                                 if (const auto self = weak.lock()) self->tick();
                               }));
}

void OperatorCompositeSourceSession::startSteps() {
  stopSteps(false);
  if (isStopped()) return;
  VideoSettings video;
  {
    std::lock_guard guard(configurationStore_->lock());
    video = configurationStore_->configurationLocked().video;
  }
  try {
    compositor_ = std::make_unique<ProgramCompositor>();
  } catch (const std::exception& error) {
    stopSteps(false);
    report(OperatorSourceLifecycleState::offline(error.what()));
    return;
  }
  surfacePool_ = std::make_unique<ProgramPixelBufferPool>(video.width, video.height, poolCapacity);
  nextSequenceNumber_ = 0;
  publishedSignature_.reset();
  {
    std::lock_guard guard(stateLock_);
    tickIntervalNanoseconds_ = tickPeriod(video.frameRate.numerator, video.frameRate.denominator);
  }
  armTimer(std::chrono::nanoseconds::zero());
  report(OperatorSourceLifecycleState::running());
}

void OperatorCompositeSourceSession::tick() {
  if (isStopped() || !compositor_ || !surfacePool_) return;
  const CompositeRenderConfiguration configuration = configurationStore_->configuration();
  const std::int64_t period = tickPeriod(configuration.video.frameRate.numerator,
                                         configuration.video.frameRate.denominator);
  if (period != tickIntervalNanoseconds_) {
    {
      std::lock_guard guard(stateLock_);
      tickIntervalNanoseconds_ = period;
    }
    armTimer(std::chrono::nanoseconds(period));
  }
  const auto own = configuration.inputsByID.find(inputID_);
  const CompositeInputSettings* settings = own == configuration.inputsByID.end()
                                               ? nullptr
                                               : own->second.source.as<CompositeInputSettings>();
  if (!settings) {
    stopSteps(false);
    report(OperatorSourceLifecycleState::offline(noLongerCompositeText));
    return;
  }
  std::optional<MediaTimestamp> now;
  try {
    now = MediaHostClock::currentTimestamp();
  } catch (const std::exception&) {
  }
  const std::shared_ptr<LiveVideoFrameStore> hub = liveVideoFrames_.lock();
  const CompositePass pass(*settings, configuration, inputID_, now,
                           [&](const Uuid& layerInput) -> std::optional<LiveVideoRenderSnapshot> {
                             if (!hub) return std::nullopt;
                             return now ? hub->renderSnapshot(layerInput, *now)
                                        : hub->snapshot(layerInput);
                           });
  if (publishedSignature_ && *publishedSignature_ == pass.signature) return;
  std::optional<PixelBuffer> surface = surfacePool_->makePixelBuffer();
  if (!surface) {
    {
      std::lock_guard guard(stateLock_);
      ++droppedSurfaceCount_;
    }
    reportShortage();
    return;
  }
  MediaTimestamp pictureTime;
  try {
    compositor_->renderComposite(pass.layers, configuration.video, *surface);
    pictureTime = MediaHostClock::currentTimestamp();
  } catch (const std::exception& error) {
    stopSteps(false);
    report(OperatorSourceLifecycleState::offline(error.what()));
    return;
  }
  TimestampedMediaSampleDescriptor descriptor;
  descriptor.sourceID = inputID_;
  descriptor.streamKind = MediaStreamKind::video;
  descriptor.timing.presentationTime = pictureTime;
  descriptor.timing.duration = MediaDuration(tickIntervalNanoseconds_);
  descriptor.timing.sequenceNumber = nextSequenceNumber_++;
  publishedSignature_ = pass.signature;
  if (hub) hub->publish(descriptor, LiveVideoFrameSurface::pixelBuffer(std::move(*surface)), false);
}

void OperatorCompositeSourceSession::reportShortage() {
  const std::uint64_t now = hostClockNanoseconds();
  std::uint64_t dropped;
  {
    std::lock_guard guard(stateLock_);
    if (now - lastSurfaceShortageReport_ < shortageReportIntervalNanoseconds) return;
    lastSurfaceShortageReport_ = now;
    dropped = droppedSurfaceCount_;
  }
  const std::string id = inputID_.string();
  VorlanticLog::video().default_(
      "A Composite dropped {} frames because every surface it published was still being read: {}",
      dropped, VorlanticLog::Private(id));
}

void OperatorCompositeSourceSession::stopSteps(bool withReport) {
  if (timer_) {
    timer_->cancel();
    timer_.reset();
  }
  surfacePool_.reset();
  compositor_.reset();
  publishedSignature_.reset();
  if (const auto hub = liveVideoFrames_.lock()) hub->withdrawFrame(inputID_);
  if (withReport) report(OperatorSourceLifecycleState::stopped());
}

}  // namespace vorlantic
