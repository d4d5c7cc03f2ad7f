#pragma once

// The clock of timed camera moves: the host clock in seconds, and one-shot timers on the
// main queue. Under a test's virtual time both follow the test's clock.

#include "control/cameras/camera_moves.h"

namespace vorlantic {

class RunLoopCameraMoveClock final : public CameraMoveClock {
 public:
  double now() const override;
  std::shared_ptr<CameraMoveWake> wake(double after, std::function<void()> action) override;
};

}  // namespace vorlantic
