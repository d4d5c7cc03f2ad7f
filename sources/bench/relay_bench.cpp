// The relay's message handling against its targets: reading a phone's full camera message
// costs at most 1.5 times parsing its JSON alone.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "model/cameras/cam_values.h"

namespace vorlantic {
namespace {

// What a phone sends about its camera, every field reported.
const std::string& fullCameraMessage() {
  static const std::string text =
      R"({"camera":{"allowsControl":true,"front":false,"lenses":[0.5,1,2,5],"lens":1,)"
      R"("zoom":2.35,"zoomTarget":3,"zoomMinimum":0.5,"zoomMaximum":15,"autofocus":false,)"
      R"("focusLocked":true,"focus":0.42,"focusesByHand":true,"exposureManual":true,)"
      R"("exposureLocked":false,"compensation":-0.7,"iso":640,"shutterSeconds":0.01,)"
      R"("isoMinimum":32,"isoMaximum":6400,"manualISO":640,"manualShutter":100,)"
      R"("takesManualExposure":true,"whiteBalanceManual":true,"whiteBalanceLocked":false,)"
      R"("kelvin":4300,"tint":-3,"currentKelvin":4310,"currentTint":-2.5,)"
      R"("battery":{"percent":64,"charging":false}}})";
  return text;
}

void BM_ParseCameraMessage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(fullCameraMessage()));
}
BENCHMARK(BM_ParseCameraMessage);

// Target: at most 1.5 times BM_ParseCameraMessage.
void BM_CameraStateFromMessage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CamControlMessage::state(fullCameraMessage()));
}
BENCHMARK(BM_CameraStateFromMessage);

}  // namespace
}  // namespace vorlantic
