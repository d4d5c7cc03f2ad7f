// How long a show of many media inputs takes to start and to stop, built in this process
// as `vorlantic run` builds it: from the run's call until the main queue is free again with
// the engine up ("open"), until every input reports running ("running"), and from the stop's
// request until the run returns ("stop").
//
// VORLANTIC_MANY_INPUTS sets the number of inputs (200 by default), and
// VORLANTIC_MANY_INPUTS_SECONDS the seconds on air once all run (5 by default). A run whose
// resident memory passes VORLANTIC_MANY_INPUTS_LIMIT_GB (8 by default) is cut short and
// says so. The media is
// 320×180 so that the decoders' own cost stays small beside the start and stop. For a
// profile, run it under `perf record` and read the windows that the "start began", "all
// running", "stop began" and "stop ended" lines of standard error name (CLOCK_MONOTONIC
// seconds, as perf stamps its samples).

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/engine/show_editor_runtime.h"
#include "platform/uuid.h"
#include "sources/framework/operator_source_coordinator.h"
#include "sources/framework/operator_source_runtime.h"
#include "tools/bench/pipeline_bench_support.h"

namespace vorlantic {
namespace many_inputs_bench {
namespace {

namespace pb = pipelinebench;
using Clock = std::chrono::steady_clock;

double monotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The show of `inputs` media inputs, each looping one of the two clips, without delay.
std::unique_ptr<pb::StagedShow> stage(int inputs, std::vector<Uuid>& ids) {
  pb::StageOptions options;
  options.mediaSeconds = 10;
  auto staged = pb::stage({"acceptance-720p30.vorlantic", 320, 180, 30}, options);
  if (!staged) return nullptr;
  nlohmann::json file = nlohmann::json::parse(std::ifstream(staged->show));
  nlohmann::json& show = file["show"];
  const nlohmann::json pattern = show["inputs"][0];
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < inputs; ++i) {
    nlohmann::json input = pattern;
    const Uuid id = Uuid::random();
    ids.push_back(id);
    input["id"] = id.string();
    input["name"] = "Clip " + std::to_string(i + 1);
    nlohmann::json& item = input["source"]["settings"]["items"][0];
    item["id"] = Uuid::random().string();
    item["filePath"] = i % 2 == 0 ? "media/flash-beep.mp4" : "media/testsrc-tone.mp4";
    list.push_back(input);
  }
  show["inputs"] = list;
  show["switcher"]["programInputID"] = list[0]["id"];
  show["autoDirector"]["steps"] = nlohmann::json::array();
  std::ofstream(staged->show, std::ios::binary | std::ios::trunc) << file.dump(2);
  return staged;
}

void BM_ManyMediaInputsStartAndStop(benchmark::State& state) {
  const int inputs = static_cast<int>(pb::secondsSetting("VORLANTIC_MANY_INPUTS", 200));
  const double onAirSeconds = pb::secondsSetting("VORLANTIC_MANY_INPUTS_SECONDS", 5);
  const double limitBytes = pb::secondsSetting("VORLANTIC_MANY_INPUTS_LIMIT_GB", 8) * 1e9;
  std::vector<Uuid> ids;
  const auto show = stage(inputs, ids);
  if (!show) {
    state.SkipWithError("FFmpeg could not make the media");
    return;
  }
  for (auto _ : state) {
    const Clock::time_point began = Clock::now();
    std::fprintf(stderr, "start began at %.3f\n", monotonicSeconds());
    std::optional<Clock::time_point> open, running, stopAsked;
    bool cutShort = false;
    std::int64_t peakResident = 0;
    const int status = pb::runShow(*show, {}, [&](ShowEditorRuntime& engine, double) {
      const auto now = Clock::now();
      peakResident = std::max(peakResident, residentBytes());
      if (static_cast<double>(peakResident) > limitBytes) {
        cutShort = true;
        return false;
      }
      if (!open) open = now;
      if (!running) {
        int count = 0;
        for (const Uuid& id : ids) {
          const auto runtime = engine.sourceCoordinator->runtime(id);
          if (runtime && runtime->state().is<OperatorSourceLifecycleState::Running>()) ++count;
        }
        if (count < inputs) return true;
        running = now;
        std::fprintf(stderr, "all running at %.3f\n", monotonicSeconds());
      }
      if (secondsBetween(*running, now) < onAirSeconds) return true;
      stopAsked = Clock::now();
      std::fprintf(stderr, "stop began at %.3f\n", monotonicSeconds());
      return false;
    });
    const Clock::time_point ended = Clock::now();
    std::fprintf(stderr, "stop ended at %.3f\n", monotonicSeconds());
    state.counters["peak_resident_MB"] = static_cast<double>(peakResident) / 1e6;
    if (cutShort) {
      state.SkipWithError("resident memory passed the limit");
      return;
    }
    if (status != 0 || !running || !stopAsked) {
      state.SkipWithError("the show did not run with every input");
      return;
    }
    state.counters["open_s"] = secondsBetween(began, *open);
    state.counters["running_s"] = secondsBetween(began, *running);
    state.counters["stop_s"] = secondsBetween(*stopAsked, ended);
  }
  state.SetLabel(std::to_string(inputs) + " media inputs at 320x180, " +
                 std::to_string(pb::processorCount()) + " processors, load " +
                 std::to_string(pb::loadAverage()));
}
BENCHMARK(BM_ManyMediaInputsStartAndStop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace many_inputs_bench
}  // namespace vorlantic
