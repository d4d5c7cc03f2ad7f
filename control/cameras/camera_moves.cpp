#include "control/cameras/camera_moves.h"

#include <algorithm>

namespace vorlantic {

namespace {

constexpr double stepSeconds = 0.05;

}  // namespace

std::shared_ptr<CameraMoves> CameraMoves::make(std::shared_ptr<CameraMoveClock> clock,
                                               std::function<void(const PTZCommand&)> send) {
  return std::shared_ptr<CameraMoves>(new CameraMoves(std::move(clock), std::move(send)));
}

PTZCommand CameraMoves::stop(Axis of) {
  return of == Axis::zoom ? PTZCommand::zoomStop() : PTZCommand::panTiltStop();
}

std::shared_ptr<CameraMoveWake> CameraMoves::wakeForNextStep(double remaining) {
  return clock_->wake(std::min(remaining, stepSeconds), [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->stepGlide();
  });
}

void CameraMoves::glideZoom(double from, double to, double over) {
  const double start = clock_->now();
  auto wake = wakeForNextStep(over);
  glide_ = Glide{start, over, from, to, std::nullopt, std::move(wake)};
}

void CameraMoves::stepGlide() {
  if (!glide_) return;
  const double elapsed = clock_->now() - glide_->startedAt;
  if (elapsed < glide_->duration) {
    const double p = elapsed / glide_->duration;
    const double eased = p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) * (2 - 2 * p) / 2;
    const double position = glide_->from + (glide_->to - glide_->from) * eased;
    send_(PTZCommand::zoom(position));
    // The glide may have been ended from inside the send.
    if (!glide_) return;
    glide_->wake = wakeForNextStep(glide_->duration - elapsed);
    glide_->lastSent = position;
    return;
  }
  const double target = glide_->to;
  glide_.reset();
  send_(PTZCommand::zoom(target));
  zoomSettled(target);
}

void CameraMoves::endGlide() {
  if (!glide_) return;
  glide_->wake->cancel();
  const auto last = glide_->lastSent;
  glide_.reset();
  if (last) zoomSettled(*last);
}

void CameraMoves::endNudge(bool sendingStop) {
  if (!nudge_) return;
  nudge_->wake->cancel();
  const auto axis = nudge_->axis;
  nudge_.reset();
  if (sendingStop) send_(stop(axis));
}

void CameraMoves::nudge(const PTZCommand& command, double seconds) {
  std::optional<Axis> axis;
  if (std::holds_alternative<PTZCommand::ZoomSpeed>(command.value)) axis = Axis::zoom;
  if (std::holds_alternative<PTZCommand::PanTiltSpeed>(command.value)) axis = Axis::panTilt;
  if (!axis) return;
  if (*axis == Axis::zoom) endGlide();
  // The same axis is replaced without a stop in between.
  if (nudge_) endNudge(nudge_->axis != *axis);
  send_(command);
  auto wake = clock_->wake(seconds, [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self || !self->nudge_) return;
    const auto ended = self->nudge_->axis;
    self->nudge_.reset();
    self->send_(stop(ended));
  });
  nudge_ = Nudge{*axis, std::move(wake)};
}

void CameraMoves::yield(const PTZCommand& command) {
  const auto* zoomSpeed = std::get_if<PTZCommand::ZoomSpeed>(&command.value);
  const bool zoom = std::holds_alternative<PTZCommand::Zoom>(command.value);
  const bool recall = std::holds_alternative<PTZCommand::RecallPreset>(command.value);
  const bool panTilt = std::holds_alternative<PTZCommand::PanTiltSpeed>(command.value) ||
                       std::holds_alternative<PTZCommand::PanTilt>(command.value);
  // Either sign of zero is a stop, which leaves a glide running.
  if (zoom || recall || (zoomSpeed && zoomSpeed->speed != 0)) endGlide();
  if (!nudge_) return;
  const auto axis = nudge_->axis;
  const bool ends =
      recall || ((zoom || zoomSpeed) && axis == Axis::zoom) || (panTilt && axis == Axis::panTilt);
  // The caller is about to send the stop itself when that is the command.
  if (ends) endNudge(!(command == stop(axis)));
}

void CameraMoves::finish(bool sendingStops) {
  endGlide();
  endNudge(sendingStops);
}

}  // namespace vorlantic
