#pragma once

// The one vocabulary of commands for cameras that take pan, tilt and zoom control. Each
// case is one PTZ call of the camera's NDI receiver, its doubles passed as floats.
// Commands are fire-and-forget.

#include <cmath>
#include <cstdint>
#include <variant>

#include "model/control/ptz_command_fwd.h"

namespace vorlantic {

struct PTZWhiteBalance {
  // Red and blue levels from 0 to 1.
  struct Manual {
    double red = 0;
    double blue = 0;
    bool operator==(const Manual&) const = default;
  };
  struct Auto {
    bool operator==(const Auto&) const = default;
  };
  // About 3,200 K.
  struct Indoor {
    bool operator==(const Indoor&) const = default;
  };
  // About 5,600 K.
  struct Outdoor {
    bool operator==(const Outdoor&) const = default;
  };
  // Measured once, then held.
  struct OneShot {
    bool operator==(const OneShot&) const = default;
  };

  std::variant<Manual, Auto, Indoor, Outdoor, OneShot> value;

  static PTZWhiteBalance manual(double red, double blue) { return {Manual{red, blue}}; }
  static PTZWhiteBalance auto_() { return {Auto{}}; }
  static PTZWhiteBalance indoor() { return {Indoor{}}; }
  static PTZWhiteBalance outdoor() { return {Outdoor{}}; }
  static PTZWhiteBalance oneShot() { return {OneShot{}}; }

  bool operator==(const PTZWhiteBalance&) const = default;
};

// Absolute zoom position, 0 to 1.
struct PTZZoom {
  double position = 0;
  bool operator==(const PTZZoom&) const = default;
};
// Zoom at a speed from -1 to 1: positive zooms in; 0 stops zooming.
struct PTZZoomSpeed {
  double speed = 0;
  bool operator==(const PTZZoomSpeed&) const = default;
};
// Manual focus at a lens position from 0 to 1.
struct PTZFocus {
  double position = 0;
  bool operator==(const PTZFocus&) const = default;
};
struct PTZWhiteBalanceCommand {
  PTZWhiteBalance balance;
  bool operator==(const PTZWhiteBalanceCommand&) const = default;
};
// Manual exposure from 0 (darker) to 1 (brighter).
struct PTZExposureManual {
  double level = 0;
  bool operator==(const PTZExposureManual&) const = default;
};
// Manual exposure by iris, gain and shutter, on the NDI interface's scales.
struct PTZExposureManualV2 {
  double iris = 0;
  double gain = 0;
  double shutter = 0;
  bool operator==(const PTZExposureManualV2&) const = default;
};
// Pan and tilt at speeds from -1 to 1: positive pan moves left, positive tilt up; both 0
// stop.
struct PTZPanTiltSpeed {
  double pan = 0;
  double tilt = 0;
  bool operator==(const PTZPanTiltSpeed&) const = default;
};
// Go to an absolute pan and tilt position; 0, 0 is the centre.
struct PTZPanTilt {
  double pan = 0;
  double tilt = 0;
  bool operator==(const PTZPanTilt&) const = default;
};
struct PTZStorePreset {
  std::int64_t preset = 0;
  bool operator==(const PTZStorePreset&) const = default;
};
// Go to the preset at a speed from 0 to 1.
struct PTZRecallPreset {
  std::int64_t preset = 0;
  double speed = 0;
  bool operator==(const PTZRecallPreset&) const = default;
};
struct PTZAutoFocus {
  bool operator==(const PTZAutoFocus&) const = default;
};
struct PTZExposureAuto {
  bool operator==(const PTZExposureAuto&) const = default;
};

struct PTZCommand {
  // Outside the record, so that each is default-constructible where the record is declared.
  using Zoom = PTZZoom;
  using ZoomSpeed = PTZZoomSpeed;
  using Focus = PTZFocus;
  using WhiteBalance = PTZWhiteBalanceCommand;
  using ExposureManual = PTZExposureManual;
  using ExposureManualV2 = PTZExposureManualV2;
  using PanTiltSpeed = PTZPanTiltSpeed;
  using PanTilt = PTZPanTilt;
  using StorePreset = PTZStorePreset;
  using RecallPreset = PTZRecallPreset;
  using AutoFocus = PTZAutoFocus;
  using ExposureAuto = PTZExposureAuto;

  std::variant<Zoom, ZoomSpeed, Focus, WhiteBalance, ExposureManual, ExposureManualV2, PanTiltSpeed,
               PanTilt, StorePreset, RecallPreset, AutoFocus, ExposureAuto>
      value;

  static PTZCommand zoom(double position) { return {Zoom{position}}; }
  static PTZCommand zoomSpeed(double speed) { return {ZoomSpeed{speed}}; }
  static PTZCommand focus(double position) { return {Focus{position}}; }
  static PTZCommand whiteBalance(PTZWhiteBalance balance) { return {WhiteBalance{balance}}; }
  static PTZCommand exposureManual(double level) { return {ExposureManual{level}}; }
  static PTZCommand exposureManualV2(double iris, double gain, double shutter) {
    return {ExposureManualV2{iris, gain, shutter}};
  }
  static PTZCommand panTiltSpeed(double pan, double tilt) { return {PanTiltSpeed{pan, tilt}}; }
  static PTZCommand panTilt(double pan, double tilt) { return {PanTilt{pan, tilt}}; }
  static PTZCommand storePreset(std::int64_t preset) { return {StorePreset{preset}}; }
  static PTZCommand recallPreset(std::int64_t preset, double speed) {
    return {RecallPreset{preset, speed}};
  }
  static PTZCommand autoFocus() { return {AutoFocus{}}; }
  static PTZCommand exposureAuto() { return {ExposureAuto{}}; }

  // The two stops the timed moves compare against.
  static PTZCommand zoomStop() { return zoomSpeed(0); }
  static PTZCommand panTiltStop() { return panTiltSpeed(0, 0); }

  // Whether every number the command carries is finite: a NaN or an infinity passed on as
  // a float moves a camera unpredictably.
  bool hasFiniteParameters() const {
    return std::visit(
        [](const auto& c) {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, Zoom> || std::is_same_v<C, Focus>)
            return std::isfinite(c.position);
          else if constexpr (std::is_same_v<C, ZoomSpeed>)
            return std::isfinite(c.speed);
          else if constexpr (std::is_same_v<C, ExposureManual>)
            return std::isfinite(c.level);
          else if constexpr (std::is_same_v<C, ExposureManualV2>)
            return std::isfinite(c.iris) && std::isfinite(c.gain) && std::isfinite(c.shutter);
          else if constexpr (std::is_same_v<C, PanTiltSpeed> || std::is_same_v<C, PanTilt>)
            return std::isfinite(c.pan) && std::isfinite(c.tilt);
          else if constexpr (std::is_same_v<C, RecallPreset>)
            return std::isfinite(c.speed);
          else if constexpr (std::is_same_v<C, WhiteBalance>) {
            if (const auto* manual = std::get_if<PTZWhiteBalance::Manual>(&c.balance.value))
              return std::isfinite(manual->red) && std::isfinite(manual->blue);
            return true;
          } else
            return true;
        },
        value);
  }

  bool operator==(const PTZCommand&) const = default;
};

}  // namespace vorlantic
