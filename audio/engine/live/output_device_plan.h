#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine/live/output_dropout_watch.h"
#include "model/audio/audio_output_settings.h"

namespace vorlantic::audio {
class AudioDeviceOutput;
}

namespace vorlantic {

// What one device output of a run is opened with. Channels count from 1; 0 is not here.
struct PhysicalSinkConfiguration {
  std::int64_t showSampleRate = 0;
  std::int64_t playoutFrameCount = 0;
  std::optional<std::int64_t> requestedHardwareFrameCount;
  std::int64_t masterFirstChannel = 0;
  std::vector<std::int64_t> busFirstChannels = std::vector<std::int64_t>(8, 0);

  bool operator==(const PhysicalSinkConfiguration&) const = default;
};

// The devices the mixes play on, in the order the mixes (Master, then buses A to H) first
// name them, with the first channel of each mix there.
struct OutputDevicePlan {
  struct Device {
    AudioOutputDeviceSelection selection;
    std::int64_t masterFirstChannel = 0;
    std::vector<std::int64_t> busFirstChannels = std::vector<std::int64_t>(8, 0);
    bool operator==(const Device&) const = default;
  };

  std::vector<Device> devices;

  OutputDevicePlan() = default;
  // A route without a pair, or whose pair starts below channel 1, puts its mix on no device.
  explicit OutputDevicePlan(const AudioOutputSettings& settings);

  bool operator==(const OutputDevicePlan&) const = default;
};

// One planned device while the output runs. Main thread only.
struct OutputDeviceSlot {
  AudioOutputDeviceSelection selection;
  PhysicalSinkConfiguration configuration;
  std::shared_ptr<audio::AudioDeviceOutput> unit;
  // The node serial of the device the unit plays on.
  std::optional<std::uint64_t> deviceID;
  std::optional<std::string> waitingName;
  bool hasReportedRebindFailure = false;
  OutputDropoutWatch dropouts;
  const audio::AudioDeviceOutput* dropoutUnit = nullptr;
  std::int64_t alignmentFrames = 0;

  // "Master 1–2 · Bus A 3–4"; empty when the slot carries nothing.
  std::string routingDescription() const;
};

// Lining up devices of different output latency: the slowest plays at once, the others
// wait for it.
namespace OutputAlignment {

std::vector<std::int64_t> delayFrames(const std::vector<double>& latencySeconds,
                                      std::int64_t sampleRate, std::int64_t maximumFrames);
// "Speakers +0.0 ms, Headphones +4.5 ms", over as many entries as the shorter list has.
std::string description(const std::vector<std::string>& names,
                        const std::vector<std::int64_t>& delayFrames, std::int64_t sampleRate);

}  // namespace OutputAlignment

}  // namespace vorlantic
