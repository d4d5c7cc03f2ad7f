#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlantic::audio {

class AudioSystem;

// One audio device described for one direction: a snapshot read once from the audio
// system. Only the hardware buffer follows a request. Lookups throw AudioDeviceError in
// "fi.quolbaxen.Vorlantic.AudioDevice".
struct AudioDevice {
  enum class Scope { output, input };

  std::uint64_t deviceID = 0;  // the node's serial: object ids are reused, serials are not
  std::string deviceUID;
  std::string name;
  std::uint32_t inputChannelCount = 0;
  std::uint32_t outputChannelCount = 0;
  double nominalSampleRate = 0;
  std::uint32_t hardwareBufferFrameCount = 0;
  std::uint32_t minimumHardwareBufferFrameCount = 0;
  std::uint32_t maximumHardwareBufferFrameCount = 0;
  // The buffer an output on this device asks the graph for, once requested.
  std::optional<std::uint32_t> requestedHardwareBufferFrameCount;

  bool operator==(const AudioDevice&) const = default;

  static AudioDevice describe(AudioSystem& system, std::uint64_t deviceID, Scope requiredScope);
  static AudioDevice systemDefaultOutputDevice(AudioSystem& system);
  static AudioDevice outputDeviceWithUID(AudioSystem& system, const std::string& uid);
  static AudioDevice inputDeviceWithUID(AudioSystem& system, const std::string& uid);
  // Every device with channels in the direction, ascending by serial; a device that cannot
  // be described is left out.
  static std::vector<AudioDevice> outputDevices(AudioSystem& system);
  static std::vector<AudioDevice> inputDevices(AudioSystem& system);

  static std::uint32_t clampedHardwareBufferFrameCount(std::uint32_t requested,
                                                       std::uint32_t minimum,
                                                       std::uint32_t maximum) noexcept;
  // Clamps the request to the range and keeps it for the streams opened on this
  // description; hardwareBufferFrameCount becomes the quantum the graph runs.
  void requestHardwareBufferFrameCount(AudioSystem& system, std::uint32_t frames);
};

}  // namespace vorlantic::audio
