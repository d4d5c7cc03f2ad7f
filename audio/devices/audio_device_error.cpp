#include "audio/devices/audio_device_error.h"

namespace vorlantic::audio {

AudioDeviceError::AudioDeviceError(const std::string& role, int code, std::string message,
                                   std::optional<int> status)
    : SystemError(role, code, std::move(message)),
      status_(status && *status != 0 ? status : std::nullopt) {}

AudioDeviceError AudioDeviceError::device(AudioDeviceErrorCode code, std::string message,
                                          std::optional<int> status) {
  return AudioDeviceError("AudioDevice", static_cast<int>(code), std::move(message), status);
}

AudioDeviceError AudioDeviceError::input(AudioDeviceInputErrorCode code, std::string message,
                                         std::optional<int> status) {
  return AudioDeviceError("AudioDeviceInput", static_cast<int>(code), std::move(message), status);
}

AudioDeviceError AudioDeviceError::output(AudioDeviceOutputErrorCode code, std::string message,
                                          std::optional<int> status) {
  return AudioDeviceError("AudioDeviceOutput", static_cast<int>(code), std::move(message), status);
}

}  // namespace vorlantic::audio
