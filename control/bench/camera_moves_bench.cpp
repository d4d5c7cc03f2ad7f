#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "control/cameras/camera_moves.h"

namespace vorlantic {
namespace {

// A clock the benchmark moves itself: each wake runs when its time comes.
class SteppedClock final : public CameraMoveClock {
 public:
  struct Wake final : CameraMoveWake {
    bool cancelled = false;
    void cancel() override { cancelled = true; }
  };
  double now() const override { return now_; }
  std::shared_ptr<CameraMoveWake> wake(double after, std::function<void()> action) override {
    auto wake = std::make_shared<Wake>();
    pending_.emplace(now_ + after, std::make_pair(wake, std::move(action)));
    return wake;
  }
  // Runs every wake in time order until none is left.
  void runOut() {
    while (!pending_.empty()) {
      auto node = pending_.extract(pending_.begin());
      now_ = node.key();
      if (!node.mapped().first->cancelled) node.mapped().second();
    }
  }

 private:
  double now_ = 0;
  std::multimap<double, std::pair<std::shared_ptr<Wake>, std::function<void()>>> pending_;
};

// A 10 s zoom glide through all its 200 steps; its ratio to sending the same commands
// straight to the delivery below is the figure to watch: at most 1.5.
void BM_TenSecondZoomGlideOnAVirtualClock(benchmark::State& state) {
  auto clock = std::make_shared<SteppedClock>();
  std::size_t sent = 0;
  auto moves = CameraMoves::make(clock, [&sent](const PTZCommand& command) {
    benchmark::DoNotOptimize(command);
    ++sent;
  });
  for (auto _ : state) {
    moves->glideZoom(0, 1, 10);
    clock->runOut();
  }
  state.counters["commands"] = static_cast<double>(sent) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TenSecondZoomGlideOnAVirtualClock);

void BM_SameZoomCommandsSentStraight(benchmark::State& state) {
  std::size_t sent = 0;
  const std::function<void(const PTZCommand&)> deliver = [&sent](const PTZCommand& command) {
    benchmark::DoNotOptimize(command);
    ++sent;
  };
  for (auto _ : state)
    for (int step = 1; step <= 200; ++step) deliver(PTZCommand::zoom(step / 200.0));
}
BENCHMARK(BM_SameZoomCommandsSentStraight);

}  // namespace
}  // namespace vorlantic
