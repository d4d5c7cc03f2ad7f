// Data sources: a CSV of 10,000 records of 10 fields, and the JSON array of 10,000 rows of
// the same values with its flatten, each beside nlohmann's parse of those JSON bytes in the same
// run (the parsers should cost at most 3 times the bare parse; CSV at most 10% of a 1 s poll);
// applying a 10,000-row read equal to the last one on the main thread (at most 25% of a 20 ms
// frame); and resolving 20 bindings with number and date formats (at most 2% of a 20 ms
// frame).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "model/overlay/overlay_parameter_resolver.h"
#include "platform/main_queue.h"
#include "sources/data/csv_data_parser.h"
#include "sources/data/data_source_runtime.h"
#include "sources/data/json_data_parser.h"

namespace vorlantic {
namespace {

constexpr int rowCount = 10'000;
constexpr int fieldCount = 10;
// The header's fields count against a feed's 100,000 values too: the largest CSV a feed may
// hold is its header and 9,999 rows.
constexpr int csvRowCount = rowCount - 1;

std::string cell(int row, int field) {
  return field % 2 == 0 ? "Player " + std::to_string(row * fieldCount + field)
                        : std::to_string(row * 7 + field);
}

const std::string& csvText() {
  static const std::string text = [] {
    std::string made;
    for (int field = 0; field < fieldCount; ++field)
      made += (field ? ",f" : "f") + std::to_string(field);
    made += "\n";
    for (int row = 0; row < csvRowCount; ++row) {
      for (int field = 0; field < fieldCount; ++field)
        made += (field ? "," : "") + cell(row, field);
      made += "\n";
    }
    return made;
  }();
  return text;
}

const std::string& jsonText() {
  static const std::string text = [] {
    nlohmann::json rows = nlohmann::json::array();
    for (int row = 0; row < rowCount; ++row) {
      nlohmann::json object;
      for (int field = 0; field < fieldCount; ++field) {
        const std::string name = "f" + std::to_string(field);
        if (field % 2 == 0)
          object[name] = cell(row, field);
        else
          object[name] = row * 7 + field;
      }
      rows.push_back(std::move(object));
    }
    return rows.dump();
  }();
  return text;
}

void BM_CSVParse(benchmark::State& state) {
  const std::string& text = csvText();
  for (auto _ : state) benchmark::DoNotOptimize(CSVDataParser::parse(text, CSVDataFormat{}));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CSVParse)->Unit(benchmark::kMillisecond);

void BM_JSONParseAndFlatten(benchmark::State& state) {
  const std::string& text = jsonText();
  for (auto _ : state) benchmark::DoNotOptimize(JSONDataParser::parse(text, JSONDataFormat{}));
}
BENCHMARK(BM_JSONParseAndFlatten)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseAlone(benchmark::State& state) {
  const std::string& text = jsonText();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
}
BENCHMARK(BM_NlohmannParseAlone)->Unit(benchmark::kMillisecond);

void BM_ApplyEqualTable(benchmark::State& state) {
  const DataTable table = CSVDataParser::parse(csvText(), CSVDataFormat{});
  DataSourceRuntime::LoadCompletion pending;
  ShowDataSource source;
  source.id = Uuid::random();
  source.name = "Bench";
  source.origin = DataSourceOrigin::localFile("/bench.csv");
  source.format = DataSourceFormat{CSVDataFormat{}};
  source.refresh = DataSourceRefreshPolicy::manual();
  source.keyField = "f0";
  auto runtime = DataSourceRuntime::make(
      source, [&](const ShowDataSource&, std::stop_token, DataSourceRuntime::LoadCompletion done) {
        pending = std::move(done);
      });
  runtime->start();
  pending(table);
  MainQueue::shared().runUntilIdle();
  // Timed: what the main thread spends. The read's completion runs on a thread of its own,
  // as on the loader threads; its share is counted apart.
  double readThreadSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    runtime->refresh();
    DataTable copy = table;
    std::thread([&] {
      const auto began = std::chrono::steady_clock::now();
      pending(std::move(copy));
      readThreadSeconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }).join();
    state.ResumeTiming();
    MainQueue::shared().runUntilIdle();
  }
  state.counters["read_thread_ms"] =
      readThreadSeconds * 1000 / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}
// Each round copies the table untimed; a fixed count keeps the run short.
BENCHMARK(BM_ApplyEqualTable)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_ResolveTwentyBindings(benchmark::State& state) {
  const Uuid source = Uuid::random();
  DataRow row;
  std::map<std::string, OverlayParameterBinding> bindings;
  std::map<std::string, OverlayParameterValue> values;
  for (int i = 0; i < 20; ++i) {
    const std::string id = "p" + std::to_string(i);
    OverlayParameterBinding binding;
    binding.dataSourceID = source;
    binding.field = id;
    if (i % 2 == 0) {
      row.values[id] = DataValue::number(1234.5678 * i);
      binding.format = DataValueFormat{DataValueFormat::Number{2, true}};
    } else {
      row.values[id] = DataValue::text("2024-05-01T12:30:00Z");
      binding.format = DataValueFormat{DataValueFormat::Date{"", "HH:mm"}};
    }
    bindings[id] = binding;
    values[id] = OverlayParameterValue::text("standby");
  }
  const auto lookup = [&](const Uuid&, const OverlayParameterRowSelection&) {
    return std::optional<DataRow>(row);
  };
  for (auto _ : state)
    benchmark::DoNotOptimize(OverlayParameterResolver::applying(bindings, values, lookup));
}
BENCHMARK(BM_ResolveTwentyBindings)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlantic
