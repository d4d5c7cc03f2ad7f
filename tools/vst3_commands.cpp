#include "tools/vst3_commands.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "audio/engine/vst3/catalog/vst3_launch_check.h"
#include "audio/engine/vst3/vst3_runtime_preparation_model.h"
#include "model/audio/vorlantic_vst3_preset_file.h"
#include "platform/file_io.h"
#include "platform/main_queue.h"
#include "tools/command_line.h"

namespace vorlantic::tools {

namespace {
constexpr std::string_view kListLine = "vorlantic vst3 list [--refresh]";
constexpr std::string_view kCheckLine = "vorlantic vst3 check";
constexpr std::string_view kLeftOutLine = "vorlantic vst3 left-out";
constexpr std::string_view kRetryLine = "vorlantic vst3 retry PATH";
constexpr std::string_view kReadLine = "vorlantic vst3 preset read FILE";
constexpr std::string_view kWriteLine =
    "vorlantic vst3 preset write --class ID --component FILE [--controller FILE] OUT";
// A preset or a plug-in state read whole: far beyond any real one.
constexpr std::size_t kStateLimit = 256u << 20;
}  // namespace

std::string_view vst3CommandsUsage() {
  static const std::string lines = std::string(kListLine) + "\n" + std::string(kCheckLine) + "\n" +
                                   std::string(kLeftOutLine) + "\n" + std::string(kRetryLine) +
                                   "\n" + std::string(kReadLine) + "\n" + std::string(kWriteLine) +
                                   "\n";
  return lines;
}

namespace vst3_commands {

std::string base64(const Data& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t chunk = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    text += alphabet[(chunk >> 18) & 63];
    text += alphabet[(chunk >> 12) & 63];
    text += i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
  }
  return text;
}

std::optional<Data> readData(const std::string& path) {
  const std::optional<std::string> text = readWholeFile(path, "VST3Preset", "file", kStateLimit);
  if (!text) return std::nullopt;
  return Data(text->begin(), text->end());
}

// A model of the catalog as a show has it: the cache, once taken.
std::shared_ptr<VST3RuntimePreparationModel> cachedCatalog() {
  const auto model = VST3RuntimePreparationModel::live();
  model->loadCachedCatalogIfNeeded();
  return model;
}

// The catalog from the cache, one JSON line per effect and per module issue; --refresh
// reads every module through the helper first (and writes the cache).
int list(const Arguments& args) {
  const std::string usage = usageText({&kListLine, 1});
  const CommandWords command{"vorlantic vst3 list", usage, {}};
  bool refresh = false;
  CLI::App app;
  app.add_flag("--refresh", refresh);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  const auto model = cachedCatalog();
  if (refresh) model->refresh();
  for (const VST3CatalogPlugin& plugin : model->snapshot().plugins) {
    const nlohmann::json line = {{"kind", "plugin"},
                                 {"moduleIdentifier", plugin.id.moduleIdentifier},
                                 {"modulePath", plugin.modulePath},
                                 {"classIdentifier", plugin.id.classIdentifier},
                                 {"name", plugin.name},
                                 {"vendor", plugin.vendor},
                                 {"version", plugin.version}};
    std::printf("%s\n", line.dump().c_str());
  }
  for (const VST3CatalogIssue& issue : model->snapshot().issues) {
    const nlohmann::json line = {
        {"kind", "issue"}, {"modulePath", issue.modulePath}, {"message", issue.message}};
    std::printf("%s\n", line.dump().c_str());
  }
  return 0;
}

// The modules left out of the cached catalog: path, a tab and the reason's text.
int leftOut(const Arguments& args) {
  const std::string usage = usageText({&kLeftOutLine, 1});
  const CommandWords command{"vorlantic vst3 left-out", usage, {}};
  CLI::App app;
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  const auto model = cachedCatalog();
  for (const auto& [path, module] : model->leftOut())
    std::printf("%s\t%s\n", path.c_str(), operatorText(module.reason).c_str());
  return 0;
}

// Reads one module again through the helper; prints the model's answer, if any.
int retry(const Arguments& args) {
  const std::string usage = usageText({&kRetryLine, 1});
  const CommandWords command{"vorlantic vst3 retry", usage, {}};
  std::string path;
  CLI::App app;
  CLI::Option* given = app.add_option("PATH", path);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*given) return usageError(command, "which module should be read again?");
  if (const std::optional<std::string> answer = cachedCatalog()->retry(path))
    std::printf("%s\n", answer->c_str());
  return 0;
}

