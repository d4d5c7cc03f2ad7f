#include "app/statistics/statistics_sampler.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <variant>

#include "app/services/system_load_monitor.h"
#include "outputs/recording/recording_output_controller.h"
#include "outputs/streaming/stream_output_controller.h"
#include "platform/host_clock.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"

namespace vorlantic {

namespace {

StatisticsSnapshot::DestinationStatus destinationStatus(const StreamDestinationStatus& destination,
                                                        bool isStreaming) {
  const auto& state = destination.state.value();
  if (std::holds_alternative<StreamDestinationState::Connecting>(state))
    return StatisticsSnapshot::Connecting{};
  if (std::holds_alternative<StreamDestinationState::Publishing>(state))
    return StatisticsSnapshot::Live{};
  if (const auto* retrying = std::get_if<StreamDestinationState::Reconnecting>(&state))
    return StatisticsSnapshot::Retrying{retrying->attempt};
  if (isStreaming && destination.encoderFailureReason) return StatisticsSnapshot::Failed{};
  return StatisticsSnapshot::Off{};
}

}  // namespace

StatisticsSampler::Sources StatisticsSampler::Sources::of(
    const SystemLoadMonitor& systemLoad, const StreamOutputController& stream,
    const RecordingOutputController& recording, const InputRecordingController* inputRecording) {
  Sources sources;
  sources.load = [&systemLoad] { return systemLoad.load().get(); };
  sources.isStreaming = [&stream] { return stream.isRunning(); };
  sources.streamStatistics = [&stream] { return stream.statistics(); };
  sources.isRecording = [&recording] { return recording.isRunning(); };
  sources.recordingStatistics = [&recording] { return recording.statistics(); };
  if (inputRecording != nullptr)
    sources.inputRecording = [inputRecording] {
      return InputRecordingReading{inputRecording->isRunning(), inputRecording->elapsed(),
                                   inputRecording->rows(), inputRecording->lastLossAt()};
    };
  return sources;
}

StatisticsSampler::StatisticsSampler(Sources sources, std::function<Folders()> folders,
                                     std::function<bool()> hasSoloOutput,
                                     std::function<void(const StatisticsSnapshot&)> deliver,
                                     StatisticsSampling::VolumeReader readVolume,
                                     std::uint64_t volumeReadPatience, TaskQueue* volumeQueue)
    : sources_(std::move(sources)),
      folders_(std::move(folders)),
      hasSoloOutput_(std::move(hasSoloOutput)),
      deliver_(std::move(deliver)),
      readVolume_(readVolume
                      ? std::move(readVolume)
                      : StatisticsSampling::VolumeReader([](const std::filesystem::path& folder) {
                          return StatisticsSampling::readVolume(folder);
                        })),
      volumeReadPatience_(volumeReadPatience),
      volumeQueue_(volumeQueue),
      self_(std::make_shared<StatisticsSampler*>(this)) {
  if (!sources_.memory) sources_.memory = [] { return StatisticsSampling::memoryBytes(); };
  if (volumeQueue_ == nullptr) {
    ownVolumeQueue_ = std::make_shared<SerialQueue>(volumeQueueLabel);
    volumeQueue_ = ownVolumeQueue_.get();
  }
}

StatisticsSampler::~StatisticsSampler() {
  timer_.cancel();
  self_.reset();
}

void StatisticsSampler::start() {
  if (isStarted()) return;
  sample();
  // The timer is the sampler's own and cancelled with it, so a tick never finds it gone.
  timer_ = MainQueue::shared().every(std::chrono::seconds(1), std::chrono::milliseconds(100),
                                     [this] { sample(); });
}

void StatisticsSampler::stop() {
  timer_.cancel();
  previousSent_.clear();
  previousSampleUptime_.reset();
  volumes_.clear();
  volumeReadStarted_.reset();
  ++volumeReadGeneration_;
}

void StatisticsSampler::sample() {
  const std::uint64_t now = hostClockNanoseconds();
  const double interval =
      previousSampleUptime_
          ? static_cast<double>(static_cast<std::int64_t>(now - *previousSampleUptime_)) / 1e9
          : 0.0;
  previousSampleUptime_ = now;

  StatisticsSnapshot snapshot;
  snapshot.isStreaming = sources_.isStreaming ? sources_.isStreaming() : false;
  if (sources_.streamStatistics) {
    const StreamOutputStatistics statistics = sources_.streamStatistics();
    nextSent_.clear();
    snapshot.destinations.reserve(statistics.destinations.size());
    for (const StreamDestinationStatus& destination : statistics.destinations) {
      nextSent_.emplace_back(destination.destinationID, destination.sentByteCount);
      StatisticsSnapshot::Destination entry;
      entry.name = destination.name;
      entry.status = destinationStatus(destination, snapshot.isStreaming);
      for (const auto& [id, previous] : previousSent_) {
        if (id != destination.destinationID) continue;
        if (destination.sentByteCount >= previous && interval > 0)
          entry.sentKilobits = static_cast<std::int64_t>(std::round(
              8.0 * static_cast<double>(destination.sentByteCount - previous) / 1000.0 / interval));
        break;
      }
      if (destination.liveSinceUptimeNanoseconds)
        entry.liveSeconds =
            now > *destination.liveSinceUptimeNanoseconds
                ? static_cast<std::int64_t>((now - *destination.liveSinceUptimeNanoseconds) /
                                            1'000'000'000)
                : 0;
      snapshot.destinations.push_back(std::move(entry));
    }
    // Destinations no longer listed are forgotten.
    std::swap(previousSent_, nextSent_);
  } else {
    previousSent_.clear();
  }

  if (sources_.load) {
    const SystemLoad load = sources_.load();
    snapshot.cpuPercent = load.cpuPercent;
    snapshot.gpuPercent = load.gpuPercent;
  }
  snapshot.memoryBytes = sources_.memory();

  Folders folders = folders_ ? folders_() : Folders{};
  Uses uses;
  uses.reserve(3);
  uses.emplace_back("Program recording", std::move(folders.programRecording));
  if (folders.inputRecording)
    uses.emplace_back("Input recording", std::move(*folders.inputRecording));
  if (folders.replay) uses.emplace_back("Replay", std::move(*folders.replay));
  snapshot.volumes = currentVolumes(std::move(uses), now);

  snapshot.recording.isRecording = sources_.isRecording ? sources_.isRecording() : false;
  if (sources_.recordingStatistics) {
    const ProgramRecorderStatistics recording = sources_.recordingStatistics();
    snapshot.recording.elapsed = recording.elapsed;
    snapshot.recording.lostFrames = recording.droppedFrameCount + recording.evictedFrameCount;
    snapshot.recording.byteCount = recording.byteCount;
  }

  if (sources_.inputRecording) {
    const InputRecordingReading input = sources_.inputRecording();
    if (input.isRunning) {
      snapshot.inputRecording.isRecording = true;
      snapshot.inputRecording.elapsed = input.elapsed;
      snapshot.inputRecording.inputCount = static_cast<std::int64_t>(input.rows.size());
      snapshot.inputRecording.troubledCount = InputRecordingController::problemCount(
          input.rows, input.lastLossAt, std::chrono::system_clock::now());
      for (const InputRecordingRow& row : input.rows)
        snapshot.inputRecording.byteCount += row.statistics.byteCount;
    }
  }

  snapshot.hasSoloOutput = hasSoloOutput_ ? hasSoloOutput_() : false;
  if (deliver_) deliver_(snapshot);
}

std::vector<StatisticsSnapshot::Volume> StatisticsSampler::currentVolumes(Uses uses,
                                                                          std::uint64_t now) {
  if (!volumeReadStarted_) {
    volumeReadStarted_ = now;
    const std::uint64_t generation = volumeReadGeneration_;
    std::weak_ptr<StatisticsSampler*> sampler = self_;
    volumeQueue_->async([uses = std::move(uses), read = readVolume_, generation, sampler,
                         queue = ownVolumeQueue_]() mutable {
      auto result = std::make_shared<std::vector<StatisticsSnapshot::Volume>>(
          StatisticsSampling::volumes(uses, read));
      // When the sampler went first, the queue ends here, from its own task.
      queue.reset();
      MainQueue::shared().async([result, generation, sampler] {
        const auto alive = sampler.lock();
        if (!alive) return;
        StatisticsSampler& self = **alive;
        if (self.volumeReadGeneration_ != generation) return;
        self.volumes_ = std::move(*result);
        self.volumeReadStarted_.reset();
      });
    });
    return volumes_;
  }
  if (now - *volumeReadStarted_ > volumeReadPatience_) {
    std::vector<StatisticsSnapshot::Volume> unsized = volumes_;
    for (auto& volume : unsized) {
      volume.availableBytes.reset();
      volume.totalBytes.reset();
    }
    return unsized;
  }
  return volumes_;
}

namespace StatisticsSampling {

std::optional<std::uint64_t> memoryBytes(std::string_view status) {
  std::optional<std::uint64_t> anonymous;
  std::optional<std::uint64_t> shared;
  while (!status.empty()) {
    const std::size_t end = status.find('\n');
    std::string_view line = status.substr(0, end);
    status = end == std::string_view::npos ? std::string_view() : status.substr(end + 1);
    std::optional<std::uint64_t>* field = nullptr;
    if (line.starts_with("RssAnon:"))
      field = &anonymous;
    else if (line.starts_with("RssShmem:"))
      field = &shared;
    else
      continue;
    line.remove_prefix(line.find(':') + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::uint64_t kilobytes = 0;
    const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), kilobytes);
    if (error != std::errc() || std::string_view(rest, line.data() + line.size()) != " kB")
      return std::nullopt;
    *field = kilobytes * 1024;
  }
  if (!anonymous || !shared) return std::nullopt;
  return *anonymous + *shared;
}

std::optional<std::uint64_t> memoryBytes() {
  // A plain read into a stack buffer: the file is about 1.5 KB.
  char buffer[4096];
  const int descriptor = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  std::size_t length = 0;
  while (length < sizeof buffer) {
    const ssize_t count = ::read(descriptor, buffer + length, sizeof buffer - length);
    if (count <= 0) break;
    length += static_cast<std::size_t>(count);
  }
  ::close(descriptor);
  if (length == sizeof buffer) return std::nullopt;
  return memoryBytes(std::string_view(buffer, length));
}

}  // namespace StatisticsSampling

}  // namespace vorlantic
