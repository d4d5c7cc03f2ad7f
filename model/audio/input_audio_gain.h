#pragma once

#include <string>

#include "model/coding/coding.h"

namespace vorlantic {

// The level of every fader in the system, of mixes and of strips alike.
struct InputAudioGain {
  double decibels = 0;

  // "-3.3 dB": one decimal, halves away from zero. The journal is only given stored
  // gains, which validation keeps finite and within -60 to +12 dB.
  static std::string journalText(double decibels);

  bool operator==(const InputAudioGain&) const = default;
};

VORLANTIC_CODABLE(InputAudioGain);

}  // namespace vorlantic