// The launch check alone: the modules new or changed since the cache was written are read
// through the helper, with a progress line each on standard error; the notice goes to
// standard output.
int check(const Arguments& args) {
  const std::string usage = usageText({&kCheckLine, 1});
  const CommandWords command{"vorlantic vst3 check", usage, {}};
  CLI::App app;
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  VST3LaunchCheck& launch = VST3LaunchCheck::shared();
  launch.start(VST3LaunchCheck::liveSources(), [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  });
  MainQueue::shared().runUntil([&] { return launch.isFinished(); }, std::chrono::hours(24));
  if (const std::optional<std::string> notice = launch.takeNotice())
    std::printf("%s\n", notice->c_str());
  return 0;
}

int presetRead(const Arguments& args) {
  const std::string usage = usageText({&kReadLine, 1});
  const CommandWords command{"vorlantic vst3 preset read", usage, {}};
  std::string file;
  CLI::App app;
  CLI::Option* given = app.add_option("FILE", file);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*given) return usageError(command, "which preset should be read?");
  try {
    const std::optional<Data> bytes = readData(file);
    if (!bytes) {
      std::fprintf(stderr, "vorlantic vst3 preset read: %s does not exist.\n", file.c_str());
      return 1;
    }
    const VorlanticVST3PresetFile preset = VorlanticVST3PresetFile::presetFromData(*bytes);
    nlohmann::json out = {{"classIdentifier", preset.classIdentifier()},
                          {"componentState", base64(preset.componentState())},
                          {"controllerState", nullptr}};
    if (preset.controllerState()) out["controllerState"] = base64(*preset.controllerState());
    std::printf("%s\n", out.dump().c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vorlantic vst3 preset read: %s\n", error.what());
    return 1;
  }
}

int presetWrite(const Arguments& args) {
  const std::string usage = usageText({&kWriteLine, 1});
  const CommandWords command{"vorlantic vst3 preset write", usage, {}};
  std::string classID, component, controller, out;
  CLI::App app;
  CLI::Option* classGiven = app.add_option("--class", classID);
  CLI::Option* componentGiven = app.add_option("--component", component);
  CLI::Option* controllerGiven = app.add_option("--controller", controller);
  CLI::Option* outGiven = app.add_option("OUT", out);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*classGiven) return usageError(command, "--class is needed.");
  if (!*componentGiven) return usageError(command, "--component is needed.");
  if (!*outGiven) return usageError(command, "where should the preset go?");
  try {
    const std::optional<Data> componentState = readData(component);
    if (!componentState) {
      std::fprintf(stderr, "vorlantic vst3 preset write: %s does not exist.\n", component.c_str());
      return 1;
    }
    std::optional<Data> controllerState;
    if (*controllerGiven) {
      controllerState = readData(controller);
      if (!controllerState) {
        std::fprintf(stderr, "vorlantic vst3 preset write: %s does not exist.\n",
                     controller.c_str());
        return 1;
      }
    }
    const Data preset =
        VorlanticVST3PresetFile::dataForPreset(classID, *componentState, controllerState);
    writeFileAtomically(
        out, std::string_view(reinterpret_cast<const char*>(preset.data()), preset.size()),
        "VST3Preset", "preset");
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vorlantic vst3 preset write: %s\n", error.what());
    return 1;
  }
}

int preset(const Arguments& args) {
  static const std::string usage =
      indentedUsage(std::string(kReadLine) + "\n" + std::string(kWriteLine) + "\n");
  static constexpr Subcommand subcommands[] = {{"read", presetRead}, {"write", presetWrite}};
  return runSubcommand({"vorlantic vst3 preset", usage, {}}, args, subcommands);
}

}  // namespace vst3_commands

int vst3Command(const Arguments& args) {
  namespace vc = vst3_commands;
  static const std::string usage = indentedUsage(vst3CommandsUsage());
  static constexpr Subcommand subcommands[] = {{"list", vc::list},
                                               {"check", vc::check},
                                               {"left-out", vc::leftOut},
                                               {"retry", vc::retry},
                                               {"preset", vc::preset}};
  return runSubcommand({"vorlantic vst3", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools
