#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/bench/generated_show.h"
#include "model/coding/coding.h"
#include "model/show/show.h"

namespace vorlantic {
namespace {

using benchshow::generatedShowText;

void DecodeValidateEncodeShow(benchmark::State& state) {
  const std::string text = generatedShowText();
  for (auto _ : state) {
    const Show show = decodeJson<Show>(text);
    show.validate();
    benchmark::DoNotOptimize(encodeJson(show));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(DecodeValidateEncodeShow)->Unit(benchmark::kMillisecond);

void ParseAndDumpSameBytes(benchmark::State& state) {
  const std::string text = generatedShowText();
  for (auto _ : state) {
    const nlohmann::json value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value.dump(2));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseAndDumpSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlantic
