#include "sources/window/operator_window_capture_source_session.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/engine/live/live_audio_output_controller.h"
#include "audio/engine/live/live_audio_worker.h"
#include "audio/meters/input_audio_activity_meter_store.h"
#include "model/journal/show_journal.h"
#include "model/sources/window_capture_settings.h"
#include "platform/main_queue.h"
#include "platform/media_host_clock.h"
#include "platform/serial_queue.h"
#include "sources/framework/source_delay_memory_ledger.h"
#include "sources/window/window_capture_matcher.h"
#include "sources/window/x11_window_capture.h"
#include "sources/window/x11_window_listing.h"
#include "video/hub/live_video_frame_store.h"
#include "video/picture/input_noise_reduction.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic {

std::shared_ptr<OperatorWindowCaptureSourceSession> OperatorWindowCaptureSourceSession::make(
    Parameters parameters) {
  return std::shared_ptr<OperatorWindowCaptureSourceSession>(
      new OperatorWindowCaptureSourceSession(std::move(parameters)));
}

OperatorWindowCaptureSourceSession::OperatorWindowCaptureSourceSession(Parameters parameters)
    : input_(std::move(parameters.input)),
      liveVideoFrames_(std::move(parameters.liveVideoFrames)),
      liveAudioOutput_(std::move(parameters.liveAudioOutput)),
      configurationStore_(std::move(parameters.configurationStore)),
      statusHandler_(std::move(parameters.statusHandler)),
      delayConfiguration_(parameters.delayConfiguration),
      journal_(std::move(parameters.journal)),
      sampleQueue_(std::make_shared<SerialQueue>("fi.quolbaxen.Vorlantic.operator.window." +
                                                 input_.id.string())),
      synchronizationDelayMilliseconds_(input_.synchronizationDelay.milliseconds) {}

OperatorWindowCaptureSourceSession::~OperatorWindowCaptureSourceSession() { tearDown(); }

std::int64_t OperatorWindowCaptureSourceSession::poolCapacity(
    std::int64_t delayMilliseconds, std::int64_t frameDurationNanoseconds) {
  const double held =
      (0.5e9 + static_cast<double>(std::max<std::int64_t>(0, delayMilliseconds)) * 1e6) /
      static_cast<double>(std::max<std::int64_t>(1, frameDurationNanoseconds));
  return static_cast<std::int64_t>(std::ceil(std::min(held, 1e6))) + 8;
}

void OperatorWindowCaptureSourceSession::report(const OperatorSourceLifecycleState& state) const {
  if (statusHandler_) statusHandler_(state);
}

void OperatorWindowCaptureSourceSession::journal(JournalLevel level, std::string text) const {
  if (journal_)
    journal_(level, std::move(text));
  else
    ShowJournal::record(level, std::move(text));
}

bool OperatorWindowCaptureSourceSession::isStopped() const {
  std::lock_guard guard(stateLock_);
  return isStopped_;
}

void OperatorWindowCaptureSourceSession::start() {
  const auto* settings = input_.source.as<WindowCaptureSettings>();
  if (!settings) {
    report(OperatorSourceLifecycleState::offline(wrongKindText));
    return;
  }
  report(OperatorSourceLifecycleState::starting());
  sampleQueue_->async([weak = weak_from_this(), settings = *settings] {
    if (const auto self = weak.lock()) self->open(settings);
  });
}

