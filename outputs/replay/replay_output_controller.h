#pragma once

// The replay buffer of one open show: runs a recorder while the show has a replay input,
// restarts it empty when its recording settings change, publishes its health and
// statistics (polled twice a second) and cuts the last seconds of it into clip files.
// Main queue only; stopping a recorder and writing clips happen off it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "model/outputs/output_encoding_settings.h"
#include "model/outputs/replay_settings.h"
#include "model/show/video_settings.h"
#include "outputs/replay/program_replay_recorder.h"
#include "platform/observation.h"
#include "platform/serial_queue.h"
#include "platform/task_queue.h"
#include "sources/replay/show_replay_buffer.h"

namespace vorlantic {

class ProgramAudioTap;
class ProgramOutputTap;
struct Show;

struct ReplayRingConfiguration {
  std::int64_t ringDurationSeconds = 0;
  OutputVideoEncodingSettings encoding;
  ReplayVideoCodec codec = ReplayVideoCodec::h264;
  VideoSettings video;
  std::int64_t sampleRate = 0;

  bool operator==(const ReplayRingConfiguration&) const = default;
};

struct ReplayRingHealth {
  struct Filling {
    double seconds = 0;
    bool operator==(const Filling&) const = default;
  };
  struct Ready {
    double seconds = 0;
    bool operator==(const Ready&) const = default;
  };
  struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
  };
  struct Absent {
    bool operator==(const Absent&) const = default;
  };
  std::variant<Filling, Ready, Failed, Absent> value = Absent{};

  bool operator==(const ReplayRingHealth&) const = default;
};

class ReplayOutputController final : public ShowReplayBuffer,
                                     public std::enable_shared_from_this<ReplayOutputController> {
 public:
  ReplayOutputController(std::shared_ptr<ProgramOutputTap> videoTap,
                         std::shared_ptr<ProgramAudioTap> audioTap,
                         ReplayVideoEncoderFactory encoders = {});
  ~ReplayOutputController() override;

  const Observable<ReplayRingHealth>& health() const { return health_; }
  const Observable<ProgramReplayRingStatistics>& statisticsValue() const { return statistics_; }
  ProgramReplayRingStatistics statistics() const { return statistics_.get(); }
  const Observable<bool>& isLosingContent() const { return isLosingContent_; }
  const Observable<std::optional<std::string>>& captureErrorValue() const { return captureError_; }
  bool isRunning() const { return recorder_ != nullptr; }
  const std::optional<ReplayRingConfiguration>& configuration() const { return configuration_; }

  void synchronize(const Show& show, std::int64_t sampleRate);
  void stop();

  // ShowReplayBuffer
  std::optional<std::string> captureError() const override { return captureError_.get(); }
  void setCaptureError(std::optional<std::string> text) override {
    captureError_.set(std::move(text));
  }
  void capture(std::int64_t seconds, const Uuid& into, const Uuid& showID,
               const std::optional<std::string>& folderPath,
               const std::optional<std::filesystem::path>& showFolder,
               int audioBitrateKilobitsPerSecond, int sampleRate,
               std::function<void(ReplayCaptureResult)> completion) override;
  std::string locationText(const std::filesystem::path& folder) const override;

  static ProgramVideoEncoderSettings encoderSettings(const ReplayRingConfiguration& configuration);
  static std::int64_t byteBudget(const ReplayRingConfiguration& configuration);
  // "yyyy-MM-dd HH-mm-ss Ns XXXXXXXX.ext" in the local time zone.
  static std::string fileName(const Date& capturedAt, std::int64_t seconds, const Uuid& clipID,
                              const std::string& extension);
  // The running recorder, for tests.
  const std::shared_ptr<ProgramReplayRecorder>& recorder() const { return recorder_; }
  // Waits until the stops asked so far have run (for tests and orderly ends).
  void waitForStops();

 private:
  void start(const ReplayRingConfiguration& configuration);
  void startStatisticsPolling(double target);
  void refreshStatistics(double target);

  std::shared_ptr<ProgramOutputTap> videoTap_;
  std::shared_ptr<ProgramAudioTap> audioTap_;
  ReplayVideoEncoderFactory encoders_;
  Observable<ReplayRingHealth> health_;
  Observable<ProgramReplayRingStatistics> statistics_;
  Observable<bool> isLosingContent_{false};
  Observable<std::optional<std::string>> captureError_;
  std::uint64_t lastLossCount_ = 0;
  std::shared_ptr<ProgramReplayRecorder> recorder_;
  RepeatingTimer statisticsTimer_;
  std::optional<ReplayRingConfiguration> configuration_;
  std::unique_ptr<SerialQueue> stopping_;
  std::uint64_t nextWriter_ = 0;
  std::map<std::uint64_t, std::unique_ptr<SerialQueue>> writers_;
};

}  // namespace vorlantic
