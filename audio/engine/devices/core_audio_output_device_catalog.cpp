#include "audio/engine/devices/core_audio_output_device_catalog.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "audio/devices/audio_system.h"
#include "audio/devices/core_audio_error.h"

namespace vorlantic {

using audio::VorlanticCoreAudioDevice;

void sortDevicesByName(std::vector<VorlanticCoreAudioDevice>& devices) {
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

CoreAudioOutputDeviceCatalog::CoreAudioOutputDeviceCatalog(audio::AudioSystem& system)
    : system_(system) {}

void CoreAudioOutputDeviceCatalog::refresh() {
  std::vector<VorlanticCoreAudioDevice> listed;
  try {
    listed = VorlanticCoreAudioDevice::outputDevices(system_);
  } catch (const audio::CoreAudioError& error) {
    devices_.set({});
    systemDefaultDevice_.set(std::nullopt);
    statusText_.set(error.description());
    return;
  }
  sortDevicesByName(listed);
  const bool found = !listed.empty();
  devices_.set(std::move(listed));
  try {
    systemDefaultDevice_.set(VorlanticCoreAudioDevice::systemDefaultOutputDevice(system_));
  } catch (const audio::CoreAudioError&) {
    systemDefaultDevice_.set(std::nullopt);
  }
  statusText_.set(found ? "Ready" : "No PipeWire output devices found");
}

std::optional<VorlanticCoreAudioDevice> CoreAudioOutputDeviceCatalog::deviceFor(
    const AudioOutputDeviceSelection& selection) const {
  if (selection.mode == AudioOutputDeviceMode::systemDefault) return systemDefaultDevice_.get();
  if (!selection.deviceUID) return std::nullopt;
  const auto listed = devices_.get();
  auto it = std::find_if(listed.begin(), listed.end(), [&](const VorlanticCoreAudioDevice& d) {
    return d.deviceUID == *selection.deviceUID;
  });
  if (it == listed.end()) return std::nullopt;
  return *it;
}

}  // namespace vorlantic
