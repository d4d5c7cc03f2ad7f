#include "model/sources/uvc_input_settings.h"

namespace vorlantic {

UVCInputSettings Coding<UVCInputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  UVCInputSettings settings;
  settings.deviceUniqueID = c.require<std::string>("deviceUniqueID");
  settings.formatPreference = c.optional<VideoCaptureFormatPreference>("formatPreference");
  settings.deviceModelID = c.optional<std::string>("deviceModelID");
  return settings;
}

void Coding<UVCInputSettings>::encode(Encoder& e, const UVCInputSettings& settings) {
  auto c = e.keyed();
  c.put("deviceUniqueID", settings.deviceUniqueID);
  c.put("formatPreference", settings.formatPreference);
  c.put("deviceModelID", settings.deviceModelID);
}

}  // namespace vorlantic
