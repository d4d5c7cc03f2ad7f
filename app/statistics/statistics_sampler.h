#pragma once

// Once a second, turns the live state of one open show into the statistics card's figures
// and hands them to its owner, on the main queue. Only the disks are asked off it, on the
// sampler's own queue, so a slow disk never holds a sample back.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/statistics/statistics_sampling.h"
#include "model/journal/show_heartbeat.h"
#include "model/statistics/statistics_snapshot.h"
#include "outputs/recording/input_recording_controller.h"
#include "outputs/recording/program_recorder.h"
#include "outputs/streaming/stream_output_worker.h"
#include "platform/task_queue.h"
#include "platform/uuid.h"

namespace vorlantic {

class RecordingOutputController;
class SerialQueue;
class StreamOutputController;
class SystemLoadMonitor;

class StatisticsSampler {
 public:
  static constexpr const char* volumeQueueLabel = "fi.quolbaxen.Vorlantic.statistics.volumes";
  static constexpr std::uint64_t defaultVolumeReadPatience = 3'000'000'000;

  struct Folders {
    std::filesystem::path programRecording;
    std::optional<std::filesystem::path> inputRecording;
    std::optional<std::filesystem::path> replay;
  };

  // What input recording publishes, as one sample reads it.
  struct InputRecordingReading {
    bool isRunning = false;
    double elapsed = 0;
    std::vector<InputRecordingRow> rows;
    std::map<Uuid, std::chrono::system_clock::time_point> lastLossAt;
  };

  // Where a sample reads the show's published state, on the main queue. `inputRecording`
  // is empty when the show has no input recording controller.
  struct Sources {
    std::function<SystemLoad()> load;
    std::function<bool()> isStreaming;
    std::function<StreamOutputStatistics()> streamStatistics;
    std::function<bool()> isRecording;
    std::function<ProgramRecorderStatistics()> recordingStatistics;
    std::function<InputRecordingReading()> inputRecording;
    // The process's memory in bytes; StatisticsSampling::memoryBytes() unless a test gives
    // another.
    std::function<std::optional<std::uint64_t>()> memory;

    static Sources of(const SystemLoadMonitor& systemLoad, const StreamOutputController& stream,
                      const RecordingOutputController& recording,
                      const InputRecordingController* inputRecording);
  };

  // `volumeQueue`: where the disks are read; the sampler's own serial queue unless a test
  // gives another (it must outlive the sampler).
  StatisticsSampler(Sources sources, std::function<Folders()> folders,
                    std::function<bool()> hasSoloOutput,
                    std::function<void(const StatisticsSnapshot&)> deliver,
                    StatisticsSampling::VolumeReader readVolume = {},
                    std::uint64_t volumeReadPatience = defaultVolumeReadPatience,
                    TaskQueue* volumeQueue = nullptr);
  ~StatisticsSampler();
  StatisticsSampler(const StatisticsSampler&) = delete;
  StatisticsSampler& operator=(const StatisticsSampler&) = delete;

  // One sample at once, then one a second; nothing when already started.
  void start();
  // Ends sampling and forgets all history; a read in flight is dropped when it returns.
  void stop();
  bool isStarted() const { return !timer_.isCancelled(); }

  // Builds and delivers one snapshot.
  void sample();

 private:
  using Uses = std::vector<std::pair<std::string, std::filesystem::path>>;
  std::vector<StatisticsSnapshot::Volume> currentVolumes(Uses uses, std::uint64_t now);

  Sources sources_;
  std::function<Folders()> folders_;
  std::function<bool()> hasSoloOutput_;
  std::function<void(const StatisticsSnapshot&)> deliver_;
  StatisticsSampling::VolumeReader readVolume_;
  std::uint64_t volumeReadPatience_;
  // Shared with a read in flight, so that letting go of the sampler never waits for a
  // disk that hangs.
  std::shared_ptr<SerialQueue> ownVolumeQueue_;
  TaskQueue* volumeQueue_;
  RepeatingTimer timer_;
  // The sent byte counts of the previous sample, in the destinations' order.
  std::vector<std::pair<Uuid, std::int64_t>> previousSent_;
  std::vector<std::pair<Uuid, std::int64_t>> nextSent_;
  std::optional<std::uint64_t> previousSampleUptime_;
  std::vector<StatisticsSnapshot::Volume> volumes_;
  std::optional<std::uint64_t> volumeReadStarted_;
  std::uint64_t volumeReadGeneration_ = 0;
  // Read results hold it weakly: a result that finds the sampler gone is dropped.
  std::shared_ptr<StatisticsSampler*> self_;
};

namespace StatisticsSampling {

// RssAnon + RssShmem of /proc/self/status: the memory the process holds itself, its file
// pages left out. Nothing when it cannot be read.
std::optional<std::uint64_t> memoryBytes();
std::optional<std::uint64_t> memoryBytes(std::string_view procSelfStatus);

}  // namespace StatisticsSampling

}  // namespace vorlantic
