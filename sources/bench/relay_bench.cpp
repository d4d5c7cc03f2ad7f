// The relay's message handling against its targets: reading a phone's full camera message,
// and decoding and checking a rented address's answer, each cost at most 1.5 times parsing
// the same JSON alone.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "model/cameras/cam_values.h"
#include "sources/relay/stream_relay_client.h"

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

// A rented address as the service answers it.
const std::string& createdAnswer() {
  static const std::string text = [] {
    const std::string h32(32, 'a');
    return nlohmann::json{
        {"stream",
         {{"id", h32},
          {"region", "hel1"},
          {"host", "hel1.relay.quolbaxen.fi"},
          {"publish", {{"user", "publish"}, {"password", h32}, {"passphrase", h32}}},
          {"read", {{"user", "read"}, {"password", h32}, {"passphrase", h32}}},
          {"control_secret", std::string(64, 'b')},
          {"srt_port", 9000},
          {"rtmp_port", 1935}}}}
        .dump();
  }();
  return text;
}

void BM_ParseCreatedAnswer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(createdAnswer()));
}
BENCHMARK(BM_ParseCreatedAnswer);

// Target: at most 1.5 times BM_ParseCreatedAnswer. The transport hands back the answer at
// once, so what is measured is writing the request, decoding and checking.
void BM_CreatedAnswerDecodedAndChecked(benchmark::State& state) {
  const StreamRelayClient client(
      [](const StreamRelayHTTPRequest&) {
        return StreamRelayHTTPResponse{201, createdAnswer()};
      },
      "https://relay.quolbaxen.fi");
  for (auto _ : state)
    benchmark::DoNotOptimize(client.createStream(NetworkRelayRegion::helsinki, "key"));
}
BENCHMARK(BM_CreatedAnswerDecodedAndChecked);

}  // namespace
}  // namespace vorlantic
