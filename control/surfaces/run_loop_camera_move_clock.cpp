#include "control/surfaces/run_loop_camera_move_clock.h"

#include <chrono>
#include <cmath>

#include "platform/host_clock.h"
#include "platform/main_queue.h"

namespace vorlantic {

namespace {

class RunLoopCameraMoveWake final : public CameraMoveWake {
 public:
  explicit RunLoopCameraMoveWake(TimerHandle timer) : timer_(std::move(timer)) {}
  void cancel() override { timer_.cancel(); }

 private:
  TimerHandle timer_;
};

}  // namespace

double RunLoopCameraMoveClock::now() const {
  return static_cast<double>(hostClockNanoseconds()) / 1e9;
}

std::shared_ptr<CameraMoveWake> RunLoopCameraMoveClock::wake(double after,
                                                             std::function<void()> action) {
  const double seconds = std::isfinite(after) && after > 0 ? after : 0;
  const auto delay =
      std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
  return std::make_shared<RunLoopCameraMoveWake>(
      MainQueue::shared().after(delay, std::move(action)));
}

}  // namespace vorlantic
