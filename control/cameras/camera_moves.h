#pragma once

// Two timed moves for one PTZ camera, made of its single commands: a zoom glide on an
// eased curve (at most one position every 0.05 s) and a nudge (a speed held for a time,
// then stopped). Main thread only; wake-ups hold the moves weakly.

#include <functional>
#include <memory>
#include <optional>

#include "model/control/ptz_command.h"

namespace vorlantic {

class CameraMoveWake {
 public:
  virtual ~CameraMoveWake() = default;
  // The pending action will not run.
  virtual void cancel() = 0;
};

class CameraMoveClock {
 public:
  virtual ~CameraMoveClock() = default;
  // Seconds on a monotonic clock.
  virtual double now() const = 0;
  // Runs `action` once on the main thread after `after` seconds.
  virtual std::shared_ptr<CameraMoveWake> wake(double after, std::function<void()> action) = 0;
};

class CameraMoves : public std::enable_shared_from_this<CameraMoves> {
 public:
  enum class Axis { panTilt, zoom };

  struct Glide {
    double startedAt = 0;
    double duration = 0;
    double from = 0;
    double to = 0;
    std::optional<double> lastSent;
    std::shared_ptr<CameraMoveWake> wake;
  };
  struct Nudge {
    Axis axis = Axis::panTilt;
    std::shared_ptr<CameraMoveWake> wake;
  };

  static std::shared_ptr<CameraMoves> make(std::shared_ptr<CameraMoveClock> clock,
                                           std::function<void(const PTZCommand&)> send);

  // Told where a glide ended: its target, or the last position sent when ended early.
  std::function<void(double)> zoomSettled = [](double) {};

  // The caller ends any running glide first.
  void glideZoom(double from, double to, double over);
  // Only zoom speed and pan and tilt speed commands nudge; any other is ignored.
  void nudge(const PTZCommand& command, double seconds);
  // Ends what `command`, about to be sent outside the timed moves, overrides.
  void yield(const PTZCommand& command);
  // Ends the glide and the nudge; the nudge's stop is sent only when asked.
  void finish(bool sendingStops);

  const std::optional<Glide>& glide() const { return glide_; }
  const std::optional<Nudge>& runningNudge() const { return nudge_; }

  static PTZCommand stop(Axis of);

 private:
  CameraMoves(std::shared_ptr<CameraMoveClock> clock, std::function<void(const PTZCommand&)> send)
      : clock_(std::move(clock)), send_(std::move(send)) {}

  void stepGlide();
  void endGlide();
  std::shared_ptr<CameraMoveWake> wakeForNextStep(double remaining);
  void endNudge(bool sendingStop);

  std::shared_ptr<CameraMoveClock> clock_;
  std::function<void(const PTZCommand&)> send_;
  std::optional<Glide> glide_;
  std::optional<Nudge> nudge_;
};

}  // namespace vorlantic
