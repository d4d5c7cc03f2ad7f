#pragma once

// Where a show's sound leaves this machine: the main output device, the device and
// channel pair of each mix, and the solo output with its level. It belongs to the
// machine; older show files carried it and are still read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/audio/audio_mix.h"
#include "model/audio/input_audio_gain.h"
#include "model/coding/coding.h"

namespace vorlantic {

enum class AudioOutputDeviceMode { systemDefault, specificDevice };

template <>
struct EnumStrings<AudioOutputDeviceMode> {
  static constexpr std::pair<AudioOutputDeviceMode, std::string_view> values[] = {
      {AudioOutputDeviceMode::systemDefault, "systemDefault"},
      {AudioOutputDeviceMode::specificDevice, "specificDevice"},
  };
};

// The key under which the device plan groups the mixes that share a device.
struct AudioOutputDeviceSelection {
  AudioOutputDeviceMode mode = AudioOutputDeviceMode::systemDefault;
  std::optional<std::string> deviceUID;  // meaningful with specificDevice

  bool operator==(const AudioOutputDeviceSelection&) const = default;
};

// The left side's device channel, counted from 1; the right side is the next one.
struct StereoChannelPair {
  std::int64_t firstChannel = 1;

  bool operator==(const StereoChannelPair&) const = default;
};

struct MixOutputRoute {
  AudioMix mix = AudioMix::master;
  // Absent: the mix plays on no device here, though it is still mixed.
  std::optional<StereoChannelPair> channelPair;
  std::optional<AudioOutputDeviceSelection> device;  // absent: the main device

  bool operator==(const MixOutputRoute&) const = default;
};

struct SoloOutputRoute {
  std::optional<AudioOutputDeviceSelection> device;  // absent: the main device
  StereoChannelPair channelPair;

  bool operator==(const SoloOutputRoute&) const = default;
};

// After decoding, `routes` holds one route per mix, in mix order.
struct AudioOutputSettings {
  AudioOutputDeviceSelection device;
  std::vector<MixOutputRoute> routes;
  std::optional<SoloOutputRoute> solo;      // absent: no solo output
  std::optional<InputAudioGain> soloLevel;  // absent: unity

  // The own device of the mix's first route, else the main device. (Named apart from
  // the `device` field it falls back to.)
  AudioOutputDeviceSelection deviceFor(AudioMix mix) const;

  // The system default device with Master on channels 1 and 2 and the buses on no
  // device; no solo.
  static const AudioOutputSettings& default_();
  // The system default device with no mix on a device and solo on channels 1 and 2 of
  // the main device: a machine without a stored profile.
  static const AudioOutputSettings& firstLaunch();

  bool operator==(const AudioOutputSettings&) const = default;
};

// One element of a stored route list: a route that cannot be read is kept as nothing
// rather than failing the list.
struct LossyMixOutputRoute {
  std::optional<MixOutputRoute> route;

  bool operator==(const LossyMixOutputRoute&) const = default;
};

VORLANTIC_CODABLE(AudioOutputDeviceSelection);
VORLANTIC_CODABLE(StereoChannelPair);
VORLANTIC_CODABLE(MixOutputRoute);
VORLANTIC_CODABLE(SoloOutputRoute);
VORLANTIC_CODABLE(LossyMixOutputRoute);
VORLANTIC_CODABLE(AudioOutputSettings);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::AudioOutputDeviceSelection> {
  std::size_t operator()(const vorlantic::AudioOutputDeviceSelection& selection) const noexcept;
};
