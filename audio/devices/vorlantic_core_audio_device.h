#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlantic::audio {

class AudioSystem;

// One audio device described for one direction: a snapshot read once from the audio
// system. Only the hardware buffer follows a request. Lookups throw CoreAudioError in
// "fi.quolbaxen.Vorlantic.CoreAudioDevice".
struct VorlanticCoreAudioDevice {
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

  bool operator==(const VorlanticCoreAudioDevice&) const = default;

  static VorlanticCoreAudioDevice describe(AudioSystem& system, std::uint64_t deviceID,
                                           Scope requiredScope);
  static VorlanticCoreAudioDevice systemDefaultOutputDevice(AudioSystem& system);
  static VorlanticCoreAudioDevice outputDeviceWithUID(AudioSystem& system, const std::string& uid);
  static VorlanticCoreAudioDevice inputDeviceWithUID(AudioSystem& system, const std::string& uid);
  // Every device with channels in the direction, ascending by serial; a device that cannot
  // be described is left out.
  static std::vector<VorlanticCoreAudioDevice> outputDevices(AudioSystem& system);
  static std::vector<VorlanticCoreAudioDevice> inputDevices(AudioSystem& system);

  static std::uint32_t clampedHardwareBufferFrameCount(std::uint32_t requested,
                                                       std::uint32_t minimum,
                                                       std::uint32_t maximum) noexcept;
  // Clamps the request to the range and keeps it for the streams opened on this
  // description; hardwareBufferFrameCount becomes the quantum the graph runs.
  void requestHardwareBufferFrameCount(AudioSystem& system, std::uint32_t frames);
};

// The device's real-time workgroup. Linux has none: the lanes ask for real-time priority
// themselves, so there is never a holder and runJoined simply runs the work.
class VorlanticAudioWorkgroup {
 public:
  static std::unique_ptr<VorlanticAudioWorkgroup> initForDeviceID(std::uint64_t deviceID);

  template <class Work>
  void runJoined(Work&& work) {
    work();
  }

 private:
  VorlanticAudioWorkgroup() = default;
};

}  // namespace vorlantic::audio
