#include "tools/bench/pipeline_bench_support.h"

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/engine/show_editor_runtime.h"
#include "app/host/headless_show_host.h"
#include "outputs/recording/recording_output_controller.h"
#include "outputs/streaming/stream_output_controller.h"
#include "outputs/tests/peers.h"
#include "platform/main_queue.h"
#include "platform/queue_cpu_time.h"
#include "platform/testing/test_paths.h"
#include "video/program/program_output_tap.h"
#include "video/switcher_controller.h"

extern char** environ;

namespace vorlantic::pipelinebench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

double secondsSetting(const char* name, double fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  const double value = std::atof(text);
  return value > 0 ? value : fallback;
}

int processorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

double loadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0;
}

namespace {

// One set of XDG folders for the whole process, made before the engine first reads them.
const fs::path& processHome() {
  static const fs::path home = [] {
    static testsupport::TemporaryFolder folder;
    const fs::path root = folder.path();
    for (const char* sub : {"state", "data", "config", "home"}) fs::create_directories(root / sub);
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("NDI_CONFIG_DIR", root.c_str(), 1);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    return root;
  }();
  return home;
}

std::string shellQuoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

std::unique_ptr<StagedShow> stage(const ShowShape& shape, const StageOptions& options) {
  processHome();
  auto staged = std::make_unique<StagedShow>();
  staged->shape = shape;
  staged->options = options;
  const fs::path root = staged->folder.path();
  staged->media = root / "media";
  const fs::path fixtures = testsupport::testFixtures("tools");
  const std::string script = (fixtures / "make-acceptance-media.sh").string();
  const std::string command = "timeout 300 sh " + shellQuoted(script) + " " +
                              shellQuoted(staged->media) + " " + std::to_string(shape.width) + " " +
                              std::to_string(shape.height) + " " + std::to_string(shape.rate) +
                              " " + std::to_string(options.mediaSeconds) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return nullptr;
  nlohmann::json file =
      nlohmann::json::parse(testsupport::readText((fixtures / shape.fixture).string()));
  if (options.holdFlash) file["show"]["autoDirector"]["steps"] = nlohmann::json::array();
  nlohmann::json destinations = nlohmann::json::array();
  for (auto destination : file["show"]["outputs"]["stream"]["destinations"]) {
    if (destination["transport"] == "srt") {
      if (!options.srtPort) continue;
      destination["serverURL"] = "srt://127.0.0.1:" + std::to_string(*options.srtPort);
      destination["srtLatencyMilliseconds"] = options.srtLatencyMilliseconds;
    } else {
      if (!options.rtmpPort) continue;
      destination["serverURL"] = "rtmp://127.0.0.1:" + std::to_string(*options.rtmpPort) + "/live";
    }
    destinations.push_back(destination);
  }
  file["show"]["outputs"]["stream"]["destinations"] = destinations;
  staged->show = root / "bench.vorlantic";
  std::ofstream(staged->show, std::ios::binary) << file.dump(2);
  return staged;
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const fs::path& log)
    : pid_(testsupport::spawnInOwnGroup(arguments, log, environ)) {}

ChildProcess::~ChildProcess() { kill(); }

std::optional<double> ChildProcess::waitForCpuSeconds(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid_, &status, WNOHANG, &usage) == pid_) {
      pid_ = -1;
      return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

void ChildProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

Receivers startReceivers(const StagedShow& show, int timeoutSeconds) {
  Receivers receivers;
  const fs::path root = show.folder.path();
  const std::string limit = std::to_string(timeoutSeconds);
  if (show.options.srtPort)
    receivers.srt = std::make_unique<ChildProcess>(
        std::vector<std::string>{
            "timeout", limit, "ffmpeg", "-nostdin", "-v", "error", "-i",
            "srt://127.0.0.1:" + std::to_string(*show.options.srtPort) + "?mode=listener", "-c",
            "copy", "-f", "null", "-"},
        root / "srt-receiver.log");
  if (show.options.rtmpPort) {
    receivers.rtmp = std::make_unique<ChildProcess>(
        std::vector<std::string>{
            "timeout", limit, "ffmpeg", "-nostdin", "-v", "error", "-listen", "1", "-i",
            "rtmp://127.0.0.1:" + std::to_string(*show.options.rtmpPort) + "/live/acceptance-key",
            "-c", "copy", "-f", "null", "-"},
        root / "rtmp-receiver.log");
    testsupport::waitForTCPListener(*show.options.rtmpPort);
  }
  return receivers;
}

ProgramLoss ProgramLoss::since(const ProgramLoss& earlier) const {
  return {rendered - earlier.rendered,
          cadenceSkipped - earlier.cadenceSkipped,
          tapUnavailable - earlier.tapUnavailable,
          tapFailedCopy - earlier.tapFailedCopy,
          streamDropped - earlier.streamDropped,
          recordingDropped - earlier.recordingDropped};
}

ProgramLoss programLoss(ShowEditorRuntime& engine) {
  ProgramLoss loss;
  const ProgramOutputTapStatistics tap = engine.switcher->programOutputTap()->counters();
  loss.rendered = tap.deliveredFrameCount;
  loss.tapUnavailable = tap.unavailableBufferCount;
  loss.tapFailedCopy = tap.failedCopyCount;
  loss.cadenceSkipped = engine.switcher->droppedFrameCount().get();
  const StreamOutputStatistics stream = engine.streamOutput->statistics();
  loss.streamDropped = stream.droppedFrameCount + stream.shedEncoderFrameCount;
  const ProgramRecorderStatistics recording = engine.recordingOutput->statistics();
  loss.recordingDropped = recording.droppedFrameCount + recording.evictedFrameCount;
  return loss;
}

namespace {

std::map<int, std::pair<std::string, double>> threadTimes() {
  std::map<int, std::pair<std::string, double>> threads;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/task", error)) {
    const std::string text = testsupport::readText((entry.path() / "stat").string());
    const auto open = text.find('(');
    const auto seconds = statProcessorSeconds(text);
    if (open == std::string::npos || !seconds) continue;
    threads[std::atoi(entry.path().filename().c_str())] = {
        text.substr(open + 1, text.rfind(')') - open - 1), *seconds};
  }
  return threads;
}

}  // namespace

