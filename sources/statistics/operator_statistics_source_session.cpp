#include "sources/statistics/operator_statistics_source_session.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "audio/engine/meters/mix_audio_activity_meter_store.h"
#include "model/audio/audio_mix.h"
#include "platform/media_host_clock.h"
#include "platform/serial_queue.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/composite_render_configuration_store.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {

std::string OperatorStatisticsSourceSession::queueLabel(const Uuid& inputID) {
  return "fi.quolbaxen.Vorlantic.operator.statistics." + inputID.string();
}

std::shared_ptr<OperatorStatisticsSourceSession> OperatorStatisticsSourceSession::make(
    Collaborators collaborators) {
  return std::make_shared<OperatorStatisticsSourceSession>(std::move(collaborators));
}

OperatorStatisticsSourceSession::OperatorStatisticsSourceSession(Collaborators c)
    : inputID_(c.inputID),
      liveVideoFrames_(std::move(c.liveVideoFrames)),
      configurationStore_(std::move(c.configurationStore)),
      mixMeters_(std::move(c.mixMeters)),
      soloMeters_(std::move(c.soloMeters)),
      statusHandler_(std::move(c.statusHandler)),
      queue_(c.queue ? std::move(c.queue) : std::make_shared<SerialQueue>(queueLabel(c.inputID))),
      settings_(std::move(c.settings)) {}

OperatorStatisticsSourceSession::~OperatorStatisticsSourceSession() { timer_.cancel(); }

template <class F>
void OperatorStatisticsSourceSession::enqueue(F work) {
  queue_->async([weak = weak_from_this(), work = std::move(work)] {
    const std::shared_ptr<OperatorStatisticsSourceSession> self = weak.lock();
    if (!self || self->isStopped_) return;
    work(*self);
  });
}

void OperatorStatisticsSourceSession::start() {
  enqueue([](OperatorStatisticsSourceSession& s) {
    if (s.statusHandler_) s.statusHandler_(OperatorSourceLifecycleState::running());
    s.scheduleTimer();
    s.drawIfChanged();
  });
}

void OperatorStatisticsSourceSession::stop() {
  queue_->async([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    self->isStopped_ = true;
    self->timer_.cancel();
    self->timerInterval_ = 0;
    self->pool_.reset();
    self->poolSize_.reset();
    if (const auto hub = self->liveVideoFrames_.lock()) hub->withdrawFrame(self->inputID_);
    if (self->statusHandler_) self->statusHandler_(OperatorSourceLifecycleState::stopped());
  });
}

void OperatorStatisticsSourceSession::updateStatistics(const StatisticsSnapshot& snapshot) {
  enqueue([snapshot](OperatorStatisticsSourceSession& s) {
    s.snapshot_ = snapshot;
    s.drawIfChanged();
  });
}

void OperatorStatisticsSourceSession::updateStatisticsSettings(
    const StatisticsInputSettings& settings) {
  enqueue([settings](OperatorStatisticsSourceSession& s) {
    s.settings_ = settings;
    s.scheduleTimer();
    s.drawIfChanged();
  });
}

void OperatorStatisticsSourceSession::scheduleTimer() {
  const bool showsMeters = std::find(settings_.sections.begin(), settings_.sections.end(),
                                     StatisticsSection::meters) != settings_.sections.end();
  const std::int64_t interval = showsMeters ? 100 : 500;
  if (timerInterval_ == interval) return;
  timer_.cancel();
  timer_ = queue_->every(std::chrono::milliseconds(interval), std::chrono::milliseconds(10),
                         [weak = weak_from_this()] {
                           if (const auto self = weak.lock()) self->drawIfChanged();
                         });
  timerInterval_ = interval;
}

std::vector<StatisticsCardRenderer::Meter> OperatorStatisticsSourceSession::meters() const {
  std::vector<StatisticsCardRenderer::Meter> list;
  const bool showsMeters = std::find(settings_.sections.begin(), settings_.sections.end(),
                                     StatisticsSection::meters) != settings_.sections.end();
  if (!showsMeters || !mixMeters_) return list;
  list.push_back({"Master", mixMeters_->latestLevel(AudioMix::master)});
  if (snapshot_.hasSoloOutput && soloMeters_)
    list.push_back({"Solo", soloMeters_->latestLevel(AudioMix::master)});
  return list;
}

void OperatorStatisticsSourceSession::drawIfChanged() {
  if (isStopped_) return;
  int width = 0, height = 0;
  if (configurationStore_) {
    const std::lock_guard lock(configurationStore_->lock());
    const auto& video = configurationStore_->configurationLocked().video;
    width = video.width;
    height = video.height;
  }
  DrawnCard card{settings_, snapshot_, meters(), width, height};
  if (lastDrawn_ && *lastDrawn_ == card) return;
  if (!pool_ || poolSize_ != std::pair{width, height}) {
    pool_ = std::make_unique<ProgramPixelBufferPool>(width, height, poolCapacity);
    poolSize_ = std::pair{width, height};
  }
  std::optional<PixelBuffer> buffer = pool_->makePixelBuffer();
  if (!buffer || !buffer->isWritable()) return;  // all held downstream: the next event tries
  if (!StatisticsCardRenderer::draw(buffer->mutableData(), width, height, buffer->bytesPerRow(),
                                    card.settings, card.snapshot, card.meters))
    return;
  buffer->setColorTags(PixelColorTags::bt709());
  buffer->setOpaque(true);
  lastDrawn_ = std::move(card);
  publish(std::move(*buffer));
}

void OperatorStatisticsSourceSession::publish(PixelBuffer buffer) {
  MediaTimestamp now;
  try {
    now = MediaHostClock::currentTimestamp();
  } catch (const MediaHostClockError&) {
    return;
  }
  ++sequenceNumber_;
  const TimestampedMediaSampleDescriptor descriptor{
      inputID_, MediaStreamKind::video, {now, MediaDuration(), sequenceNumber_}};
  if (const auto hub = liveVideoFrames_.lock())
    hub->publish(descriptor, LiveVideoFrameSurface::pixelBuffer(std::move(buffer)), false);
}

}  // namespace vorlantic
