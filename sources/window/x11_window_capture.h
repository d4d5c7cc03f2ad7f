#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/error.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

class X11WindowCaptureError : public Error {
 public:
  using Error::Error;
};

// Pictures of one client window of the X server, through Composite: the window is
// redirected off screen (automatically, so that it still shows), its pixmap named, and it
// is grabbed when DAMAGE says it changed, at most once per minimum interval, with
// MIT-SHM where the server has 1.2 and plain GetImage otherwise. Each grab is scaled to
// the capture size for the canvas into a pool of its own. The connection's events are
// read on a thread of its own, which also calls the handlers.
class X11WindowCapture {
 public:
  static constexpr const char* closedAsFoundText = "The window closed as it was found.";
  static constexpr const char* goneText = "The window is no longer there to capture.";
  static constexpr const char* tooLargeText =
      "The window could not be captured: it is larger than 8192 pixels on a side.";
  static constexpr std::uint32_t largestSide = 8192;

  struct Parameters {
    std::uint32_t window = 0;
    std::int64_t canvasWidth = 1920;
    std::int64_t canvasHeight = 1080;
    std::chrono::nanoseconds minimumInterval{20'000'000};
    // The pointer's image drawn where the pointer is, when the server has XFIXES.
    bool showsCursor = false;
    // Segments made by the server (MIT-SHM 1.2) when it can pass their descriptor; SysV
    // segments otherwise. False asks for SysV at once, as over a connection that cannot
    // pass descriptors.
    bool segmentsFromServer = true;
    // How many pictures may be held downstream at once (a delay line holds many); read
    // at each grab, the pool grows to it. At least ProgramPixelBufferPool's minimum.
    std::function<std::int64_t()> poolCapacity;
    // A complete picture, with its grab's time on the host clock.
    std::function<void(PixelBuffer, std::int64_t hostTimeNanoseconds)> picture;
    // The window went away, or a grab found it gone: the capture has ended.
    std::function<void(const std::string& text)> stopped;
  };

  // Throws X11WindowCaptureError: no display, the window gone before it was redirected or
  // named ("The window closed as it was found."), or larger than 8192 pixels on a side.
  static std::unique_ptr<X11WindowCapture> start(Parameters parameters);
  // Stops the event thread; no handler runs once this returns (unless it is called from a
  // handler, whose thread then ends as soon as the handler returns).
  ~X11WindowCapture();
  X11WindowCapture(const X11WindowCapture&) = delete;
  X11WindowCapture& operator=(const X11WindowCapture&) = delete;

  bool usesSharedMemory() const noexcept;
  bool drawsCursor() const noexcept;
  // Whether the grabs go through SysV segments; only once a grab has run.
  bool usesSystemVSegments() const noexcept;

  struct Impl;

 private:
  explicit X11WindowCapture(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace vorlantic
