#pragma once

#include <optional>
#include <string>

#include "model/coding/coding.h"
#include "model/sources/video_capture_format_preference.h"

namespace vorlantic {

// A camera input: the capture device by its unique identifier and, optionally, the
// format the operator chose (absent: the device keeps its current format).
struct UVCInputSettings {
  std::string deviceUniqueID;
  std::optional<VideoCaptureFormatPreference> formatPreference;
  // The device's model when the input was set up; when present and not empty, a device
  // that is gone can be re-bound to a connected one of the same model.
  std::optional<std::string> deviceModelID;

  bool operator==(const UVCInputSettings&) const = default;
};

VORLANTIC_CODABLE(UVCInputSettings);

}  // namespace vorlantic
