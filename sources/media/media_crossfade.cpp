#include "sources/media/media_crossfade.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "video/program/program_compositor.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {

MediaCrossfadeWindow MediaCrossfadeWindow::starting(std::uint64_t startUptime, double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return {startUptime, startUptime};
  const double capped = std::min(seconds, 86400.0);
  return {startUptime, startUptime + static_cast<std::uint64_t>(capped * 1e9)};
}

double MediaCrossfadeWindow::progress(std::uint64_t uptime) const {
  if (startUptime < endUptime) {
    if (uptime <= startUptime) return 0;
    if (uptime >= endUptime) return 1;
    return static_cast<double>(uptime - startUptime) / static_cast<double>(endUptime - startUptime);
  }
  return uptime < endUptime ? 0 : 1;
}

double mediaCrossfadeCurve(double x) {
  const double s = std::sin(x * std::numbers::pi / 2);
  const double c = std::cos(x * std::numbers::pi / 2);
  const double denominator = s + c;
  return denominator > 0 ? s / denominator : x;
}

MediaCrossfadeVoice::MediaCrossfadeVoice(bool hasVideo, std::optional<MediaCrossfadeWindow> fadeIn)
    : hasVideo_(hasVideo), fadeIn_(fadeIn) {}

std::optional<MediaCrossfadeWindow> MediaCrossfadeVoice::fadeIn() const {
  std::lock_guard lock(lock_);
  return fadeIn_;
}

std::optional<MediaCrossfadeWindow> MediaCrossfadeVoice::fadeOut() const {
  std::lock_guard lock(lock_);
  return fadeOut_;
}

void MediaCrossfadeVoice::setFadeOut(MediaCrossfadeWindow window) {
  std::lock_guard lock(lock_);
  fadeOut_ = window;
}

std::optional<PixelBuffer> MediaCrossfadeVoice::storedLatestFrame() const {
  std::lock_guard lock(lock_);
  return storedLatestFrame_;
}

void MediaCrossfadeVoice::setLatestFrame(PixelBuffer frame) {
  std::lock_guard lock(lock_);
  storedLatestFrame_ = std::move(frame);
}

double MediaCrossfadeVoice::gain(std::uint64_t uptime) const {
  std::lock_guard lock(lock_);
  const double in = fadeIn_ ? mediaCrossfadeCurve(fadeIn_->progress(uptime)) : 1.0;
  const double out = fadeOut_ ? mediaCrossfadeCurve(1.0 - fadeOut_->progress(uptime)) : 1.0;
  return in * out;
}

MediaCrossfadeOverlap::PictureAction MediaCrossfadeOverlap::pictureAction(
    MediaCrossfadeVoice& voice, const PixelBuffer& frame, std::uint64_t uptime) const {
  const bool isOutgoing = outgoing.get() == &voice;
  const bool isIncoming = incoming.get() == &voice;
  if (uptime >= window.endUptime || (!isOutgoing && !isIncoming)) {
    if (voice.fadeOut()) return Drop{};
    return Publish{};
  }
  voice.setLatestFrame(frame);
  double progress = 0;
  if (uptime > window.startUptime && window.endUptime > window.startUptime) {
    progress = std::min(1.0, static_cast<double>(uptime - window.startUptime) /
                                 static_cast<double>(window.endUptime - window.startUptime));
  }
  if (isIncoming) {
    if (outgoing->hasVideo()) {
      std::optional<PixelBuffer> latest = outgoing->storedLatestFrame();
      if (!latest) return Publish{};
      return Mix{std::move(latest), frame, progress};
    }
    return Mix{std::nullopt, frame, progress};
  }
  if (incoming->hasVideo()) {
    if (incoming->storedLatestFrame()) return Drop{};
    return Publish{};
  }
  return Mix{frame, std::nullopt, progress};
}

MediaCrossfadeCompositor::MediaCrossfadeCompositor() = default;
MediaCrossfadeCompositor::~MediaCrossfadeCompositor() = default;

std::int64_t MediaCrossfadeCompositor::surfaceCapacity(double delayMilliseconds,
                                                       double framesPerSecond) {
  const double delay = std::isfinite(delayMilliseconds) ? std::max(delayMilliseconds, 0.0) : 0.0;
  const double rate = std::isfinite(framesPerSecond) ? std::max(framesPerSecond, 1.0) : 1.0;
  return static_cast<std::int64_t>(std::ceil(delay / 1000.0 * rate)) + 8;
}

bool MediaCrossfadeCompositor::prepare(std::int64_t width, std::int64_t height,
                                       std::int64_t capacity) {
  if (pool_ && !canvases_.empty() && canvases_[0].width() == width &&
      canvases_[0].height() == height && pool_->width() == width && pool_->height() == height &&
      pool_->capacity() >= capacity)
    return true;
  if (width <= 0 || height <= 0) return false;
  std::optional<PixelBuffer> first = PixelBuffer::make(width, height);
  std::optional<PixelBuffer> second = PixelBuffer::make(width, height);
  if (!first || !second) return false;
  if (!compositor_) compositor_ = std::make_unique<ProgramCompositor>();
  canvases_ = {std::move(*first), std::move(*second)};
  // The pool makes its buffers as they are first needed: a long delay's capacity costs
  // nothing until the pictures are really held.
  pool_ = std::make_unique<ProgramPixelBufferPool>(width, height, capacity);
  return true;
}

bool MediaCrossfadeCompositor::renderCanvas(const std::optional<PixelBuffer>& picture,
                                            const VideoSettings& video, VideoPresentationMode mode,
                                            PixelBuffer& canvas) {
  if (!picture || !*picture) {
    for (int row = 0; row < canvas.height(); ++row) {
      std::uint8_t* pixels = canvas.mutableRow(row);
      if (pixels == nullptr) return false;
      for (int x = 0; x < canvas.width(); ++x) {
        pixels[4 * x] = 0;
        pixels[4 * x + 1] = 0;
        pixels[4 * x + 2] = 0;
        pixels[4 * x + 3] = 255;
      }
    }
    canvas.setOpaque(true);
    return true;
  }
  ProgramCompositeLayer layer{LiveVideoFrameSurface::pixelBuffer(*picture),
                              mode,
                              1.0,
                              InputTransform::default_(),
                              std::nullopt,
                              std::nullopt,
                              std::nullopt};
  try {
    compositor_->renderComposite(std::span<const ProgramCompositeLayer>(&layer, 1), video, canvas,
                                 ProgramCompositor::Destination::pixelBuffer);
  } catch (const Error&) {
    return false;
  }
  return true;
}

std::optional<PixelBuffer> MediaCrossfadeCompositor::mix(const std::optional<PixelBuffer>& outgoing,
                                                         const std::optional<PixelBuffer>& incoming,
                                                         double progress,
                                                         const VideoSettings& video,
                                                         VideoPresentationMode presentationMode,
                                                         std::int64_t surfaceCapacity) {
  std::lock_guard lock(lock_);
  if (!prepare(video.width, video.height, surfaceCapacity)) return std::nullopt;
  std::optional<PixelBuffer> result = pool_->makePixelBuffer();
  if (!result) return std::nullopt;
  // A picture already at the canvas's size is placed as it is by every presentation mode:
  // it is mixed from where it lies rather than copied onto a canvas first, which cost two
  // whole-picture passes for each mixed picture.
  const auto side = [&](const std::optional<PixelBuffer>& picture,
                        PixelBuffer& canvas) -> const PixelBuffer* {
    if (picture && *picture && picture->width() == video.width &&
        picture->height() == video.height && *picture != *result)
      return &*picture;
    return renderCanvas(picture, video, presentationMode, canvas) ? &canvas : nullptr;
  };
  const PixelBuffer* from = side(outgoing, canvases_[0]);
  if (!from) return std::nullopt;
  const PixelBuffer* to = side(incoming, canvases_[1]);
  if (!to) return std::nullopt;
  const double p = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
  try {
    compositor_->crossfade(*from, *to, p, *result);
  } catch (const Error&) {
    return std::nullopt;
  }
  return result;
}

std::optional<double> MediaCrossfadeTiming::fadeDuration(double setting,
                                                         const std::vector<double>& limits) {
  if (!(setting > 0) || !std::isfinite(setting)) return std::nullopt;
  double fade = setting;
  for (double limit : limits) {
    if (!std::isfinite(limit)) return std::nullopt;
    fade = std::min(fade, limit);
  }
  if (fade < 0.02) return std::nullopt;
  return fade;
}

double MediaCrossfadeTiming::playingTime(const std::vector<double>& durations, double setting) {
  if (durations.empty()) return 0;
  double total = 0;
  for (double duration : durations) total += duration;
  for (std::size_t k = 0; k + 1 < durations.size(); ++k) {
    total -=
        fadeDuration(setting, {durations[k] / 2, durations[k + 1] / 2, durations[k]}).value_or(0.0);
  }
  return total;
}

}  // namespace vorlantic
