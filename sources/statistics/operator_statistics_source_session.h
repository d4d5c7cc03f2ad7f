#pragma once

// A statistics card input: the card redrawn into pooled buffers at the show's canvas size
// whenever what it shows changed, and published under the input's id. No sound, no delay.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/sources/statistics_input_settings.h"
#include "model/statistics/statistics_snapshot.h"
#include "platform/task_queue.h"
#include "platform/uuid.h"
#include "sources/framework/operator_source_session.h"
#include "sources/statistics/statistics_card_renderer.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

namespace audio {
class MixAudioActivityMeterStore;
}
class CompositeRenderConfigurationStore;
class LiveVideoFrameStore;
class ProgramPixelBufferPool;
class SerialQueue;

class OperatorStatisticsSourceSession final
    : public OperatorSourceSession,
      public std::enable_shared_from_this<OperatorStatisticsSourceSession> {
 public:
  // "fi.quolbaxen.Vorlantic.operator.statistics." and the input id.
  static std::string queueLabel(const Uuid& inputID);
  static constexpr std::int64_t poolCapacity = 6;

  struct Collaborators {
    Uuid inputID;
    std::weak_ptr<LiveVideoFrameStore> liveVideoFrames;
    std::shared_ptr<CompositeRenderConfigurationStore> configurationStore;
    std::shared_ptr<audio::MixAudioActivityMeterStore> mixMeters;
    std::shared_ptr<audio::MixAudioActivityMeterStore> soloMeters;
    OperatorSourceStatusHandler statusHandler;
    std::shared_ptr<TaskQueue> queue;  // null: the session makes its own, labelled
    StatisticsInputSettings settings;
  };

  static std::shared_ptr<OperatorStatisticsSourceSession> make(Collaborators collaborators);
  explicit OperatorStatisticsSourceSession(Collaborators collaborators);
  ~OperatorStatisticsSourceSession() override;

  void start() override;
  void stop() override;
  void updateStatistics(const StatisticsSnapshot& snapshot) override;
  void updateStatisticsSettings(const StatisticsInputSettings& settings) override;

  // The running timer's interval in milliseconds, 0 without one (on the queue).
  std::int64_t timerIntervalMilliseconds() const { return timerInterval_; }
  std::uint64_t sequenceNumber() const { return sequenceNumber_; }

 private:
  struct DrawnCard {
    StatisticsInputSettings settings;
    StatisticsSnapshot snapshot;
    std::vector<StatisticsCardRenderer::Meter> meters;
    int width = 0;
    int height = 0;
    bool operator==(const DrawnCard&) const = default;
  };
  template <class F>
  void enqueue(F work);
  void scheduleTimer();
  void drawIfChanged();
  std::vector<StatisticsCardRenderer::Meter> meters() const;
  void publish(PixelBuffer buffer);

  Uuid inputID_;
  std::weak_ptr<LiveVideoFrameStore> liveVideoFrames_;
  std::shared_ptr<CompositeRenderConfigurationStore> configurationStore_;
  std::shared_ptr<audio::MixAudioActivityMeterStore> mixMeters_;
  std::shared_ptr<audio::MixAudioActivityMeterStore> soloMeters_;
  OperatorSourceStatusHandler statusHandler_;
  std::shared_ptr<TaskQueue> queue_;
  StatisticsInputSettings settings_;
  StatisticsSnapshot snapshot_ = StatisticsSnapshot::empty();
  RepeatingTimer timer_;
  std::int64_t timerInterval_ = 0;
  std::unique_ptr<ProgramPixelBufferPool> pool_;
  std::optional<std::pair<int, int>> poolSize_;
  std::optional<DrawnCard> lastDrawn_;
  std::uint64_t sequenceNumber_ = 0;
  bool isStopped_ = false;
};

}  // namespace vorlantic
