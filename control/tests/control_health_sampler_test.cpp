#include "control/surfaces/control_health_sampler.h"

#include <gtest/gtest.h>

#include "outputs/streaming/stream_output_controller.h"

namespace vorlantic {
namespace control_health_sampler_test {
namespace {

using namespace std::chrono_literals;
using Pair = ControlHealthSampler::Pair;

Pair streaming(std::int64_t elapsed) {
  return Pair{CompanionState::StreamHealth{elapsed, 0, 0, 0, {}}, {}};
}

TEST(ControlHealthSampler, KeepsASampleUnderASecondOldWhileTheSameOutputsRun) {
  ControlHealthSampler sampler;
  const Date start{std::chrono::seconds(1'000'000)};
  struct Step {
    std::chrono::milliseconds at;
    Pair fresh;
    Pair expected;
  };
  for (const Step& step : {
           Step{0ms, streaming(5), streaming(5)}, Step{999ms, streaming(6), streaming(5)},  // kept
           Step{1000ms, streaming(6), streaming(6)},  // a second passed
           Step{1100ms, Pair{}, Pair{}},              // stopped: at once
           Step{1200ms, streaming(0), streaming(0)},  // started again: at once
           Step{500ms, streaming(9), streaming(9)},   // the clock went back
       }) {
    EXPECT_EQ(sampler.sample(start + step.at, [&] { return step.fresh; }), step.expected)
        << step.at.count();
  }
}

TEST(ControlHealthSampler, StreamHealthTakesWholeSecondsAndTheRates) {
  StreamOutputStatistics statistics;
  statistics.videoBitrateKilobits = 4500;
  statistics.configuredVideoBitrateKilobits = 6000;
  StreamRuntimeSummary runtime{61.9, 5800};
  const auto health = ControlLiveFacts::streamHealth(statistics, runtime);
  EXPECT_EQ(health, (CompanionState::StreamHealth{61, 4500, 6000, 5800, {}}));
}

}  // namespace
}  // namespace control_health_sampler_test
}  // namespace vorlantic
