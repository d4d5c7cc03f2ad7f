#include "model/sources/window_capture_settings.h"

namespace vorlantic {

WindowCaptureSettings Coding<WindowCaptureSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  WindowCaptureSettings settings;
  settings.applicationBundleID = c.require<std::string>("applicationBundleID");
  settings.applicationName = c.read<std::string>("applicationName", "");
  settings.windowTitle = c.read<std::string>("windowTitle", "");
  settings.capturesAudio = c.read("capturesAudio", true);
  settings.showsCursor = c.read("showsCursor", true);
  return settings;
}

void Coding<WindowCaptureSettings>::encode(Encoder& e, const WindowCaptureSettings& settings) {
  auto c = e.keyed();
  c.put("applicationBundleID", settings.applicationBundleID);
  c.put("applicationName", settings.applicationName);
  c.put("windowTitle", settings.windowTitle);
  c.put("capturesAudio", settings.capturesAudio);
  c.put("showsCursor", settings.showsCursor);
}

}  // namespace vorlantic
