#pragma once

#include <string>

#include "model/coding/coding.h"

namespace vorlantic {

// The level of every fader in the system, of mixes and of strips alike.
struct InputAudioGain {
  // The range of every fader: validation refuses a gain outside it, repair brings one
  // back into it, and the fader taper spans it.
  static constexpr double minimumDecibels = -60;
  static constexpr double maximumDecibels = 12;

  double decibels = 0;

  // "-3.3 dB": one decimal, halves away from zero. The journal is only given stored
  // gains, which validation keeps finite and within the range.
  static std::string journalText(double decibels);

  bool operator==(const InputAudioGain&) const = default;
};

VORLANTIC_CODABLE(InputAudioGain);

}  // namespace vorlantic
