#pragma once

#include <optional>
#include <string>

#include "platform/error.h"

namespace vorlantic::audio {

inline constexpr const char* VorlanticCoreAudioDeviceErrorDomain =
    "fi.quolbaxen.Vorlantic.CoreAudioDevice";
inline constexpr const char* VorlanticCoreAudioInputErrorDomain =
    "fi.quolbaxen.Vorlantic.CoreAudioInput";
inline constexpr const char* VorlanticCoreAudioOutputErrorDomain =
    "fi.quolbaxen.Vorlantic.CoreAudioOutput";

enum class VorlanticCoreAudioDeviceErrorCode : int {
  systemDefaultUnavailable = 1,
  savedDeviceUnavailable = 2,
  propertyReadFailed = 3,
  hardwareBufferRejected = 4,
  noOutputChannels = 5,
  noInputChannels = 6,
};

enum class VorlanticCoreAudioInputErrorCode : int {
  invalidConfiguration = 1,
  componentUnavailable = 2,
  creationFailed = 3,
  configurationFailed = 4,
  startFailed = 5,
};

enum class VorlanticCoreAudioOutputErrorCode : int {
  invalidConfiguration = 1,
  componentUnavailable = 2,
  creationFailed = 3,
  configurationFailed = 4,
  startFailed = 5,
};

// An error of the device layer: its domain, code and message, and the audio system's
// status (a PipeWire result or errno) where one caused it. A status of 0 is never kept.
class CoreAudioError : public SystemError {
 public:
  CoreAudioError(const std::string& role, int code, std::string message,
                 std::optional<int> status = std::nullopt);

  static CoreAudioError device(VorlanticCoreAudioDeviceErrorCode code, std::string message,
                               std::optional<int> status = std::nullopt);
  static CoreAudioError input(VorlanticCoreAudioInputErrorCode code, std::string message,
                              std::optional<int> status = std::nullopt);
  static CoreAudioError output(VorlanticCoreAudioOutputErrorCode code, std::string message,
                               std::optional<int> status = std::nullopt);

  // What the error's "OSStatus" entry holds.
  std::optional<int> osStatus() const noexcept { return status_; }

 private:
  std::optional<int> status_;
};

}  // namespace vorlantic::audio
