#pragma once

// One journal line when the show window is shown and then every interval (60 s): the
// process's memory, the machine's load and thermal state, what Program and every output
// dropped, how the Program timer did since the line before, and each SDI connector's
// past minute.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/journal/program_timer_reading.h"
#include "model/journal/system_information.h"
#include "platform/task_queue.h"

namespace vorlantic {

class ShowJournal;

// One SDI connector's counters over the past minute.
struct SDIOutputMinuteReading {
  std::string connector;
  std::uint64_t sent = 0;
  std::uint64_t repeated = 0;
  std::uint64_t dropped = 0;
  std::uint64_t late = 0;
  std::optional<std::uint64_t> lowestHeld;

  bool operator==(const SDIOutputMinuteReading&) const = default;

  // "SDI 1: 3000 sent, 0 repeated, 0 dropped, 0 late, at least 3 held".
  std::string text() const;
};

// The processor and graphics load, in whole percents, once the monitor has them.
struct SystemLoad {
  std::optional<std::int64_t> cpuPercent;
  std::optional<std::int64_t> gpuPercent;

  bool operator==(const SystemLoad&) const = default;
};

// Where the heartbeat reads the show's controllers. A reader left empty reads as no
// rows, zero counts, a reading of 0 ticks, no SDI readings, no delay memory and no load.
struct HeartbeatSources {
  struct RecorderCounts {
    std::uint64_t droppedFrameCount = 0;
    std::uint64_t evictedFrameCount = 0;
    std::uint64_t refusedAudioBlockCount = 0;
  };
  struct StreamCounts {
    std::uint64_t droppedFrameCount = 0;
    std::uint64_t droppedAudioBlockCount = 0;
    std::uint64_t droppedVideoEncodeCount = 0;
    std::uint64_t droppedAudioEncodeCount = 0;
  };
  struct ReplayCounts {
    std::uint64_t evictedFrameCount = 0;
    std::uint64_t refusedAudioBlockCount = 0;
  };

  // One per row of the input recording controller.
  std::function<std::vector<RecorderCounts>()> inputRecordingRows;
  std::function<StreamCounts()> streamStatistics;
  std::function<RecorderCounts()> recordingStatistics;
  std::function<ReplayCounts()> replayStatistics;
  std::function<SystemLoad()> load;
  std::function<std::uint64_t()> programDroppedFrameCount;
  // Takes the switcher's reading since the last take, which starts again from zero.
  std::function<ProgramTimerReading()> takeProgramTimerReading;
  // One per running SDI connector, each since the previous take.
  std::function<std::vector<SDIOutputMinuteReading>()> takeSDIMinuteReadings;
  // The bytes each delayed input holds.
  std::function<std::vector<std::int64_t>()> delayBufferedBytes;
};

// What the process and the machine report.
struct HeartbeatMachineReading {
  std::optional<std::uint64_t> footprintBytes;  // anonymous resident memory and swap
  std::optional<std::uint64_t> residentBytes;
  std::optional<ThermalState> thermalState;  // none without a readable thermal zone

  bool operator==(const HeartbeatMachineReading&) const = default;

  // /proc/self/status (RssAnon + VmSwap, VmRSS) and the thermal zones: critical when a
  // zone reaches its critical trip point, serious its hot or passive one, fair within
  // 10 °C of that, else nominal; the worst zone counts.
  static HeartbeatMachineReading read(const SystemInformation::Sources& sources);
};

// Everything one heartbeat line says.
struct HeartbeatReading {
  HeartbeatMachineReading machine;
  std::uint64_t delayMemoryBytes = 0;
  SystemLoad load;
  std::uint64_t programDropped = 0;
  std::uint64_t streamLoss = 0;
  std::uint64_t recordingLoss = 0;
  std::uint64_t inputRecordingLoss = 0;
  std::uint64_t replayLoss = 0;
  ProgramTimerReading timer;
  std::vector<SDIOutputMinuteReading> sdi;

  bool operator==(const HeartbeatReading&) const = default;
};

namespace ShowHeartbeatLine {
// " — Program timer: woke up to 3.2 ms late, longest tick 12.5 ms, 4 of 3000 ticks over a
// frame"; empty without ticks.
std::string timerDescription(const ProgramTimerReading& reading);
// The whole line.
std::string text(const HeartbeatReading& reading);
}  // namespace ShowHeartbeatLine

// One per open show, on the main queue. It ends with its owner: destroying it cancels
// its timer and waits for a sample in progress, and no line is written after.
class ShowHeartbeat {
 public:
  static constexpr std::chrono::seconds defaultInterval{60};

  ShowHeartbeat(HeartbeatSources sources, ShowJournal& journal, TaskQueue& queue,
                std::chrono::nanoseconds interval = defaultInterval,
                SystemInformation::Sources machine = SystemInformation::Sources::default_());
  ~ShowHeartbeat();
  ShowHeartbeat(const ShowHeartbeat&) = delete;
  ShowHeartbeat& operator=(const ShowHeartbeat&) = delete;

  // Writes a line at once and then every interval; a second start does nothing.
  void start();
  // Cancels the timer, waiting for a sample in progress unless called on the queue; no
  // line is written after. A later start begins again.
  void stop();
  bool isRunning() const { return timer_.has_value(); }
  // Gathers the readings and journals the line at info.
  void sample();
  // The readings, taking the Program timer's and the SDI connectors' as sample() does.
  HeartbeatReading read();

 private:
  HeartbeatSources sources_;
  ShowJournal& journal_;
  TaskQueue& queue_;
  const std::chrono::nanoseconds interval_;
  const SystemInformation::Sources machine_;
  std::optional<RepeatingTimer> timer_;  // last: cancelled before the rest goes
};

}  // namespace vorlantic