std::optional<double> statProcessorSeconds(const std::string& stat) {
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 > stat.size()) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::atof(field.c_str());
    if (index == 15) {
      stime = std::atof(field.c_str());
      break;
    }
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

ProcessorTimes processorTimes() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  ProcessorTimes times;
  std::istringstream lines(testsupport::readText("/proc/stat"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream fields(line.substr(3));
    int cpu = -1;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    fields >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    if (cpu < 0 || !CPU_ISSET(cpu, &set)) continue;
    const double all = user + nice + system + idle + iowait + irq + softirq + steal;
    times.total += all;
    times.busy += all - idle - iowait;
  }
  return times;
}

double busyShare(const ProcessorTimes& from, const ProcessorTimes& to) {
  const double total = to.total - from.total;
  return total > 0 ? 100 * (to.busy - from.busy) / total : 0;
}

std::map<std::string, double> threadSecondsByName(const CpuReading& from, const CpuReading& to) {
  std::map<std::string, double> names;
  for (const auto& [id, thread] : to.threads) {
    const auto before = from.threads.find(id);
    names[thread.first] +=
        thread.second - (before == from.threads.end() ? 0.0 : before->second.second);
  }
  return names;
}

CpuReading readCpu() {
  CpuReading reading;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  reading.processSeconds =
      static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  reading.mainThreadSeconds = static_cast<double>(queue_cpu_time::threadNanoseconds()) / 1e9;
  reading.queueNanoseconds = queue_cpu_time::nanosecondsByLabel();
  reading.threads = threadTimes();
  reading.at = std::chrono::steady_clock::now();
  return reading;
}

CpuShares cpuShares(const CpuReading& from, const CpuReading& to) {
  CpuShares shares;
  shares.process = to.processSeconds - from.processSeconds;
  shares.main = to.mainThreadSeconds - from.mainThreadSeconds;
  shares.wall = std::chrono::duration<double>(to.at - from.at).count();
  double queues = 0;
  const auto has = [](const std::string& label, const char* part) {
    return label.find(part) != std::string::npos;
  };
  for (const auto& [label, nanoseconds] : to.queueNanoseconds) {
    const auto before = from.queueNanoseconds.find(label);
    const double seconds =
        static_cast<double>(nanoseconds -
                            (before == from.queueNanoseconds.end() ? 0 : before->second)) /
        1e9;
    queues += seconds;
    if (has(label, ".operator.media.") || has(label, ".operator.image."))
      shares.decode += seconds;
    else if (has(label, "program-cadence"))
      shares.composite += seconds;
    else if (has(label, "stream") || has(label, "movie-writer") || has(label, "recorder") ||
             has(label, "recording") || has(label, "encoder"))
      shares.encode += seconds;
    else if (has(label, "audio"))
      shares.audio += seconds;
    else
      shares.otherQueues += seconds;
  }
  shares.unaccounted = shares.process - shares.main - queues;
  return shares;
}

int runShow(const StagedShow& show, const RunOptions& options,
            const std::function<bool(ShowEditorRuntime&, double)>& tick) {
  queue_cpu_time::setEnabled(true);
  HeadlessShowHost::Environment environment;
  auto log = std::make_shared<std::ofstream>(show.folder.path() / "run.log", std::ios::app);
  environment.say = [log](const std::string& line) { *log << line << '\n' << std::flush; };
  environment.handlesSignals = false;
  HeadlessShowHost host(std::move(environment));
  HeadlessShowHost::Options run;
  run.show = show.show;
  run.record = options.record;
  run.stream = options.stream;
  std::optional<std::chrono::steady_clock::time_point> onAir;
  bool ended = false;
  RepeatingTimer timer = MainQueue::shared().every(50ms, 1ms, [&] {
    const auto& engine = host.engine();
    if (ended || !engine) return;
    if (!onAir) {
      if (options.record && !engine->recordingOutput->isRunning()) return;
      if (options.stream && !engine->streamOutput->isRunning()) return;
      onAir = std::chrono::steady_clock::now();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - *onAir).count();
    if (!tick(*engine, seconds)) {
      ended = true;
      host.requestStop();
    }
  });
  const int status = host.run(run);
  timer.cancel();
  MainQueue::shared().runUntilIdle();
  return status;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const double at = fraction * static_cast<double>(values.size() - 1);
  const auto low = static_cast<std::size_t>(std::floor(at));
  const auto high = std::min(values.size() - 1, low + 1);
  return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

}  // namespace vorlantic::pipelinebench
