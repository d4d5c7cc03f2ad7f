#pragma once

// A camera PTZ command, passed through unchanged to an NDI session. Only the moves the
// control protocol sends exist so far.

#include <variant>

#include "model/control/ptz_command_fwd.h"

namespace vorlantic {

// Pan and tilt at speeds from -1 to 1: positive pan moves left, positive tilt up.
struct PTZPanTiltSpeed {
  double pan = 0;
  double tilt = 0;
  bool operator==(const PTZPanTiltSpeed&) const = default;
};
// Zoom at a speed from -1 to 1: positive zooms in.
struct PTZZoomSpeed {
  double speed = 0;
  bool operator==(const PTZZoomSpeed&) const = default;
};
// Go to an absolute pan and tilt position; 0, 0 is the centre.
struct PTZPanTilt {
  double pan = 0;
  double tilt = 0;
  bool operator==(const PTZPanTilt&) const = default;
};

struct PTZCommand {
  // Outside the record, so that each is default-constructible where the record is declared.
  using PanTiltSpeed = PTZPanTiltSpeed;
  using ZoomSpeed = PTZZoomSpeed;
  using PanTilt = PTZPanTilt;

  std::variant<PanTiltSpeed, ZoomSpeed, PanTilt> value;

  static PTZCommand panTiltSpeed(double pan, double tilt) { return {PanTiltSpeed{pan, tilt}}; }
  static PTZCommand zoomSpeed(double speed) { return {ZoomSpeed{speed}}; }
  static PTZCommand panTilt(double pan, double tilt) { return {PanTilt{pan, tilt}}; }

  bool operator==(const PTZCommand&) const = default;
};

}  // namespace vorlantic
