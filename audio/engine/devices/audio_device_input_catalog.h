#pragma once

// The input devices an operator can choose for an audio-device input, without the
// nodes of our own meeting microphone. Main thread only.

#include <string>
#include <string_view>
#include <vector>

#include "audio/devices/audio_device.h"
#include "platform/observation.h"

namespace vorlantic {

namespace audio {
class AudioSystem;
}

class AudioDeviceInputCatalog {
 public:
  // Every node of our own microphone is named with this prefix.
  static constexpr std::string_view ownNodePrefix = "fi.quolbaxen.Vorlantic.";

  explicit AudioDeviceInputCatalog(audio::AudioSystem& system);

  const Observable<std::vector<audio::AudioDevice>>& devices() const { return devices_; }
  const Observable<std::string>& statusText() const { return statusText_; }

  void refresh();

 private:
  audio::AudioSystem& system_;
  Observable<std::vector<audio::AudioDevice>> devices_;
  Observable<std::string> statusText_{std::string("Not refreshed")};
};

}  // namespace vorlantic
