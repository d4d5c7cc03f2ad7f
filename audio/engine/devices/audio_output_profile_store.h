#pragma once

// This machine's audio output profile and the remembered names of its output devices,
// in the user defaults. Depends on the show model's AudioOutputSettings.

#include <optional>
#include <string>
#include <string_view>

#include "model/audio/audio_output_settings.h"
#include "platform/observation.h"

namespace vorlantic {

class UserDefaults;

// Keeps this machine's AudioOutputSettings under "audioOutputProfile". Main thread only.
class AudioOutputProfileStore {
 public:
  static constexpr std::string_view profileKey = "audioOutputProfile";

  // Reads the stored profile; without one (absent or undecodable), the first-launch
  // settings, and an undecodable value stays stored until the next update.
  explicit AudioOutputProfileStore(UserDefaults& defaults);

  const Observable<AudioOutputSettings>& settings() const { return settings_; }
  bool hasPersistedProfile() const { return hasPersistedProfile_; }
  UserDefaults& defaults() const { return defaults_; }

  // Publishes the settings at once, then stores them.
  void update(const AudioOutputSettings& settings);

 private:
  UserDefaults& defaults_;
  Observable<AudioOutputSettings> settings_;
  bool hasPersistedProfile_ = false;
};

// The names of output devices by UID under "audioOutputDeviceNames", so that a device
// that is not connected can still be named.
namespace AudioOutputDeviceNames {

inline constexpr std::string_view namesKey = "audioOutputDeviceNames";

// Writes only when the entry changes; empty UIDs and names are ignored.
void remember(const std::string& uid, const std::string& name, UserDefaults& defaults);
// The remembered name, else the product name read from the UID.
std::optional<std::string> name(const std::string& uid, const UserDefaults& defaults);
// The product of a USB device's UID "alsa_output.usb-<product>-<nn>.<profile>", with "_"
// as spaces and trimmed; nothing for any other UID.
std::optional<std::string> productName(std::string_view uid);

}  // namespace AudioOutputDeviceNames

}  // namespace vorlantic
