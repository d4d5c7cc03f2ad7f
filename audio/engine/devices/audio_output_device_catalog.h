#pragma once

// The output devices and the system default for the setup window, and what an
// AudioOutputDeviceSelection means now. Depends on the show model's selection type.

#include <optional>
#include <string>
#include <vector>

#include "audio/devices/audio_device.h"
#include "model/audio/audio_output_settings.h"
#include "platform/observation.h"

namespace vorlantic {

namespace audio {
class AudioSystem;
}

// Sorts devices by name as the setup window lists them: ICU's root collation with
// numbers by value ("Out 2" before "Out 10").
void sortDevicesByName(std::vector<audio::AudioDevice>& devices);

// Main thread only.
class AudioOutputDeviceCatalog {
 public:
  explicit AudioOutputDeviceCatalog(audio::AudioSystem& system);

  const Observable<std::vector<audio::AudioDevice>>& devices() const { return devices_; }
  const Observable<std::optional<audio::AudioDevice>>& systemDefaultDevice() const {
    return systemDefaultDevice_;
  }
  const Observable<std::string>& statusText() const { return statusText_; }

  void refresh();
  // From the last refresh only.
  std::optional<audio::AudioDevice> deviceFor(const AudioOutputDeviceSelection& selection) const;

 private:
  audio::AudioSystem& system_;
  Observable<std::vector<audio::AudioDevice>> devices_;
  Observable<std::optional<audio::AudioDevice>> systemDefaultDevice_;
  Observable<std::string> statusText_{std::string("Not refreshed")};
};

}  // namespace vorlantic
