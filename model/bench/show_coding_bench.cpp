#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "model/coding/coding.h"
#include "model/show.h"
#include "model/sources/web_input_settings.h"
#include "model/sources/window_capture_settings.h"

namespace vorlantic {
namespace {

// A show of 500 inputs of mixed kinds, as a stored file would hold it.
std::string generatedShowText() {
  Show show = Show::new_(Uuid::random());
  for (int i = 0; i < 500; ++i) {
    ShowInput input;
    input.id = Uuid::random();
    input.name = "Input " + std::to_string(i + 1);
    switch (i % 3) {
      case 0:
        input.source = WindowCaptureSettings{"org.example.app", "App", "", false, true};
        break;
      case 1: {
        WebInputSettings web;
        web.urlString = "https://example.com/page/" + std::to_string(i);
        input.source = web;
        break;
      }
      default:
        input.source = WindowCaptureSettings{"org.example.other", "Other", "Main", true, false};
        input.synchronizationDelay.milliseconds = 40;
        break;
    }
    show.inputs.push_back(input);
  }
  return encodeJson(show);
}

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
