#pragma once

// The pieces of a crossfade between two items: the window, each run's voice (its
// fades and latest picture), the picture rule, the mixer of two pictures and the
// timing rules. Times are host uptime nanoseconds.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "model/show/video_settings.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

class ProgramCompositor;
class ProgramPixelBufferPool;

struct MediaCrossfadeWindow {
  std::uint64_t startUptime = 0;
  std::uint64_t endUptime = 0;  // the start for a window of no length

  bool operator==(const MediaCrossfadeWindow&) const = default;

  MediaCrossfadeWindow() = default;
  MediaCrossfadeWindow(std::uint64_t startUptime, std::uint64_t endUptime)
      : startUptime(startUptime), endUptime(endUptime) {}
  // Seconds not above 0 or not finite give no length; at most a day.
  static MediaCrossfadeWindow starting(std::uint64_t startUptime, double seconds);

  // 0 at or before the start, 1 at or after the end.
  double progress(std::uint64_t uptime) const;
};

// The equal-power-sum curve: s(x) + s(1 − x) = 1.
double mediaCrossfadeCurve(double x);

// One playback run's side of a crossfade. Its fields are guarded by its own lock.
class MediaCrossfadeVoice {
 public:
  explicit MediaCrossfadeVoice(bool hasVideo,
                               std::optional<MediaCrossfadeWindow> fadeIn = std::nullopt);

  bool hasVideo() const { return hasVideo_; }
  std::optional<MediaCrossfadeWindow> fadeIn() const;
  std::optional<MediaCrossfadeWindow> fadeOut() const;
  void setFadeOut(MediaCrossfadeWindow window);
  std::optional<PixelBuffer> storedLatestFrame() const;
  void setLatestFrame(PixelBuffer frame);

  // The sound gain at an uptime: the fade-in factor times the fade-out factor.
  double gain(std::uint64_t uptime) const;

 private:
  const bool hasVideo_;
  mutable std::mutex lock_;
  std::optional<MediaCrossfadeWindow> fadeIn_;
  std::optional<MediaCrossfadeWindow> fadeOut_;
  std::optional<PixelBuffer> storedLatestFrame_;
};

struct MediaCrossfadeOverlap {
  struct Publish {
    bool operator==(const Publish&) const = default;
  };
  struct Drop {
    bool operator==(const Drop&) const = default;
  };
  struct Mix {
    std::optional<PixelBuffer> outgoing;
    std::optional<PixelBuffer> incoming;
    double progress = 0;
    bool operator==(const Mix&) const = default;
  };
  using PictureAction = std::variant<Publish, Drop, Mix>;

  std::shared_ptr<MediaCrossfadeVoice> outgoing;
  std::shared_ptr<MediaCrossfadeVoice> incoming;
  MediaCrossfadeWindow window;

  // Voices compare by identity.
  bool operator==(const MediaCrossfadeOverlap&) const = default;

  // What to do with a picture of `voice` at `uptime`; inside the window the picture
  // becomes the voice's latest. Takes the voice locks one at a time.
  PictureAction pictureAction(MediaCrossfadeVoice& voice, const PixelBuffer& frame,
                              std::uint64_t uptime) const;
};

// Mixes the two runs' pictures into pooled canvas-sized buffers. One per media session;
// its lock serialises mixes from both lanes.
class MediaCrossfadeCompositor {
 public:
  MediaCrossfadeCompositor();
  ~MediaCrossfadeCompositor();
  MediaCrossfadeCompositor(const MediaCrossfadeCompositor&) = delete;
  MediaCrossfadeCompositor& operator=(const MediaCrossfadeCompositor&) = delete;

  // A side without a picture is opaque black. None when the canvas size is unusable,
  // the pool is exhausted or a pass fails.
  std::optional<PixelBuffer> mix(const std::optional<PixelBuffer>& outgoing,
                                 const std::optional<PixelBuffer>& incoming, double progress,
                                 const VideoSettings& video, VideoPresentationMode presentationMode,
                                 std::int64_t surfaceCapacity);

  // The frames of one synchronisation delay at the frame rate, plus 8.
  static std::int64_t surfaceCapacity(double delayMilliseconds, double framesPerSecond);

 private:
  bool prepare(std::int64_t width, std::int64_t height, std::int64_t capacity);
  bool renderCanvas(const std::optional<PixelBuffer>& picture, const VideoSettings& video,
                    VideoPresentationMode mode, PixelBuffer& canvas);

  std::mutex lock_;
  std::unique_ptr<ProgramCompositor> compositor_;
  std::vector<PixelBuffer> canvases_;
  std::unique_ptr<ProgramPixelBufferPool> pool_;
};

struct MediaCrossfadeTiming {
  // The smallest of the setting and the limits; none for a setting not above 0 or not
  // finite, a limit not finite, or a fade under 0.02 s.
  static std::optional<double> fadeDuration(double setting, const std::vector<double>& limits);
  // The playing time of items crossfaded with the setting.
  static double playingTime(const std::vector<double>& durations, double setting);
};

}  // namespace vorlantic
