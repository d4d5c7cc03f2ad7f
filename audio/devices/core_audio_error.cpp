#include "audio/devices/core_audio_error.h"

namespace vorlantic::audio {

CoreAudioError::CoreAudioError(const std::string& role, int code, std::string message,
                               std::optional<int> status)
    : SystemError(role, code, std::move(message)),
      status_(status && *status != 0 ? status : std::nullopt) {}

CoreAudioError CoreAudioError::device(VorlanticCoreAudioDeviceErrorCode code, std::string message,
                                      std::optional<int> status) {
  return CoreAudioError("CoreAudioDevice", static_cast<int>(code), std::move(message), status);
}

CoreAudioError CoreAudioError::input(VorlanticCoreAudioInputErrorCode code, std::string message,
                                     std::optional<int> status) {
  return CoreAudioError("CoreAudioInput", static_cast<int>(code), std::move(message), status);
}

CoreAudioError CoreAudioError::output(VorlanticCoreAudioOutputErrorCode code, std::string message,
                                      std::optional<int> status) {
  return CoreAudioError("CoreAudioOutput", static_cast<int>(code), std::move(message), status);
}

}  // namespace vorlantic::audio
