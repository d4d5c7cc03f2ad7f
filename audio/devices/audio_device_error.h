#pragma once

#include <optional>
#include <string>

#include "platform/error.h"

namespace vorlantic::audio {

inline constexpr const char* AudioDeviceErrorDomain = "fi.quolbaxen.Vorlantic.AudioDevice";
inline constexpr const char* AudioDeviceInputErrorDomain =
    "fi.quolbaxen.Vorlantic.AudioDeviceInput";
inline constexpr const char* AudioDeviceOutputErrorDomain =
    "fi.quolbaxen.Vorlantic.AudioDeviceOutput";

enum class AudioDeviceErrorCode : int {
  systemDefaultUnavailable = 1,
  savedDeviceUnavailable = 2,
  propertyReadFailed = 3,
  hardwareBufferRejected = 4,
  noOutputChannels = 5,
  noInputChannels = 6,
};

enum class AudioDeviceInputErrorCode : int {
  invalidConfiguration = 1,
  componentUnavailable = 2,
  creationFailed = 3,
  configurationFailed = 4,
  startFailed = 5,
};

enum class AudioDeviceOutputErrorCode : int {
  invalidConfiguration = 1,
  componentUnavailable = 2,
  creationFailed = 3,
  configurationFailed = 4,
  startFailed = 5,
};

// An error of the device layer: its domain, code and message, and the audio system's
// status (a PipeWire result or errno) where one caused it. A status of 0 is never kept.
class AudioDeviceError : public SystemError {
 public:
  AudioDeviceError(const std::string& role, int code, std::string message,
                   std::optional<int> status = std::nullopt);

  static AudioDeviceError device(AudioDeviceErrorCode code, std::string message,
                                 std::optional<int> status = std::nullopt);
  static AudioDeviceError input(AudioDeviceInputErrorCode code, std::string message,
                                std::optional<int> status = std::nullopt);
  static AudioDeviceError output(AudioDeviceOutputErrorCode code, std::string message,
                                 std::optional<int> status = std::nullopt);

  // What the error's "OSStatus" entry holds.
  std::optional<int> osStatus() const noexcept { return status_; }

 private:
  std::optional<int> status_;
};

}  // namespace vorlantic::audio
