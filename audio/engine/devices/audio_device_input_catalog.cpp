#include "audio/engine/devices/audio_device_input_catalog.h"

#include <algorithm>

#include "audio/devices/audio_device_error.h"
#include "audio/devices/audio_system.h"
#include "audio/engine/devices/audio_output_device_catalog.h"

namespace vorlantic {

using audio::AudioDevice;

AudioDeviceInputCatalog::AudioDeviceInputCatalog(audio::AudioSystem& system) : system_(system) {}

void AudioDeviceInputCatalog::refresh() {
  std::vector<AudioDevice> listed;
  try {
    listed = AudioDevice::inputDevices(system_);
  } catch (const audio::AudioDeviceError& error) {
    devices_.set({});
    statusText_.set(error.description());
    return;
  }
  std::erase_if(listed,
                [](const AudioDevice& d) { return d.deviceUID.starts_with(ownNodePrefix); });
  // PipeWire lists nodes in registry order, which differs from run to run: equal names
  // keep the order of their UIDs, so the list does not reshuffle between refreshes.
  std::sort(listed.begin(), listed.end(),
            [](const AudioDevice& a, const AudioDevice& b) { return a.deviceUID < b.deviceUID; });
  sortDevicesByName(listed);
  const bool found = !listed.empty();
  devices_.set(std::move(listed));
  statusText_.set(found ? "Ready" : "No PipeWire input devices found");
}

}  // namespace vorlantic
