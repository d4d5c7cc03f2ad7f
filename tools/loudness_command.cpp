#include "tools/loudness_command.h"
#include "tools/exit_status.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "audio/engine/loudness/media_loudness_coordinator.h"
#include "audio/loudness/media_audio_file_reader.h"
#include "audio/loudness/media_loudness_analyzer.h"
#include "model/coding/coding.h"
#include "tools/show_file_io.h"

namespace vorlantic::tools {

namespace {

std::optional<double> parseNumber(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// To 0.01; nothing for a value that is absent or not finite.
nlohmann::json hundredths(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  const double rounded = std::round(*value * 100) / 100;
  return rounded == 0 ? 0.0 : rounded;
}

}  // namespace

std::string_view loudnessCommandUsage() {
  return "       vorlantic loudness FILE [--target LUFS]\n";
}

int loudnessCommand(const Arguments& args) {
  std::optional<std::string> file;
  double target = audio::MediaLoudnessCoordinator::defaultTargetLUFS;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--target" && i + 1 < args.size()) {
      const auto value = parseNumber(args[++i]);
      if (!value) {
        print(stderr, "vorlantic loudness: the target \"" + std::string(args[i]) +
                          "\" is not a loudness in LUFS.\n");
        return kUsageStatus;
      }
      target = *value;
    } else if (!file && !args[i].starts_with("--")) {
      file = std::string(args[i]);
    } else {
      file.reset();
      break;
    }
  }
  if (!file) {
    print(stderr, "Usage: vorlantic loudness FILE [--target LUFS]\n");
    return kUsageStatus;
  }

  const auto tracks = audio::MediaAudioFileReader::tracks(*file);
  if (!tracks.hasAudio) {
    print(stderr, tracks.hasVideo ? "The file " + *file + " has no sound to measure.\n"
                                  : "The file " + *file + " could not be read.\n");
    return 1;
  }
  const auto measurement = audio::MediaLoudnessAnalyzer::measure(*file, [] { return false; });
  if (!measurement) {
    print(stderr, "The sound of the file " + *file + " could not be read.\n");
    return 1;
  }
  const auto item = audio::MediaLoudnessCoordinator::itemLoudness(*measurement, target);
  const nlohmann::json output = {
      {"integratedLUFS", hundredths(measurement->integratedLUFS)},
      {"truePeakDBTP", hundredths(measurement->truePeakDBTP)},
      {"gainDecibels", hundredths(item.gainDecibels)},
      {"isPeakLimited", item.isPeakLimited},
  };
  print(stdout, writeJson(output));
  return 0;
}

}  // namespace vorlantic::tools
