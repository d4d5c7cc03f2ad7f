// The resident memory of a show of media inputs that each delay their pictures and sound
// by 4000 ms, built in this process as `vorlantic run` builds it, beside what the delay
// lines' ledger says they hold. What the show holds beyond its delay lines is the cost of
// everything else; it should stay within half as much again.
//
// VORLANTIC_DELAY_MEMORY_SECONDS sets the seconds on air (60 by default), and
// VORLANTIC_DELAY_MEMORY_WIDTH and _HEIGHT the media's size (1280×720 by default). Twenty
// 720p inputs hold about 9 GB in their delay lines: run that case on a machine that has it.
// A run whose resident memory passes VORLANTIC_DELAY_MEMORY_LIMIT_GB (12 by default) is cut
// short and says so.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/uuid.h"
#include "sources/framework/source_delay_memory_ledger.h"
#include "tools/bench/pipeline_bench_support.h"

namespace vorlantic {
namespace delayed_inputs_memory_bench {
namespace {

namespace fs = std::filesystem;
namespace pb = pipelinebench;

constexpr std::int64_t delayMilliseconds = 4000;
constexpr double megabyte = 1e6;

int sizeSetting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

std::int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

std::int64_t ledgerBytes() {
  std::int64_t total = 0;
  for (const auto& [input, entry] : SourceDelayMemoryLedger::shared().snapshot())
    total += std::max<std::int64_t>(entry.bufferedBytes, 0);
  return total;
}

// The show of `inputs` media inputs, each looping one of the two clips with the delay.
std::unique_ptr<pb::StagedShow> stage(int inputs, int width, int height) {
  pb::StageOptions options;
  options.mediaSeconds = 10;
  auto staged = pb::stage({"acceptance-720p30.vorlantic", width, height, 30}, options);
  if (!staged) return nullptr;
  nlohmann::json file = nlohmann::json::parse(std::ifstream(staged->show));
  nlohmann::json& show = file["show"];
  const nlohmann::json pattern = show["inputs"][0];
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < inputs; ++i) {
    nlohmann::json input = pattern;
    input["id"] = Uuid::random().string();
    input["name"] = "Clip " + std::to_string(i + 1);
    nlohmann::json& item = input["source"]["settings"]["items"][0];
    item["id"] = Uuid::random().string();
    item["filePath"] = i % 2 == 0 ? "media/flash-beep.mp4" : "media/testsrc-tone.mp4";
    input["synchronizationDelay"]["milliseconds"] = delayMilliseconds;
    list.push_back(input);
  }
  show["inputs"] = list;
  show["switcher"]["programInputID"] = list[0]["id"];
  show["autoDirector"]["steps"] = nlohmann::json::array();
  std::ofstream(staged->show, std::ios::binary | std::ios::trunc) << file.dump(2);
  return staged;
}

void BM_DelayedMediaInputsMemory(benchmark::State& state) {
  const int inputs = static_cast<int>(state.range(0));
  const int width = sizeSetting("VORLANTIC_DELAY_MEMORY_WIDTH", 1280);
  const int height = sizeSetting("VORLANTIC_DELAY_MEMORY_HEIGHT", 720);
  const double seconds = pb::secondsSetting("VORLANTIC_DELAY_MEMORY_SECONDS", 60);
  const double limitBytes = pb::secondsSetting("VORLANTIC_DELAY_MEMORY_LIMIT_GB", 12) * 1e9;
  const auto show = stage(inputs, width, height);
  if (!show) {
    state.SkipWithError("FFmpeg could not make the media");
    return;
  }
  for (auto _ : state) {
    std::int64_t peakResident = 0, peakLedger = 0, resident = 0, ledger = 0;
    bool cutShort = false;
    const int status = pb::runShow(*show, {}, [&](ShowEditorRuntime&, double onAir) {
      resident = residentBytes();
      ledger = ledgerBytes();
      peakResident = std::max(peakResident, resident);
      peakLedger = std::max(peakLedger, ledger);
      if (static_cast<double>(resident) > limitBytes) cutShort = true;
      return !cutShort && onAir < seconds;
    });
    if (status != 0) state.SkipWithError("the show did not run");
    if (cutShort) state.SkipWithError("resident memory passed the limit");
    state.counters["resident_MB"] = static_cast<double>(resident) / megabyte;
    state.counters["ledger_MB"] = static_cast<double>(ledger) / megabyte;
    state.counters["resident_per_ledger"] =
        ledger > 0 ? static_cast<double>(resident) / static_cast<double>(ledger) : 0;
    state.counters["peak_resident_MB"] = static_cast<double>(peakResident) / megabyte;
    state.counters["peak_ledger_MB"] = static_cast<double>(peakLedger) / megabyte;
  }
  state.SetLabel(std::to_string(inputs) + " inputs " + std::to_string(width) + "x" +
                 std::to_string(height) + ", " + std::to_string(delayMilliseconds) +
                 " ms delay, after " + std::to_string(static_cast<int>(seconds)) + " s");
}
BENCHMARK(BM_DelayedMediaInputsMemory)
    ->Arg(8)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace delayed_inputs_memory_bench
}  // namespace vorlantic
