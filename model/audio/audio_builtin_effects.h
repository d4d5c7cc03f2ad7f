#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "model/coding/coding.h"

namespace vorlantic {

// One band of the five-band equaliser. Its slot (position in the equaliser) fixes which
// kinds it may take.
struct AudioEQBand {
  // The order is the number the processor is given for the kind (0 to 4).
  enum class Kind { bell, lowShelf, highShelf, highPass, lowPass };

  bool isOn = false;
  Kind kind = Kind::bell;
  double frequency = 1000;
  double gainDecibels = 0;
  double q = 0.707;
  std::int64_t slope = 24;  // dB per octave; 12, 24, 36 or 48 once clamped

  // The band in the legal form of a slot (0 to 4): the slot's kind, finite values in
  // range, the nearest legal slope. `isOn` is kept.
  AudioEQBand clamped(std::int64_t slot) const;

  // Each slot's band of an untouched equaliser: switched off, 0 dB, Q 0.707, slope 24.
  static const std::array<AudioEQBand, 5>& defaultBands();

  bool operator==(const AudioEQBand&) const = default;
};

// True for high-pass and low-pass.
bool isFilter(AudioEQBand::Kind kind);

template <>
struct EnumStrings<AudioEQBand::Kind> {
  static constexpr std::pair<AudioEQBand::Kind, std::string_view> values[] = {
      {AudioEQBand::Kind::bell, "bell"},           {AudioEQBand::Kind::lowShelf, "lowShelf"},
      {AudioEQBand::Kind::highShelf, "highShelf"}, {AudioEQBand::Kind::highPass, "highPass"},
      {AudioEQBand::Kind::lowPass, "lowPass"},
  };
};

struct AudioEQ {
  bool isOn = false;
  // Exactly five once clamped; a stored equaliser may hold more or fewer.
  std::vector<AudioEQBand> bands{AudioEQBand::defaultBands().begin(),
                                 AudioEQBand::defaultBands().end()};

  // Five bands, each clamped at its slot; missing slots take their default band and
  // bands beyond the fifth are dropped.
  AudioEQ clamped() const;

  bool operator==(const AudioEQ&) const = default;
};

struct AudioCompressor {
  bool isOn = false;
  double thresholdDecibels = -18;
  double ratio = 3;  // x in x:1
  double attackMilliseconds = 10;
  double releaseMilliseconds = 150;
  double makeUpDecibels = 0;

  AudioCompressor clamped() const;

  bool operator==(const AudioCompressor&) const = default;
};

struct AudioLimiter {
  bool isOn = false;
  double inputGainDecibels = 0;
  double ceilingDecibels = -1;
  double releaseMilliseconds = 50;

  AudioLimiter clamped() const;

  bool operator==(const AudioLimiter&) const = default;
};

// The stored built-in effects of one strip or mix. Read from a file, they are always
// clamped; values set in memory are written as they are.
struct AudioBuiltInEffects {
  AudioEQ eq;
  AudioCompressor compressor;
  AudioLimiter limiter;

  // Everything switched off, at the default settings.
  static const AudioBuiltInEffects& neutral();

  // The three parts clamped.
  AudioBuiltInEffects clamped() const;

  // "EQ", "compressor", "limiter" for those switched on, in that order.
  std::vector<std::string_view> namesOn() const;

  bool operator==(const AudioBuiltInEffects&) const = default;
};

VORLANTIC_CODABLE(AudioEQBand);
VORLANTIC_CODABLE(AudioEQ);
VORLANTIC_CODABLE(AudioCompressor);
VORLANTIC_CODABLE(AudioLimiter);
VORLANTIC_CODABLE(AudioBuiltInEffects);

}  // namespace vorlantic

// Over every field in declaration order; values that compare equal hash equal.
template <>
struct std::hash<vorlantic::AudioEQBand> {
  std::size_t operator()(const vorlantic::AudioEQBand& band) const noexcept;
};
template <>
struct std::hash<vorlantic::AudioEQ> {
  std::size_t operator()(const vorlantic::AudioEQ& eq) const noexcept;
};
template <>
struct std::hash<vorlantic::AudioCompressor> {
  std::size_t operator()(const vorlantic::AudioCompressor& compressor) const noexcept;
};
template <>
struct std::hash<vorlantic::AudioLimiter> {
  std::size_t operator()(const vorlantic::AudioLimiter& limiter) const noexcept;
};
template <>
struct std::hash<vorlantic::AudioBuiltInEffects> {
  std::size_t operator()(const vorlantic::AudioBuiltInEffects& effects) const noexcept;
};