void OperatorWindowCaptureSourceSession::open(const WindowCaptureSettings& settings) {
  if (isStopped()) return;
  WindowCaptureListing listing;
  try {
    listing = X11WindowListing::list();
  } catch (const WindowCaptureListingError& error) {
    report(OperatorSourceLifecycleState::offline(error.description()));
    return;
  }
  const std::string name =
      settings.applicationName.empty() ? settings.applicationBundleID : settings.applicationName;
  const WindowCaptureMatcher::Match match =
      WindowCaptureMatcher::match(settings, listing.candidates, listing.runningBundleIDs);
  WindowCaptureCandidate window;
  if (std::holds_alternative<WindowCaptureMatcher::NotRunning>(match)) {
    report(OperatorSourceLifecycleState::offline(name + " is not running."));
    return;
  }
  if (std::holds_alternative<WindowCaptureMatcher::NoWindow>(match)) {
    report(OperatorSourceLifecycleState::offline(name + " has no window open."));
    return;
  }
  if (const auto* main = std::get_if<WindowCaptureMatcher::MainWindow>(&match)) {
    journal(JournalLevel::notice, input_.name + " [WINDOW]: the saved window of " + name +
                                      " was not found; showing its main window");
    window = main->candidate;
  } else {
    window = std::get<WindowCaptureMatcher::Saved>(match).candidate;
  }

  std::int64_t canvasWidth = 1920, canvasHeight = 1080;
  double fps = 30;
  if (configurationStore_) {
    std::lock_guard guard(configurationStore_->lock());
    const VideoSettings& video = configurationStore_->configurationLocked().video;
    canvasWidth = video.width;
    canvasHeight = video.height;
    if (video.frameRate.denominator != 0)
      fps = static_cast<double>(video.frameRate.numerator) / video.frameRate.denominator;
  }
  fps = std::max(fps, 1.0);
  const auto frameDuration = static_cast<std::int64_t>(std::llround(1e9 / fps));

  std::shared_ptr<DelayLine> line;
  std::unique_ptr<X11WindowCapture> capture;
  try {
    std::int64_t milliseconds;
    {
      std::lock_guard guard(stateLock_);
      milliseconds = synchronizationDelayMilliseconds_;
      frameDurationNanoseconds_ = frameDuration;
    }
    line = makeDelayRuntime(
        SourceDelayConfiguration::make(input_.id, milliseconds, delayConfiguration_.makeLimits()));
    const std::weak_ptr<OperatorWindowCaptureSourceSession> weak = weak_from_this();
    X11WindowCapture::Parameters parameters;
    parameters.window = window.windowID;
    parameters.canvasWidth = canvasWidth;
    parameters.canvasHeight = canvasHeight;
    parameters.showsCursor = settings.showsCursor;
    parameters.minimumInterval =
        std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / std::round(fps * 1000) * 1000));
    parameters.poolCapacity = [weak] {
      const auto self = weak.lock();
      if (!self) return std::int64_t{8};
      std::lock_guard guard(self->stateLock_);
      return poolCapacity(self->synchronizationDelayMilliseconds_, self->frameDurationNanoseconds_);
    };
    parameters.picture = [weak](PixelBuffer picture, std::int64_t at) {
      const auto self = weak.lock();
      if (self && self->pictures_.push(std::move(picture), at))
        self->sampleQueue_->async([weak] {
          if (const auto session = weak.lock()) session->drainPictures();
        });
    };
    parameters.stopped = [weak](const std::string& text) {
      // On the capture's own thread, which its tear-down joins: handed to the queue.
      if (const auto self = weak.lock())
        self->sampleQueue_->async([weak, text] {
          if (const auto session = weak.lock()) session->streamStopped(text);
        });
    };
    capture = X11WindowCapture::start(std::move(parameters));
  } catch (const X11WindowCaptureError& error) {
    if (line) line->stop();
    report(OperatorSourceLifecycleState::offline(error.description()));
    return;
  } catch (const std::exception& error) {
    if (line) line->stop();
    report(
        OperatorSourceLifecycleState::offline(couldNotCapturePrefix + std::string(error.what())));
    return;
  }
  bool stopped;
  {
    std::lock_guard guard(stateLock_);
    stopped = isStopped_;
    if (!stopped) {
      delayRuntime_ = line;
      pictureStream_ = std::move(capture);
    }
  }
  if (stopped) {
    capture.reset();
    line->stop();
  }
}

std::shared_ptr<OperatorWindowCaptureSourceSession::DelayLine>
OperatorWindowCaptureSourceSession::makeDelayRuntime(
    const SourceDelayConfiguration& configuration) {
  const std::weak_ptr<OperatorWindowCaptureSourceSession> weak = weak_from_this();
  const std::weak_ptr<LiveAudioOutputController> output = liveAudioOutput_;
  return std::make_shared<DelayLine>(
      SourceDelayBuffer<NetworkCapturedSample>(configuration),
      std::string(SourceDelayQueueLabel::windowCapture) + input_.id.string(),
      std::chrono::milliseconds(delayConfiguration_.pollIntervalMilliseconds),
      delayConfiguration_.statisticsIntervalMilliseconds,
      [] { return MediaHostClock::currentTimestamp(); }, liveSchedulingLead(output),
      livePresentationHold(output), MediaDuration(), &SourceDelayMemoryLedger::shared(),
      [weak](SourceDelayBufferedSample<NetworkCapturedSample>& sample) {
        if (const auto self = weak.lock()) self->delayed(sample);
      },
      [](const SourceDelayBufferStatistics&) {}, [](const std::optional<std::string>&) {});
}

// On sampleQueue_, as the stopping of the stream is.
void OperatorWindowCaptureSourceSession::drainPictures() {
  while (auto grab = pictures_.pop())
    receivedPicture(std::move(grab->picture), grab->hostTimeNanoseconds);
}

void OperatorWindowCaptureSourceSession::receivedPicture(PixelBuffer picture,
                                                         std::int64_t hostTimeNanoseconds) {
  bool wasLive;
  std::shared_ptr<DelayLine> line;
  std::int64_t duration;
  std::uint64_t sequence;
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_) return;
    sequence = ++videoSequence_;
    wasLive = isLive_;
    isLive_ = true;
    line = delayRuntime_;
    duration = frameDurationNanoseconds_;
  }
  if (!wasLive) report(OperatorSourceLifecycleState::running());
  if (!line || hostTimeNanoseconds < 0 || duration < 0) return;
  TimestampedMediaSampleDescriptor descriptor;
  descriptor.sourceID = input_.id;
  descriptor.streamKind = MediaStreamKind::video;
  descriptor.timing.presentationTime = MediaTimestamp(hostTimeNanoseconds);
  descriptor.timing.duration = MediaDuration(duration);
  descriptor.timing.sequenceNumber = sequence;
  const auto hub = liveVideoFrames_.lock();
  enqueueThroughNoiseReduction(line, descriptor, std::move(picture), input_.id,
                               hub ? &hub->noiseReduction() : nullptr);
}

void OperatorWindowCaptureSourceSession::delayed(
    SourceDelayBufferedSample<NetworkCapturedSample>& sample) {
  if (isStopped()) return;
  NetworkVideoSample* picture = sample.payload.asVideo();
  if (!picture) return;
  PixelBuffer clean = InputNoiseReduction::cleanPicture(picture->pixelBuffer);
  const auto hub = liveVideoFrames_.lock();
  if (!hub) return;
  const std::int64_t at = sample.descriptor.timing.presentationTime.nanoseconds();
  hub->inputRecordingTaps().submit(input_.id, InputRecordingVideoFrame::pixelBuffer(clean), at);
  hub->syncCheckTaps().submit(input_.id, InputRecordingVideoFrame::pixelBuffer(clean), at);
  hub->publish(sample.descriptor,
               LiveVideoFrameSurface::pixelBuffer(std::move(picture->pixelBuffer)), true);
}

void OperatorWindowCaptureSourceSession::streamStopped(const std::string& text) {
  if (isStopped()) return;
  tearDown();
  report(OperatorSourceLifecycleState::offline(text));
}

void OperatorWindowCaptureSourceSession::tearDown() {
  std::unique_ptr<X11WindowCapture> capture;
  std::shared_ptr<DelayLine> line;
  {
    std::lock_guard guard(stateLock_);
    capture = std::move(pictureStream_);
    line = std::move(delayRuntime_);
    isLive_ = false;
  }
  if (!capture && !line) return;
  capture.reset();  // joins the capture's thread; no picture arrives after this
  pictures_.clear();
  if (line) line->stop();
  if (const auto output = liveAudioOutput_.lock()) {
    if (const auto worker = output->worker()) worker->reset(input_.id);
    if (const auto& meters = output->inputActivityMeters()) meters->reset(input_.id);
  }
  MainQueue::shared().async([hub = liveVideoFrames_, id = input_.id] {
    if (const auto store = hub.lock()) {
      store->noiseReduction().discardPending(id);
      store->removeFrame(id);
    }
  });
}

void OperatorWindowCaptureSourceSession::stop() {
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_) return;
    isStopped_ = true;
  }
  tearDown();
  report(OperatorSourceLifecycleState::stopped());
}

void OperatorWindowCaptureSourceSession::updateSynchronizationDelay(
    const InputSynchronizationDelay& delay) {
  const SourceDelayConfiguration configuration = SourceDelayConfiguration::make(
      input_.id, delay.milliseconds, delayConfiguration_.makeLimits());
  std::shared_ptr<DelayLine> line;
  {
    std::lock_guard guard(stateLock_);
    synchronizationDelayMilliseconds_ = delay.milliseconds;
    line = delayRuntime_;
  }
  if (line) line->update(configuration);
}

}  // namespace vorlantic
