#include "audio/devices/audio_device.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "audio/devices/audio_device_error.h"
#include "audio/devices/audio_system.h"

namespace vorlantic::audio {

namespace {

using Code = AudioDeviceErrorCode;
using Scope = AudioDevice::Scope;

constexpr const char* propertyReadMessage = "Could not read a PipeWire device property.";

std::uint32_t wholeFrames(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::trunc(value));
}

// Step 6 of describing: a device without channels in the direction is not one for it.
AudioDevice fromNode(const AudioNodeDescription& node, Scope scope) {
  const std::uint32_t channels =
      scope == Scope::output ? node.outputChannelCount : node.inputChannelCount;
  if (channels == 0) {
    throw scope == Scope::output
        ? AudioDeviceError::device(Code::noOutputChannels,
                                   "The selected PipeWire device has no output channels.")
        : AudioDeviceError::device(Code::noInputChannels,
                                   "The selected PipeWire device has no input channels.");
  }
  AudioDevice device;
  device.deviceID = node.serial;
  device.deviceUID = node.name;
  device.name = node.description.empty() ? node.name : node.description;
  (scope == Scope::output ? device.outputChannelCount : device.inputChannelCount) = channels;
  device.nominalSampleRate = node.sampleRate;
  device.hardwareBufferFrameCount = node.quantum;
  device.minimumHardwareBufferFrameCount = wholeFrames(node.minimumQuantum);
  device.maximumHardwareBufferFrameCount = wholeFrames(node.maximumQuantum);
  return device;
}

std::vector<AudioNodeDescription> readNodes(AudioSystem& system, const char* message) {
  try {
    return system.nodes();
  } catch (const AudioSystemFailure& failure) {
    throw AudioDeviceError::device(Code::propertyReadFailed, message, failure.status());
  }
}

const AudioNodeDescription* findSerial(const std::vector<AudioNodeDescription>& nodes,
                                       std::uint64_t serial) {
  auto it = std::find_if(nodes.begin(), nodes.end(),
                         [serial](const AudioNodeDescription& n) { return n.serial == serial; });
  return it == nodes.end() ? nullptr : &*it;
}

AudioDevice deviceWithUID(AudioSystem& system, const std::string& uid, Scope scope) {
  const auto nodes = readNodes(system, propertyReadMessage);
  auto it = std::find_if(nodes.begin(), nodes.end(),
                         [&uid](const AudioNodeDescription& n) { return n.name == uid; });
  if (it == nodes.end()) {
    throw AudioDeviceError::device(Code::savedDeviceUnavailable,
                                   scope == Scope::output
                                       ? "The saved PipeWire output device is unavailable."
                                       : "The saved PipeWire input device is unavailable.");
  }
  return fromNode(*it, scope);
}

std::vector<AudioDevice> devices(AudioSystem& system, Scope scope) {
  const auto nodes =
      readNodes(system, scope == Scope::output ? "Could not read PipeWire output devices."
                                               : "Could not read PipeWire input devices.");
  std::vector<AudioDevice> result;
  for (const auto& node : nodes) {
    try {
      result.push_back(fromNode(node, scope));
    } catch (const AudioDeviceError&) {
      // Not a device for this direction.
    }
  }
  return result;
}

}  // namespace

AudioDevice AudioDevice::describe(AudioSystem& system, std::uint64_t deviceID,
                                  Scope requiredScope) {
  const auto nodes = readNodes(system, propertyReadMessage);
  const AudioNodeDescription* node = findSerial(nodes, deviceID);
  if (node == nullptr)
    throw AudioDeviceError::device(Code::propertyReadFailed, propertyReadMessage, -ENOENT);
  return fromNode(*node, requiredScope);
}

AudioDevice AudioDevice::systemDefaultOutputDevice(AudioSystem& system) {
  std::optional<std::uint64_t> serial;
  try {
    serial = system.defaultOutputSerial();
  } catch (const AudioSystemFailure& failure) {
    throw AudioDeviceError::device(Code::propertyReadFailed, propertyReadMessage, failure.status());
  }
  if (!serial || *serial == 0) {
    throw AudioDeviceError::device(Code::systemDefaultUnavailable,
                                   "The system default audio output device is unavailable.");
  }
  const auto nodes = readNodes(system, propertyReadMessage);
  const AudioNodeDescription* node = findSerial(nodes, *serial);
  if (node == nullptr) {
    throw AudioDeviceError::device(Code::systemDefaultUnavailable,
                                   "The system default audio output device is unavailable.");
  }
  return fromNode(*node, Scope::output);
}

AudioDevice AudioDevice::outputDeviceWithUID(AudioSystem& system, const std::string& uid) {
  return deviceWithUID(system, uid, Scope::output);
}

AudioDevice AudioDevice::inputDeviceWithUID(AudioSystem& system, const std::string& uid) {
  return deviceWithUID(system, uid, Scope::input);
}

std::vector<AudioDevice> AudioDevice::outputDevices(AudioSystem& system) {
  return devices(system, Scope::output);
}

std::vector<AudioDevice> AudioDevice::inputDevices(AudioSystem& system) {
  return devices(system, Scope::input);
}

std::uint32_t AudioDevice::clampedHardwareBufferFrameCount(std::uint32_t requested,
                                                           std::uint32_t minimum,
                                                           std::uint32_t maximum) noexcept {
  return std::min(std::max(requested, minimum), maximum);
}

void AudioDevice::requestHardwareBufferFrameCount(AudioSystem& system, std::uint32_t frames) {
  requestedHardwareBufferFrameCount = clampedHardwareBufferFrameCount(
      frames, minimumHardwareBufferFrameCount, maximumHardwareBufferFrameCount);
  const auto nodes = readNodes(system, propertyReadMessage);
  const AudioNodeDescription* node = findSerial(nodes, deviceID);
  if (node == nullptr)
    throw AudioDeviceError::device(Code::propertyReadFailed, propertyReadMessage, -ENOENT);
  hardwareBufferFrameCount = node->quantum;
}

}  // namespace vorlantic::audio
