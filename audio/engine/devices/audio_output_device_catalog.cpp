#include "audio/engine/devices/audio_output_device_catalog.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "audio/devices/audio_device_error.h"
#include "audio/devices/audio_system.h"

namespace vorlantic {

using audio::AudioDevice;

void sortDevicesByName(std::vector<AudioDevice>& devices) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale::getRoot(), status));
  if (U_SUCCESS(status) && collator) {
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  }
  if (U_FAILURE(status) || !collator) {
    std::stable_sort(devices.begin(), devices.end(),
                     [](const auto& a, const auto& b) { return a.name < b.name; });
    return;
  }
  std::stable_sort(devices.begin(), devices.end(), [&](const auto& a, const auto& b) {
    UErrorCode compareStatus = U_ZERO_ERROR;
    return collator->compareUTF8(a.name, b.name, compareStatus) == UCOL_LESS;
  });
}

AudioOutputDeviceCatalog::AudioOutputDeviceCatalog(audio::AudioSystem& system) : system_(system) {}

void AudioOutputDeviceCatalog::refresh() {
  std::vector<AudioDevice> listed;
  try {
    listed = AudioDevice::outputDevices(system_);
  } catch (const audio::AudioDeviceError& error) {
    devices_.set({});
    systemDefaultDevice_.set(std::nullopt);
    statusText_.set(error.description());
    return;
  }
  sortDevicesByName(listed);
  const bool found = !listed.empty();
  devices_.set(std::move(listed));
  try {
    systemDefaultDevice_.set(AudioDevice::systemDefaultOutputDevice(system_));
  } catch (const audio::AudioDeviceError&) {
    systemDefaultDevice_.set(std::nullopt);
  }
  statusText_.set(found ? "Ready" : "No PipeWire output devices found");
}

std::optional<AudioDevice> AudioOutputDeviceCatalog::deviceFor(
    const AudioOutputDeviceSelection& selection) const {
  if (selection.mode == AudioOutputDeviceMode::systemDefault) return systemDefaultDevice_.get();
  if (!selection.deviceUID) return std::nullopt;
  const auto listed = devices_.get();
  auto it = std::find_if(listed.begin(), listed.end(),
                         [&](const AudioDevice& d) { return d.deviceUID == *selection.deviceUID; });
  if (it == listed.end()) return std::nullopt;
  return *it;
}

}  // namespace vorlantic
