#pragma once

#include <string>

#include "model/coding/coding.h"

namespace vorlantic {

// A window input: the window is found again by its application and title each time
// the input starts; no window number is kept.
struct WindowCaptureSettings {
  std::string applicationBundleID;
  std::string applicationName;
  std::string windowTitle;  // empty: the application's main window
  bool capturesAudio = true;
  bool showsCursor = true;

  bool operator==(const WindowCaptureSettings&) const = default;
};

VORLANTIC_CODABLE(WindowCaptureSettings);

}  // namespace vorlantic
