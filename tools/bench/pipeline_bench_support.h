#pragma once

// The acceptance show's live engine built in this process as `vorlantic run` builds it,
// for the whole-pipeline benchmarks: the show and its media staged in a folder of their
// own, FFmpeg receivers on free loopback ports, the run driven from the main queue, and
// what each stage of the pipeline costs read from the queues' processor-time accounts.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tests/test_support.h"

namespace vorlantic {
class ShowEditorRuntime;
}

namespace vorlantic::pipelinebench {

// Seconds from the environment variable, or the fallback.
double secondsSetting(const char* name, double fallback);
// The processors this process may run on.
int processorCount();
double loadAverage();

struct ShowShape {
  const char* fixture;  // in tools/tests/fixtures
  int width;
  int height;
  int rate;
};
inline constexpr ShowShape hd1080p50{"acceptance.vorlantic", 1920, 1080, 50};
inline constexpr ShowShape hd720p30{"acceptance-720p30.vorlantic", 1280, 720, 30};

struct StageOptions {
  int mediaSeconds = 40;
  bool holdFlash = false;  // no director: the flash clip stays on Program
  std::optional<int> srtPort;
  std::optional<int> rtmpPort;  // none: the RTMP destination is left out
  int srtLatencyMilliseconds = 200;
};

struct StagedShow {
  testsupport::TemporaryFolder folder;
  std::filesystem::path show;
  std::filesystem::path media;
  ShowShape shape{};
  StageOptions options;
};

// The show file and its media (made by the fixture's script); null when FFmpeg failed.
std::unique_ptr<StagedShow> stage(const ShowShape& shape, const StageOptions& options);

// Utime plus stime, in seconds, of a /proc …/stat line; none for one that is cut short.
std::optional<double> statProcessorSeconds(const std::string& stat);

// A child process in a group of its own, its processor time read when it ends.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& arguments, const std::filesystem::path& log);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // User and system seconds of the child and what it waited for; none when it did not
  // end within the limit.
  std::optional<double> waitForCpuSeconds(std::chrono::milliseconds limit);
  void kill();

 private:
  pid_t pid_ = -1;
};

// FFmpeg CLI receivers of the show's destinations, reading to nowhere, ended by timeout.
struct Receivers {
  std::unique_ptr<ChildProcess> srt;
  std::unique_ptr<ChildProcess> rtmp;
};
Receivers startReceivers(const StagedShow& show, int timeoutSeconds);

// Frames the Program path lost, from every counter that sees them.
struct ProgramLoss {
  std::uint64_t rendered = 0;        // Program tap deliveries
  std::uint64_t cadenceSkipped = 0;  // ticks the renderer missed
  std::uint64_t tapUnavailable = 0;  // no pool buffer for a frame
  std::uint64_t tapFailedCopy = 0;
  std::uint64_t streamDropped = 0;     // the stream worker's dropped and shed frames
  std::uint64_t recordingDropped = 0;  // the recorder's dropped and evicted frames

  ProgramLoss since(const ProgramLoss& earlier) const;
  std::uint64_t lost() const {
    return cadenceSkipped + tapUnavailable + tapFailedCopy + streamDropped + recordingDropped;
  }
};
ProgramLoss programLoss(ShowEditorRuntime& engine);

// What the process has spent so far, by queue label, and in all.
struct CpuReading {
  double processSeconds = 0;     // RUSAGE_SELF, every thread
  double mainThreadSeconds = 0;  // the main queue's thread (the caller's)
  std::map<std::string, std::uint64_t> queueNanoseconds;
  // Every live thread's name and seconds, by thread id, from /proc: a codec's own threads
  // carry the name of the queue thread that made them.
  std::map<int, std::pair<std::string, double>> threads;
  std::chrono::steady_clock::time_point at;
};
// Busy and total jiffies of the processors this process may run on, from /proc/stat:
// how busy the machine kept them, this process and everyone else.
struct ProcessorTimes {
  double busy = 0;
  double total = 0;
};
ProcessorTimes processorTimes();
// Per cent of the allowed processors' time that was busy between two readings.
double busyShare(const ProcessorTimes& from, const ProcessorTimes& to);

// Seconds by thread name between two readings, of the threads alive at both.
std::map<std::string, double> threadSecondsByName(const CpuReading& from, const CpuReading& to);
CpuReading readCpu();  // on the main thread

// Seconds by stage between two readings; `unaccounted` is what no queue of ours
// counted (the codecs' own threads, loops started off our queues).
struct CpuShares {
  double decode = 0;     // the media and image sessions' queues
  double composite = 0;  // the Program cadence (the render worker and its loops)
  double encode = 0;     // the stream and recording queues
  double audio = 0;      // the live audio worker and lanes
  double main = 0;
  double otherQueues = 0;
  double unaccounted = 0;
  double process = 0;
  double wall = 0;
};
CpuShares cpuShares(const CpuReading& from, const CpuReading& to);

struct RunOptions {
  bool record = false;
  bool stream = false;
};

// Runs the staged show through HeadlessShowHost on the main thread. Once the outputs
// asked for are on air, `tick` is called on the main queue every 50 ms with the seconds
// since; it returns false to end the run. Returns the host's exit status; what the host
// says goes to run.log beside the show.
int runShow(const StagedShow& show, const RunOptions& options,
            const std::function<bool(ShowEditorRuntime&, double)>& tick);

double median(std::vector<double> values);
double percentile(std::vector<double> values, double fraction);

}  // namespace vorlantic::pipelinebench
