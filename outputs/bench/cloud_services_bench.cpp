// The cloud services' answers beside plain JSON parsing of the same bytes in the same run:
// decoding and checking a 16 KB session answer (target: at most 1.5 times the parse), a
// read of six outputs (at most 2 times), and one watch poll's main-queue time with the
// transfer off it (at most 1% of a 20 ms frame, 200 us).

#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "outputs/streaming/plenavo_output_client.h"
#include "outputs/streaming/tessarine_client.h"
#include "outputs/streaming/tessarine_model.h"
#include "platform/main_queue.h"

namespace vorlantic {
namespace {

using nlohmann::json;

json sessionAnswer() {
  return {{"id", "sw-7f3a"},
          {"state", "ready"},
          {"region", "hel1"},
          {"location", "hel1-dc2"},
          {"host", "sw-7f3a.tessarine.quolbaxen.fi"},
          {"format", "1920x1080@50"},
          {"page", "https://sw-7f3a.tessarine.quolbaxen.fi/"},
          {"ingest",
           {{"srt",
             {{"url", "srt://sw-7f3a.tessarine.quolbaxen.fi:8890"},
              {"streamid", "publish:live/9f2c41d0b7"}}},
            {"rtmp",
             {{"url", "rtmp://sw-7f3a.tessarine.quolbaxen.fi:1935/live"}, {"key", "9f2c41d0b7"}}}}},
          {"login", {{"user", "operator"}, {"password", "b7c1e0f2a9d4"}}},
          {"ends_at", "2026-12-18T03:00:00.250+02:00"},
          {"api_token", "tok-1c8d0e5f6a7b8c9d"}};
}

// A session answer filled to 16 KB with fields the client does not read.
std::string sixteenKilobyteSession() {
  json answer = sessionAnswer();
  json notes = json::array();
  while (answer.dump().size() < 16'000) {
    notes.push_back("a note the service adds for its own page, " + std::to_string(notes.size()));
    answer["notes"] = notes;
  }
  return answer.dump();
}

std::string sixOutputs() {
  json outputs = json::array();
  for (int i = 1; i <= 6; ++i)
    outputs.push_back({{"output", "out" + std::to_string(i)},
                       {"url", "rtmps://live-api-s.example.com:443/rtmp/"},
                       {"key", "FB-1234567890-0-Abcdefghijklmnop"},
                       {"state", i % 2 ? "active" : "inactive"},
                       {"protocol", "rtmp"},
                       {"layout", "rotate"},
                       {"srt",
                        {{"url", "srt://ingest.example.com:9000"},
                         {"passphrase", "0123456789abcdef"},
                         {"stream_id", "publish/stream-" + std::to_string(i)},
                         {"latency_ms", 1200}}}});
  return json{{"input", "up"}, {"outputs", outputs}}.dump();
}

void ParseSessionAnswer(benchmark::State& state) {
  const std::string body = sixteenKilobyteSession();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(ParseSessionAnswer);

void DecodeAndCheckSessionAnswer(benchmark::State& state) {
  const std::string body = sixteenKilobyteSession();
  if (!TessarineClient::session(body, ".tessarine.quolbaxen.fi"))
    state.SkipWithError("the answer did not pass its checks");
  for (auto _ : state)
    benchmark::DoNotOptimize(TessarineClient::session(body, ".tessarine.quolbaxen.fi"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(DecodeAndCheckSessionAnswer);

void ParseSixOutputs(benchmark::State& state) {
  const std::string body = sixOutputs();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(body));
}
BENCHMARK(ParseSixOutputs);

void ReadSixOutputs(benchmark::State& state) {
  const std::string body = sixOutputs();
  if (!PlenavoOutputClient::parse(body)) state.SkipWithError("the read did not parse");
  for (auto _ : state) benchmark::DoNotOptimize(PlenavoOutputClient::parse(body));
}
BENCHMARK(ReadSixOutputs);

// Holds the requests until the benchmark runs them, off the main queue's clock.
class HeldQueue final : public TaskQueue {
 public:
  void async(Task task) override { held_.push_back(std::move(task)); }
  bool isCurrent() const override { return false; }
  void runHeld() {
    auto tasks = std::move(held_);
    held_.clear();
    for (auto& task : tasks) task();
  }

 private:
  TimerHandle schedule(std::chrono::nanoseconds, std::chrono::nanoseconds, Task) override {
    return {};
  }
  std::vector<Task> held_;
};

class StoredKey final : public TessarineKeyKeeping {
 public:
  std::optional<std::string> key() override { return "TS-KEY-0000000001"; }
  void setKey(const std::optional<std::string>&) override {}
};

void WatchPollOnTheMainQueue(benchmark::State& state) {
  HeldQueue requests;
  const std::string body = sessionAnswer().dump();
  TessarineModel::Dependencies dependencies;
  dependencies.client = TessarineClient{[body](const StreamRelayHTTPRequest&) {
                                          return StreamRelayHTTPResponse{200, body};
                                        },
                                        ".tessarine.quolbaxen.fi"};
  dependencies.keyStore = std::make_shared<StoredKey>();
  dependencies.pass = [] { return std::string("pass"); };
  dependencies.requests = &requests;
  TessarineModel model(dependencies);
  for (auto _ : state) {
    // The main queue's share: asking, then applying the answer; the transfer (here an
    // answer at hand) runs on the request queue, off the clock.
    const auto begun = std::chrono::steady_clock::now();
    model.refresh();
    const auto asked = std::chrono::steady_clock::now();
    requests.runHeld();
    const auto carried = std::chrono::steady_clock::now();
    MainQueue::shared().runUntilIdle();
    const auto applied = std::chrono::steady_clock::now();
    state.SetIterationTime(
        std::chrono::duration<double>((asked - begun) + (applied - carried)).count());
  }
}
BENCHMARK(WatchPollOnTheMainQueue)->UseManualTime();

}  // namespace
}  // namespace vorlantic
