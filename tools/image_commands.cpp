#include "tools/image_commands.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "model/coding/enum_strings.h"
#include "sources/image/animated_image_frames.h"
#include "sources/image/image_file_reader.h"
#include "tools/command_line.h"
#include "tools/exit_status.h"
#include "tools/media_commands.h"

namespace vorlantic::tools {

std::string_view imageCommandUsage() {
  return "vorlantic image inspect PATH [--canvas WxH] [--mode fit|fill|stretch] [--out "
         "OUT.png]\n";
}

namespace image_commands {

const CommandWords& inspectWords() {
  static const std::string usage = indentedUsage(imageCommandUsage());
  static const CommandWords words{"vorlantic image inspect", usage, {}};
  return words;
}

int usage(const std::string& problem) { return usageError(inspectWords(), problem); }

int failure(const std::string& problem) {
  std::fprintf(stderr, "vorlantic image inspect: %s\n", problem.c_str());
  return 1;
}

// "1920x1080": both sides positive whole numbers.
std::optional<ImageSize> canvasSize(std::string_view text) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto side = [](std::string_view digits) -> std::optional<int> {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 1)
      return std::nullopt;
    return value;
  };
  const auto width = side(text.substr(0, x));
  const auto height = side(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return ImageSize{static_cast<double>(*width), static_cast<double>(*height)};
}

int inspect(const std::vector<std::string_view>& args) {
  std::string pathWord, canvasWord, modeWord, outWord;
  CLI::App app;
  CLI::Option* pathGiven = app.add_option("PATH", pathWord);
  CLI::Option* canvasGiven = app.add_option("--canvas", canvasWord);
  CLI::Option* modeGiven = app.add_option("--mode", modeWord);
  CLI::Option* outGiven = app.add_option("--out", outWord);
  if (const std::optional<int> status = parseWords(app, args, inspectWords())) return *status;
  std::optional<ImageSize> canvas;
  if (*canvasGiven) {
    canvas = canvasSize(canvasWord);
    if (!canvas) return usage("--canvas takes WIDTHxHEIGHT, such as 1920x1080.");
  }
  VideoPresentationMode mode = VideoPresentationMode::fit;
  if (*modeGiven) {
    const auto parsed = fromString<VideoPresentationMode>(modeWord);
    if (!parsed) return usage("--mode takes fit, fill or stretch.");
    mode = *parsed;
  }
  std::optional<std::filesystem::path> out;
  if (*outGiven) out = std::filesystem::path(outWord);
  if (!*pathGiven) return usage("a path is needed.");
  const std::optional<std::filesystem::path> path = std::filesystem::path(pathWord);
  std::error_code error;
  if (std::filesystem::is_directory(*path, error)) {
    for (const std::filesystem::path& file : ImageFileReader::images(*path))
      std::printf("%s\n", file.string().c_str());
    return 0;
  }
  if (!std::filesystem::exists(*path, error))
    return failure("\"" + path->string() + "\" does not exist.");
  // A FIFO or device is never opened: the reader would refuse it or wait on it.
  if (!std::filesystem::is_regular_file(*path, error))
    return failure("\"" + path->string() + "\" is neither a file nor a folder.");
  if (!std::ifstream(*path, std::ios::binary))
    return failure("\"" + path->string() + "\" cannot be read.");
  const std::optional<ImageSize> size = ImageFileReader::pixelSize(*path);
  const std::optional<PixelBuffer> picture = ImageFileReader::image(*path, canvas, mode);
  if (!size || !picture) return failure("\"" + path->string() + "\" is no picture it can decode.");

  nlohmann::ordered_json report;
  report["width"] = static_cast<int>(size->width);
  report["height"] = static_cast<int>(size->height);
  const std::optional<int> longest =
      canvas ? ImageFileReader::decodedLongestSide(*size, *canvas, mode) : std::nullopt;
  report["decodedLongestSide"] =
      longest ? nlohmann::ordered_json(*longest) : nlohmann::ordered_json(nullptr);
  report["decodedWidth"] = picture->width();
  report["decodedHeight"] = picture->height();
  if (const auto frames =
          AnimatedImageFrames::make(*path, canvas, mode, AnimatedImageFrames::sessionBudgetBytes)) {
    nlohmann::ordered_json animation;
    animation["frameCount"] = frames->frameCount();
    animation["delays"] = frames->timing().delays;
    animation["loopCount"] = frames->timing().loopCount
                                 ? nlohmann::ordered_json(*frames->timing().loopCount)
                                 : nlohmann::ordered_json(nullptr);
    animation["frameWidth"] = frames->width();
    animation["frameHeight"] = frames->height();
    animation["keepsAllFrames"] = frames->keepsAll();
    report["animation"] = animation;
  } else {
    report["animation"] = nullptr;
  }
  if (out && !writePNG(*picture, *out)) return failure("cannot write \"" + out->string() + "\".");
  std::printf("%s\n", report.dump().c_str());
  return 0;
}

}  // namespace image_commands

int imageCommand(const std::vector<std::string_view>& args) {
  static const std::string usage = indentedUsage(imageCommandUsage());
  static constexpr Subcommand subcommands[] = {{"inspect", image_commands::inspect}};
  return runSubcommand({"vorlantic image", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools
