#include "model/sources/audio_device_input_settings.h"

namespace vorlantic {

AudioDeviceInputSettings Coding<AudioDeviceInputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  AudioDeviceInputSettings settings;
  settings.deviceUID = c.require<std::string>("deviceUID");
  settings.preferredSampleRate = c.optional<AudioSampleRate>("preferredSampleRate");
  return settings;
}

void Coding<AudioDeviceInputSettings>::encode(Encoder& e,
                                              const AudioDeviceInputSettings& settings) {
  auto c = e.keyed();
  c.put("deviceUID", settings.deviceUID);
  c.put("preferredSampleRate", settings.preferredSampleRate);
}

}  // namespace vorlantic
