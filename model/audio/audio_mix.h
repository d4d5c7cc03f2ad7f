#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "model/audio/input_audio_gain.h"
#include "model/coding/coding.h"
#include "model/control/control_color.h"

namespace vorlantic {

// The nine stereo mixes the engine renders. The order is the index of a mix in every
// per-mix table and the order of mix planes.
enum class AudioMix { master, busA, busB, busC, busD, busE, busF, busG, busH };

template <>
struct EnumStrings<AudioMix> {
  static constexpr std::pair<AudioMix, std::string_view> values[] = {
      {AudioMix::master, "master"}, {AudioMix::busA, "busA"}, {AudioMix::busB, "busB"},
      {AudioMix::busC, "busC"},     {AudioMix::busD, "busD"}, {AudioMix::busE, "busE"},
      {AudioMix::busF, "busF"},     {AudioMix::busG, "busG"}, {AudioMix::busH, "busH"},
  };
};

inline constexpr std::size_t audioMixCount = 9;

inline constexpr std::array<AudioMix, audioMixCount> allAudioMixes = {
    AudioMix::master, AudioMix::busA, AudioMix::busB, AudioMix::busC, AudioMix::busD,
    AudioMix::busE,   AudioMix::busF, AudioMix::busG, AudioMix::busH,
};

// The eight buses, busA to busH.
inline constexpr std::array<AudioMix, audioMixCount - 1> audioMixBuses = {
    AudioMix::busA, AudioMix::busB, AudioMix::busC, AudioMix::busD,
    AudioMix::busE, AudioMix::busF, AudioMix::busG, AudioMix::busH,
};

constexpr std::size_t index(AudioMix mix) { return static_cast<std::size_t>(mix); }

// "Master", or "Bus " and the letter.
std::string_view label(AudioMix mix);
// "A" to "H"; none for Master.
std::optional<std::string_view> letter(AudioMix mix);
// None for Master.
std::optional<ControlColor> defaultColor(AudioMix mix);

// One value per mix, element i for the mix of index i. Stored as an object keyed by
// the mixes' raw values.
template <class T>
struct AudioMixValues {
  std::array<T, audioMixCount> values{};

  static AudioMixValues filled(const T& value) {
    AudioMixValues result;
    result.values.fill(value);
    return result;
  }

  const T& operator[](AudioMix mix) const { return values[index(mix)]; }
  T& operator[](AudioMix mix) { return values[index(mix)]; }

  bool operator==(const AudioMixValues&) const = default;
};

// Starts from the fallback for every mix and takes each mix key that is present and not
// null; other keys are ignored, a malformed element fails the table.
template <class T>
AudioMixValues<T> decodeAudioMixValues(const Decoder& d, const T& fallback) {
  const KeyedDecoder c = d.keyed();
  AudioMixValues<T> result = AudioMixValues<T>::filled(fallback);
  for (AudioMix mix : allAudioMixes) result[mix] = c.read<T>(toString(mix), fallback);
  return result;
}

// Writes the mixes in index order, except those in `skip`.
template <class T>
void encodeAudioMixValues(Encoder& e, const AudioMixValues<T>& table,
                          std::initializer_list<AudioMix> skip = {}) {
  KeyedEncoder c = e.keyed();
  for (AudioMix mix : allAudioMixes) {
    bool skipped = false;
    for (AudioMix s : skip) skipped = skipped || s == mix;
    if (!skipped) c.put(toString(mix), table[mix]);
  }
}

// The fader gain of each mix's output.
struct AudioMixGainSettings {
  AudioMixValues<InputAudioGain> values;

  // 0 dB for every mix.
  static const AudioMixGainSettings& unity();

  const InputAudioGain& operator[](AudioMix mix) const { return values[mix]; }
  InputAudioGain& operator[](AudioMix mix) { return values[mix]; }

  bool operator==(const AudioMixGainSettings&) const = default;
};

// Whether each mix is muted.
struct AudioMixMuteSettings {
  AudioMixValues<bool> values;

  static const AudioMixMuteSettings& none();

  // In mix order.
  std::vector<AudioMix> muted() const;

  bool operator[](AudioMix mix) const { return values[mix]; }
  bool& operator[](AudioMix mix) { return values[mix]; }

  bool operator==(const AudioMixMuteSettings&) const = default;
};

// The mixes one strip feeds.
struct InputAudioMixAssignments {
  AudioMixValues<bool> values;

  // Master only: what a new strip starts with (a stored {} reads as no mix at all).
  static const InputAudioMixAssignments& default_();

  std::set<AudioMix> assignedMixes() const;

  bool operator[](AudioMix mix) const { return values[mix]; }
  bool& operator[](AudioMix mix) { return values[mix]; }

  bool operator==(const InputAudioMixAssignments&) const = default;
};

// Whether each bus is also summed into Master. Master's own entry is meaningless and
// reads back false whatever a file holds.
struct AudioBusMasterReturnSettings {
  AudioMixValues<bool> values;

  static const AudioBusMasterReturnSettings& default_();

  bool operator[](AudioMix mix) const { return values[mix]; }
  bool& operator[](AudioMix mix) { return values[mix]; }

  bool operator==(const AudioBusMasterReturnSettings&) const = default;
};

VORLANTIC_CODABLE(AudioMixGainSettings);
VORLANTIC_CODABLE(AudioMixMuteSettings);
VORLANTIC_CODABLE(InputAudioMixAssignments);
VORLANTIC_CODABLE(AudioBusMasterReturnSettings);

}  // namespace vorlantic
