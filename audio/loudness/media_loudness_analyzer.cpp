#include "audio/loudness/media_loudness_analyzer.h"

#include <cmath>
#include <limits>

#include "audio/loudness/loudness_meter.h"
#include "audio/loudness/media_audio_file_reader.h"

namespace vorlantic::audio {

std::optional<LoudnessMeasurement> MediaLoudnessAnalyzer::measure(
    const std::filesystem::path& file, const std::function<bool()>& isCancelled) {
  try {
    if (!MediaAudioFileReader::tracks(file).hasAudio) return std::nullopt;
    const auto reader = MediaAudioFileReader::makeReader(file);
    if (!reader) return std::nullopt;
    MediaAudioSampleBuffer buffer;
    std::optional<LoudnessMeter> meter;
    bool cancelled = false;
    for (;;) {
      if (isCancelled && isCancelled()) {
        cancelled = true;
        break;
      }
      if (!reader->next(buffer)) break;
      // The first buffer's rate sets the filters for the whole file.
      if (!meter) meter.emplace(static_cast<double>(buffer.sampleRate));
      if (buffer.frameCount == 0 || buffer.channelCount == 0) continue;
      const auto left = buffer.channel(0);
      const auto right = buffer.channelCount >= 2 ? buffer.channel(1) : left;
      meter->add(left, right);
    }
    reader->close();
    if (cancelled || (isCancelled && isCancelled()) || !meter) return std::nullopt;
    const double peak = meter->peakDetector.peak;
    return LoudnessMeasurement{
        meter->integratedLoudness(),
        peak > 0 ? 20 * std::log10(peak) : -std::numeric_limits<double>::infinity()};
  } catch (...) {
    // Out of memory in a very long file: the file is simply not measured.
    return std::nullopt;
  }
}

}  // namespace vorlantic::audio
