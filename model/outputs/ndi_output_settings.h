#pragma once

// Which NDI sources the show publishes: Program, mixes as sound-only sources, the
// multiview.

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/audio/audio_mix.h"
#include "model/coding/coding.h"

namespace vorlantic {

// One NDI sender; never stored.
struct NDIOutputRole {
  // Program's picture with the Master mix.
  struct Program {
    bool operator==(const Program&) const = default;
  };
  // One mix as a sound-only source.
  struct Audio {
    AudioMix mix = AudioMix::master;
    bool operator==(const Audio&) const = default;
  };
  // The multiview picture alone.
  struct Multiview {
    bool operator==(const Multiview&) const = default;
  };

  std::variant<Program, Audio, Multiview> value;

  static NDIOutputRole program() { return {Program{}}; }
  static NDIOutputRole audio(AudioMix mix) { return {Audio{mix}}; }
  static NDIOutputRole multiview() { return {Multiview{}}; }

  bool operator==(const NDIOutputRole&) const = default;
};

struct NDIOutputSettings {
  bool sendsProgram = true;
  std::set<AudioMix> audioMixes;  // ordered by mix
  bool sendsMultiview = false;

  static const NDIOutputSettings& default_();

  // Program, then the multiview, then each chosen mix in mix order: the senders the
  // output opens, in that order.
  std::vector<NDIOutputRole> roles() const;

  // The trimmed show name ("Vorlantic" when blank), a space and the role's name: a
  // custom bus name when `busNames` has one for the mix, else "Program", "Multiview"
  // or the mix's label.
  static std::string sourceName(std::string_view showName, const NDIOutputRole& role,
                                const std::map<AudioMix, std::string>& busNames);

  bool operator==(const NDIOutputSettings&) const = default;
};

VORLANTIC_CODABLE(NDIOutputSettings);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::NDIOutputRole> {
  std::size_t operator()(const vorlantic::NDIOutputRole& role) const noexcept;
};
