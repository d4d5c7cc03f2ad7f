#include "model/sources/core_audio_input_settings.h"

namespace vorlantic {

CoreAudioInputSettings Coding<CoreAudioInputSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  CoreAudioInputSettings settings;
  settings.deviceUID = c.require<std::string>("deviceUID");
  settings.preferredSampleRate = c.optional<AudioSampleRate>("preferredSampleRate");
  return settings;
}

void Coding<CoreAudioInputSettings>::encode(Encoder& e, const CoreAudioInputSettings& settings) {
  auto c = e.keyed();
  c.put("deviceUID", settings.deviceUID);
  c.put("preferredSampleRate", settings.preferredSampleRate);
}

}  // namespace vorlantic
