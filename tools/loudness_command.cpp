#include "tools/loudness_command.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "audio/engine/loudness/media_loudness_coordinator.h"
#include "audio/loudness/media_audio_file_reader.h"
#include "audio/loudness/media_loudness_analyzer.h"
#include "model/coding/coding.h"
#include "model/sources/media_file_input_settings.h"
#include "tools/command_line.h"
#include "tools/exit_status.h"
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

std::string_view loudnessCommandUsage() { return "vorlantic loudness FILE [--target LUFS]"; }

int loudnessCommand(const Arguments& args) {
  static const std::string usage = "Usage: " + std::string(loudnessCommandUsage()) + "\n";
  const CommandWords command{"vorlantic loudness", usage, {}};
  std::string fileWord;
  std::string targetWord;
  CLI::App app;
  CLI::Option* fileGiven = app.add_option("FILE", fileWord);
  CLI::Option* targetGiven = app.add_option("--target", targetWord);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*fileGiven) return usageError(command, "which file should be measured?");
  const std::optional<std::string> file = fileWord;
  double target = audio::MediaLoudnessCoordinator::defaultTargetLUFS;
  if (*targetGiven) {
    const auto value = parseNumber(targetWord);
    if (!value) {
      print(stderr,
            "vorlantic loudness: the target \"" + targetWord + "\" is not a loudness in LUFS.\n");
      return kUsageStatus;
    }
    // The range a media input's target may take.
    if (*value < MediaFileInputSettings::minimumLoudnessTargetLUFS ||
        *value > MediaFileInputSettings::maximumLoudnessTargetLUFS) {
      print(
          stderr,
          "vorlantic loudness: the target " + targetWord + " LUFS is outside " +
              std::to_string(static_cast<int>(MediaFileInputSettings::minimumLoudnessTargetLUFS)) +
              " to " +
              std::to_string(static_cast<int>(MediaFileInputSettings::maximumLoudnessTargetLUFS)) +
              " LUFS.\n");
      return kUsageStatus;
    }
    target = *value;
  }
  if (const std::optional<std::string> refusal = irregularFileRefusal(*file)) {
    print(stderr, *refusal + "\n");
    return 1;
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
