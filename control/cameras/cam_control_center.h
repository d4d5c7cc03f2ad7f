#pragma once

// Camera control of phones and PTZ cameras. Not in this build: no control is ever made,
// so its callbacks are called only by whoever tests the wiring.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "control/cameras/cam_values.h"
#include "control/surfaces/run_loop_camera_move_clock.h"
#include "model/control/ptz_command.h"
#include "platform/uuid.h"

namespace vorlantic {

// The control session of one input's camera: the phone's last state and whether it lets
// the show control it, and whether a PTZ camera takes commands.
struct CamControlSession {
  std::optional<CamState> state;
  bool allowsControl = false;
  bool takesPTZ = false;
};

class CamControlCenter {
 public:
  explicit CamControlCenter(std::shared_ptr<RunLoopCameraMoveClock> moveClock)
      : moveClock_(std::move(moveClock)) {}

  std::function<void(const Uuid&, const CamControl&)> send;
  std::function<void(const Uuid&, const PTZCommand&)> sendPTZ;
  std::function<void(const Uuid&, const CamBattery&)> batteryLow;

  void cameraChanged(const Uuid&, const std::optional<CamState>&) {}
  void ptzChanged(const Uuid&, bool /*supported*/, const Uuid& /*owner*/) {}
  void endMoves() {}

  // No phone or camera is ever controlled here, so every session refuses.
  CamControlSession session(const Uuid& /*for*/) const { return {}; }

 private:
  std::shared_ptr<RunLoopCameraMoveClock> moveClock_;
};

}  // namespace vorlantic
