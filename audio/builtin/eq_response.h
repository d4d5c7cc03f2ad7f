#pragma once

#include "audio/builtin/parameters.h"

namespace vorlantic::audio {

// The settled magnitude response of an EQ in dB at one frequency, as the processor would
// design it at that sample rate; 0 when the EQ is off or the inputs are not positive.
double VorlanticEQResponseDecibels(const VorlanticEQParameters& eq, double sampleRate,
                                   double frequency);

}  // namespace vorlantic::audio
