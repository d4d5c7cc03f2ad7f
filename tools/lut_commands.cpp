#include "tools/lut_commands.h"
#include "tools/exit_status.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "model/coding/coding.h"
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
  std::optional<InputColorTransform::RGB> sample;
  if (args.size() == 5 && args[1] == "--sample") {
    const auto red = component(args[2]);
    const auto green = component(args[3]);
    const auto blue = component(args[4]);
    if (red && green && blue) sample = InputColorTransform::RGB{*red, *green, *blue};
  }
  if (!(args.size() == 1 || sample)) {
    print(stderr, "Usage: vorlantic lut check FILE.cube [--sample R G B]\n");
    return kUsageStatus;
  }
  std::string output;
  try {
    InputColorTransform::Look look{CubeLUT::read(std::string(args[0])), 1};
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

std::string_view lutCommandsUsage() {
  return "       vorlantic lut check FILE.cube [--sample R G B]\n";
}

int lutCommand(const Arguments& args) {
  const std::string usage = "Usage:" + std::string(lutCommandsUsage().substr(6));
  if (args.empty()) {
    print(stderr, usage);
    return kUsageStatus;
  }
  const Arguments rest(args.begin() + 1, args.end());
  if (args[0] == "check") return checkLut(rest);
  print(stderr, "vorlantic lut: unknown command \"" + std::string(args[0]) + "\".\n");
  print(stderr, usage);
  return kUsageStatus;
}

}  // namespace vorlantic::tools
