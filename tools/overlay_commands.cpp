#include "tools/overlay_commands.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "model/coding/coding.h"
#include "model/document/last_show_store.h"
#include "model/overlay/overlay_text_shortcodes.h"
#include "sources/overlay/factory_overlay_catalog.h"
#include "sources/overlay/installed_font_families.h"
#include "sources/overlay/local_html_overlay_package.h"
#include "tools/command_line.h"

namespace vorlantic::tools {

namespace {
constexpr std::string_view kCheckLine = "vorlantic overlay check DIR [--values JSON]";
constexpr std::string_view kCatalogLine =
    "vorlantic overlay catalog [--folder DIR] [--search TEXT]";
constexpr std::string_view kFontsLine = "vorlantic overlay fonts [FAMILY]";
constexpr std::string_view kTextLine =
    "vorlantic overlay text [--now ISO] [--on-air-since ISO] TEXT";
}  // namespace

std::string_view overlayCommandsUsage() {
  static const std::string lines = std::string(kCheckLine) + "\n" + std::string(kCatalogLine) +
                                   "\n" + std::string(kFontsLine) + "\n" + std::string(kTextLine) +
                                   "\n";
  return lines;
}

namespace overlay_commands {

using Values = std::map<std::string, OverlayParameterValue>;

int check(const Arguments& args) {
  const std::string usage = usageText({&kCheckLine, 1});
  const CommandWords command{"vorlantic overlay check", usage, {}};
  std::string folder, values;
  CLI::App app;
  CLI::Option* folderGiven = app.add_option("DIR", folder);
  CLI::Option* valuesGiven = app.add_option("--values", values);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*folderGiven) return usageError(command, "which package folder should be checked?");
  Values stored;
  if (*valuesGiven) {
    try {
      stored = decodeJson<Values>(std::string_view(values));
    } catch (const Error& error) {
      return usageError(command,
                        "--values takes an object of stored values: " + error.description());
    }
  }
  try {
    const auto package = LocalHTMLOverlayPackage::load(folder);
    const std::string resolved = encodeDocument(
        [&](Encoder& e) { e.keyed().put("values", package.resolvedParameterValues(stored)); },
        JsonLayout::compact);
    std::printf("OK\n%s\n", resolved.c_str());
    return 0;
  } catch (const LocalHTMLOverlayPackageError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

int catalog(const Arguments& args) {
  const std::string usage = usageText({&kCatalogLine, 1});
  const CommandWords command{"vorlantic overlay catalog", usage, {}};
  std::string folder, search;
  CLI::App app;
  CLI::Option* folderGiven = app.add_option("--folder", folder);
  app.add_option("--search", search);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  const auto directory = *folderGiven ? FactoryOverlayCatalog::directoryURL(folder)
                                      : FactoryOverlayCatalog::directoryURL();
  std::vector<FactoryOverlay> overlays;
  if (directory) overlays = FactoryOverlayCatalog::overlays(*directory);
  nlohmann::json sections = nlohmann::json::array();
  for (const auto& section : FactoryOverlayCatalog::sections(overlays, search)) {
    nlohmann::json listed = nlohmann::json::array();
    for (const auto& overlay : section.overlays)
      listed.push_back(
          {{"id", overlay.id},
           {"summary", overlay.summary},
           {"thumbnail", overlay.thumbnailURL ? nlohmann::json(overlay.thumbnailURL->string())
                                              : nlohmann::json()}});
    sections.push_back(
        {{"category", std::string(title(section.category))}, {"overlays", std::move(listed)}});
  }
  std::printf("%s\n", sections.dump().c_str());
  return 0;
}

int fonts(const Arguments& args) {
  const std::string usage = usageText({&kFontsLine, 1});
  const CommandWords command{"vorlantic overlay fonts", usage, {}};
  std::string family;
  CLI::App app;
  CLI::Option* familyGiven = app.add_option("FAMILY", family);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*familyGiven) {
    for (const std::string& name : InstalledFontFamilies::all()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (!InstalledFontFamilies::names().contains(family)) {
    std::fprintf(stderr, "No font family named %s is installed.\n", family.c_str());
    return 1;
  }
  for (const OverlayFontFace& face : InstalledFontFamilies::faces(family))
    std::printf("%s\t%s\t%lld\t%s\n", face.postScriptName.c_str(), face.styleName.c_str(),
                static_cast<long long>(face.weight), face.isItalic ? "italic" : "upright");
  return 0;
}

int text(const Arguments& args) {
  const std::string usage = usageText({&kTextLine, 1});
  const CommandWords command{"vorlantic overlay text", usage, {}};
  std::string now, onAir, text;
  CLI::App app;
  CLI::Option* nowGiven = app.add_option("--now", now);
  CLI::Option* onAirGiven = app.add_option("--on-air-since", onAir);
  CLI::Option* textGiven = app.add_option("TEXT", text);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*textGiven) return usageError(command, "which text should be resolved?");
  OverlayTextShortcodes::Context context{std::chrono::system_clock::now(), std::nullopt,
                                         ShortcodeCalendar::current()};
  if (*nowGiven) {
    const auto parsed = parseISO8601(now);
    if (!parsed) return usageError(command, "--now takes a date such as 2025-03-07T18:30:00Z.");
    context.now = *parsed;
  }
  if (*onAirGiven) {
    context.onAirSince = parseISO8601(onAir);
    if (!context.onAirSince)
      return usageError(command, "--on-air-since takes a date such as 2025-03-07T18:30:00Z.");
  }
  std::printf("%s\n", OverlayTextShortcodes::resolving(text, context).c_str());
  return 0;
}

}  // namespace overlay_commands

int overlayCommand(const Arguments& args) {
  namespace oc = overlay_commands;
  static const std::string usage = indentedUsage(overlayCommandsUsage());
  static constexpr Subcommand subcommands[] = {
      {"check", oc::check}, {"catalog", oc::catalog}, {"fonts", oc::fonts}, {"text", oc::text}};
  return runSubcommand({"vorlantic overlay", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools
