#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>

#include "model/bench/generated_show.h"
#include "model/file/show_file_codec.h"
#include "model/file/show_open_report.h"

namespace vorlantic {
namespace {

// What `vorlantic show open` does with a file's bytes: read as stored, repaired, reported
// and saved again; its time should grow with the show's size, not faster.
void OpenAndSaveGeneratedShow(benchmark::State& state) {
  const std::filesystem::path folder = "/Shows";
  const std::string bytes =
      ShowFileCodec::encode(benchshow::generatedShow(static_cast<int>(state.range(0))), folder);
  for (auto _ : state) {
    const Show stored = ShowFileCodec::decodeStored(bytes);
    const ShowOpenRepair::Result opened = ShowFileCodec::repairingStored(stored, folder);
    benchmark::DoNotOptimize(ShowOpenReport::make(opened.changes, opened.show));
    benchmark::DoNotOptimize(ShowFileCodec::encode(opened.show, folder));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["inputs"] = static_cast<double>(state.range(0));
}
BENCHMARK(OpenAndSaveGeneratedShow)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlantic
