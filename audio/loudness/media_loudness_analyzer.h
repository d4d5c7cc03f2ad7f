#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "audio/loudness/loudness_measurement.h"

namespace vorlantic::audio {

// The off-line loudness of one media file.
namespace MediaLoudnessAnalyzer {

// Decodes the file's first audio stream from start to end at full speed and measures it
// (the first two channels; a mono file as the same signal in both). isCancelled is asked
// before each decoded frame. None when the file has no audio, cannot be read, yields no
// sound at all, or the work was cancelled. Never throws.
std::optional<LoudnessMeasurement> measure(const std::filesystem::path& file,
                                           const std::function<bool()>& isCancelled);

}  // namespace MediaLoudnessAnalyzer

}  // namespace vorlantic::audio
