#include "tools/lut_commands.h"
#include "tools/exit_status.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "model/coding/coding.h"
#include "tools/command_line.h"
#include "tools/show_file_io.h"
#include "video/picture/cube_lut.h"
#include "video/picture/input_color_transform.h"

namespace vorlantic::tools {

namespace {

// A component given on the command line, read without the user's locale.
std::optional<double> component(std::string_view text) {
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

nlohmann::json rgb(const InputColorTransform::RGB& colour) {
  return nlohmann::json::array({colour.red, colour.green, colour.blue});
}

nlohmann::json table(const CubeLUT::Table& table) {
  return {{"size", table.size},
          {"domainMin", rgb(table.domainMin)},
          {"domainMax", rgb(table.domainMax)}};
}

int checkLut(const Arguments& args) {
  const CommandWords command{
      "vorlantic lut check", "Usage: vorlantic lut check FILE.cube [--sample R G B]\n", {}};
  std::string file;
  std::vector<std::string> components;
  CLI::App app;
  CLI::Option* given = app.add_option("FILE.cube", file);
  CLI::Option* sampled = app.add_option("--sample", components)->expected(3);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*given) return usageError(command, "which LUT file?");
  std::optional<InputColorTransform::RGB> sample;
  if (*sampled) {
    const auto red = component(components[0]);
    const auto green = component(components[1]);
    const auto blue = component(components[2]);
    if (!red || !green || !blue)
      return usageError(command, "--sample takes three numbers, red, green and blue.");
    sample = InputColorTransform::RGB{*red, *green, *blue};
  }
  if (const std::optional<std::string> refusal = irregularFileRefusal(file)) {
    print(stderr, *refusal + "\n");
    return 1;
  }
  std::string output;
  try {
    InputColorTransform::Look look{CubeLUT::read(file), 1};
    nlohmann::json result = nlohmann::json::object();
    if (look.lut.title) result["title"] = *look.lut.title;
    if (look.lut.oneDimensional) result["oneDimensional"] = table(*look.lut.oneDimensional);
    if (look.lut.threeDimensional) result["threeDimensional"] = table(*look.lut.threeDimensional);
    result["bakeDimension"] = look.lut.bakeDimension();
    if (sample) result["sample"] = rgb(InputColorTransform::applyingLook(*sample, look));
    output = writeJson(result);
  } catch (const std::exception& error) {
    print(stderr, std::string(error.what()) + "\n");
    return 1;
  }
  print(stdout, output);
  return 0;
}

}  // namespace

std::string_view lutCommandsUsage() { return "vorlantic lut check FILE.cube [--sample R G B]\n"; }

int lutCommand(const Arguments& args) {
  static const std::string usage = indentedUsage(lutCommandsUsage());
  static constexpr Subcommand subcommands[] = {{"check", checkLut}};
  return runSubcommand({"vorlantic lut", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools
