#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "model/sources/window_capture_settings.h"

namespace vorlantic {

// One window as the display lists it. Sizes are in points, which are pixels here.
struct WindowCaptureCandidate {
  struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
  };

  std::uint32_t windowID = 0;
  std::string bundleID;  // empty: the window has no owning application
  std::string title;
  std::int64_t layer = 0;  // only layer 0 is eligible
  bool isOnScreen = false;
  Size size;

  bool operator==(const WindowCaptureCandidate&) const = default;
};

// Which window a window input captures: found again by application and title each time.
// Pure: no display calls, no state.
namespace WindowCaptureMatcher {

struct Saved {
  WindowCaptureCandidate candidate;
  bool operator==(const Saved&) const = default;
};
struct MainWindow {
  WindowCaptureCandidate candidate;
  bool operator==(const MainWindow&) const = default;
};
struct NoWindow {
  bool operator==(const NoWindow&) const = default;
};
struct NotRunning {
  bool operator==(const NotRunning&) const = default;
};
using Match = std::variant<Saved, MainWindow, NoWindow, NotRunning>;

struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The candidates in the display's order, front to back.
Match match(const WindowCaptureSettings& settings,
            const std::vector<WindowCaptureCandidate>& candidates,
            const std::set<std::string>& runningBundleIDs);

// The window fitted inside the canvas, never enlarged, both sides even and at least 2.
PixelSize captureSize(double windowWidth, double windowHeight, double canvasWidth,
                      double canvasHeight);

// Titles and identifiers compare as Unicode text: canonically equivalent forms are equal,
// letter case matters.
bool sameText(const std::string& a, const std::string& b);

}  // namespace WindowCaptureMatcher

}  // namespace vorlantic
