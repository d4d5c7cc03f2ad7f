#include "model/audio/input_audio_gain.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace vorlantic {

std::string InputAudioGain::journalText(double decibels) {
  // Anything beyond the int64 range would be undefined to convert; such a gain never
  // passes validation, so it is only kept from crashing the journal.
  double tenths = std::round(decibels * 10);
  if (!std::isfinite(tenths)) tenths = 0;
  tenths = std::fmax(-9.0e17, std::fmin(9.0e17, tenths));
  const auto r = static_cast<std::int64_t>(tenths);
  const std::int64_t magnitude = r < 0 ? -r : r;
  return fmt::format("{}{}.{} dB", r < 0 ? "-" : "", magnitude / 10, magnitude % 10);
}

InputAudioGain Coding<InputAudioGain>::decode(const Decoder& d) {
  return InputAudioGain{d.keyed().require<double>("decibels")};
}

void Coding<InputAudioGain>::encode(Encoder& e, const InputAudioGain& gain) {
  e.keyed().put("decibels", gain.decibels);
}

}  // namespace vorlantic
