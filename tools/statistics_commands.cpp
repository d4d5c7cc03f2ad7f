#include "tools/statistics_commands.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "model/coding/enum_strings.h"
#include "platform/file_io.h"
#include "sources/statistics/statistics_card_renderer.h"
#include "tools/command_line.h"
#include "tools/media_commands.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic::tools {

namespace {
constexpr std::string_view kRenderLine =
    "vorlantic statistics render [--size WxH] [--sections LIST|all|none] [--snapshot FILE] "
    "[--meter LABEL=LP,RP,LH,RH]... OUT.png";
}  // namespace

std::string_view statisticsCommandsUsage() {
  static const std::string lines = std::string(kRenderLine) + "\n";
  return lines;
}

namespace statistics_commands {

using S = StatisticsSnapshot;
using nlohmann::json;

// A snapshot in the record's field names; a status is {"live":{}} or
// {"retrying":{"attempt":2}}; what is missing keeps the empty snapshot's value.
S snapshotOf(const json& in) {
  S snapshot = S::empty();
  const auto optionalInt = [](const json& object, const char* key) -> std::optional<std::int64_t> {
    if (!object.contains(key) || object[key].is_null()) return std::nullopt;
    return object[key].get<std::int64_t>();
  };
  snapshot.isStreaming = in.value("isStreaming", false);
  for (const json& each : in.value("destinations", json::array())) {
    S::Destination destination;
    destination.name = each.value("name", "");
    const json status = each.value("status", json::object({{"off", json::object()}}));
    if (status.contains("connecting"))
      destination.status = S::Connecting{};
    else if (status.contains("live"))
      destination.status = S::Live{};
    else if (status.contains("failed"))
      destination.status = S::Failed{};
    else if (status.contains("retrying"))
      destination.status = S::Retrying{status["retrying"].value("attempt", std::int64_t{0})};
    destination.sentKilobits = optionalInt(each, "sentKilobits");
    destination.liveSeconds = optionalInt(each, "liveSeconds");
    snapshot.destinations.push_back(std::move(destination));
  }
  snapshot.cpuPercent = optionalInt(in, "cpuPercent");
  snapshot.gpuPercent = optionalInt(in, "gpuPercent");
  if (in.contains("memoryBytes") && !in["memoryBytes"].is_null())
    snapshot.memoryBytes = in["memoryBytes"].get<std::uint64_t>();
  for (const json& each : in.value("volumes", json::array())) {
    S::Volume volume;
    volume.name = each.value("name", "");
    volume.uses = each.value("uses", std::vector<std::string>{});
    volume.availableBytes = optionalInt(each, "availableBytes");
    volume.totalBytes = optionalInt(each, "totalBytes");
    snapshot.volumes.push_back(std::move(volume));
  }
  if (in.contains("recording")) {
    const json& r = in["recording"];
    snapshot.recording = {r.value("isRecording", false), r.value("elapsed", 0.0),
                          r.value("lostFrames", std::uint64_t{0}),
                          r.value("byteCount", std::int64_t{0})};
  }
  if (in.contains("inputRecording")) {
    const json& r = in["inputRecording"];
    snapshot.inputRecording = {r.value("isRecording", false), r.value("elapsed", 0.0),
                               r.value("inputCount", std::int64_t{0}),
                               r.value("troubledCount", std::int64_t{0}),
                               r.value("byteCount", std::int64_t{0})};
  }
  snapshot.hasSoloOutput = in.value("hasSoloOutput", false);
  return snapshot;
}

std::optional<float> number(std::string_view text) {
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<StatisticsCardRenderer::Meter> meterOf(std::string_view text) {
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  StatisticsCardRenderer::Meter meter;
  meter.label = std::string(text.substr(0, equals));
  float* fields[] = {&meter.level.leftPeak, &meter.level.rightPeak, &meter.level.leftHold,
                     &meter.level.rightHold};
  std::string_view rest = text.substr(equals + 1);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto comma = rest.find(',');
    if ((comma == std::string_view::npos) != (i == 3)) return std::nullopt;
    const auto value = number(rest.substr(0, comma));
    if (!value) return std::nullopt;
    *fields[i] = *value;
    if (comma != std::string_view::npos) rest = rest.substr(comma + 1);
  }
  return meter;
}

int render(const Arguments& args) {
  const std::string usage = usageText({&kRenderLine, 1});
  const CommandWords command{"vorlantic statistics render", usage, {}};
  std::string size = "1920x1080", sections = "all", snapshotFile, out;
  std::vector<std::string> meterTexts;
  CLI::App app;
  app.add_option("--size", size);
  app.add_option("--sections", sections);
  CLI::Option* snapshotGiven = app.add_option("--snapshot", snapshotFile);
  app.add_option("--meter", meterTexts)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  CLI::Option* outGiven = app.add_option("OUT", out);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*outGiven) return usageError(command, "where should the card be written?");

  int width = 0, height = 0;
  const auto x = size.find('x');
  if (x == std::string::npos ||
      std::from_chars(size.data(), size.data() + x, width).ec != std::errc{} ||
      std::from_chars(size.data() + x + 1, size.data() + size.size(), height).ec != std::errc{} ||
      width < 16 || height < 16 || width > 8192 || height > 8192)
    return usageError(command, "--size takes WIDTHxHEIGHT, each 16 to 8192.");

  StatisticsInputSettings settings = StatisticsInputSettings::default_();
  if (sections == "none") {
    settings = StatisticsInputSettings{};
  } else if (sections != "all") {
    std::vector<StatisticsSection> listed;
    std::size_t start = 0;
    while (start <= sections.size()) {
      const auto comma = std::min(sections.find(',', start), sections.size());
      const auto section = fromString<StatisticsSection>(sections.substr(start, comma - start));
      if (!section)
        return usageError(command, "--sections lists streams, system, recording, disk and meters.");
      listed.push_back(*section);
      start = comma + 1;
    }
    settings = StatisticsInputSettings(listed);
  }

  StatisticsSnapshot snapshot = StatisticsSnapshot::empty();
  if (*snapshotGiven) {
    try {
      const auto bytes = readWholeFile(snapshotFile, "statistics", "snapshot", 16 << 20);
      if (!bytes) {
        std::fprintf(stderr, "The snapshot %s does not exist.\n", snapshotFile.c_str());
        return 1;
      }
      snapshot = snapshotOf(json::parse(*bytes));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "The snapshot %s cannot be read: %s\n", snapshotFile.c_str(),
                   error.what());
      return 1;
    }
  }
  std::vector<StatisticsCardRenderer::Meter> meters;
  for (const std::string& text : meterTexts) {
    const auto meter = meterOf(text);
    if (!meter) return usageError(command, "--meter takes LABEL=LP,RP,LH,RH, linear amplitudes.");
    meters.push_back(*meter);
  }

  auto picture = PixelBuffer::make(width, height);
  if (!picture ||
      !StatisticsCardRenderer::draw(picture->mutableData(), width, height, picture->bytesPerRow(),
                                    settings, snapshot, meters)) {
    std::fprintf(stderr, "The card cannot be drawn.\n");
    return 1;
  }
  picture->setOpaque(true);
  if (!writePNG(*picture, std::filesystem::path(out))) {
    std::fprintf(stderr, "%s cannot be written.\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace statistics_commands

int statisticsCommand(const Arguments& args) {
  static const std::string usage = indentedUsage(statisticsCommandsUsage());
  static constexpr Subcommand subcommands[] = {{"render", statistics_commands::render}};
  return runSubcommand({"vorlantic statistics", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools
