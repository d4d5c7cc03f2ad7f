#include "tools/data_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "model/coding/enum_strings.h"
#include "sources/data/data_source_loader.h"
#include "sources/data/google_sheet_link.h"
#include "tools/command_line.h"
#include "tools/exit_status.h"

namespace vorlantic::tools {

namespace {
constexpr std::string_view kReadLine =
    "vorlantic data read (--file PATH | --url ADDRESS) (--csv comma|semicolon|tab "
    "[--no-header] | --json ROWSPATH) [--connect-to HOST:PORT:ADDR:PORT]";
constexpr std::string_view kSheetLine = "vorlantic data sheet-url LINK";
}  // namespace

std::string_view dataCommandsUsage() {
  static const std::string lines = std::string(kReadLine) + "\n" + std::string(kSheetLine) + "\n";
  return lines;
}

namespace data_commands {

nlohmann::json tableJSON(const DataTable& table) {
  nlohmann::json rows = nlohmann::json::array();
  for (const DataRow& row : table.rows) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [field, value] : row.values) {
      nlohmann::json cell;
      if (const auto* text = std::get_if<DataValue::Text>(&value.value)) {
        cell = {{"kind", "text"}, {"value", text->value}};
      } else if (const auto* number = std::get_if<DataValue::Number>(&value.value)) {
        cell = {{"kind", "number"}, {"value", number->value}};
      } else if (const auto* boolean = std::get_if<DataValue::Boolean>(&value.value)) {
        cell = {{"kind", "boolean"}, {"value", boolean->value}};
      } else {
        continue;  // absent values are left out
      }
      cell["displayText"] = value.displayText();
      object[field] = std::move(cell);
    }
    rows.push_back(std::move(object));
  }
  return {{"fields", table.fields}, {"rows", std::move(rows)}};
}

int read(const Arguments& args) {
  const std::string usage = usageText({&kReadLine, 1});
  const CommandWords command{"vorlantic data read", usage, {}};
  std::string file, url, csv, json;
  std::vector<std::string> connectTo;
  bool noHeader = false;
  CLI::App app;
  CLI::Option* fileGiven = app.add_option("--file", file);
  CLI::Option* urlGiven = app.add_option("--url", url);
  CLI::Option* csvGiven = app.add_option("--csv", csv);
  CLI::Option* jsonGiven = app.add_option("--json", json);
  app.add_flag("--no-header", noHeader);
  app.add_option("--connect-to", connectTo)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (*fileGiven && *urlGiven) return usageError(command, "--file and --url name one source each.");
  if (*csvGiven && *jsonGiven) return usageError(command, "--csv and --json name one format each.");
  std::optional<DataSourceOrigin> origin;
  if (*fileGiven) origin = DataSourceOrigin::localFile(file);
  if (*urlGiven) origin = DataSourceOrigin::remote(url);
  std::optional<CSVDataFormat::Delimiter> delimiter;
  if (*csvGiven) {
    delimiter = fromString<CSVDataFormat::Delimiter>(csv);
    if (!delimiter) return usageError(command, "--csv takes comma, semicolon or tab.");
  }
  std::optional<std::string> rowsPath;
  if (*jsonGiven) rowsPath = json;
  const bool header = !noHeader;
  DataSourceLoader::SessionSettings settings = DataSourceLoader::SessionSettings::standard();
  for (std::string& each : connectTo) settings.connectTo.push_back(std::move(each));
  if (!origin) return usageError(command, "--file or --url is needed.");
  if (!delimiter && !rowsPath) return usageError(command, "--csv or --json is needed.");
  if (!header && !delimiter) return usageError(command, "--no-header goes with --csv.");
  const DataSourceFormat format = delimiter ? DataSourceFormat{CSVDataFormat{*delimiter, header}}
                                            : DataSourceFormat{JSONDataFormat{*rowsPath}};
  try {
    const DataSourceLoader loader(std::make_shared<DataSourceLoader::Session>(std::move(settings)));
    const DataTable table = loader.load(*origin, format);
    std::printf("%s\n", tableJSON(table).dump().c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

int sheetURL(const Arguments& args) {
  const std::string usage = usageText({&kSheetLine, 1});
  const CommandWords command{"vorlantic data sheet-url", usage, {}};
  std::string link;
  CLI::App app;
  CLI::Option* given = app.add_option("LINK", link);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (!*given) return usageError(command, "which link should be read?");
  const auto exportURL = GoogleSheetLink::csvExportURL(link);
  if (!exportURL) return 1;
  std::printf("%s\n", exportURL->c_str());
  return 0;
}

}  // namespace data_commands

int dataCommand(const Arguments& args) {
  namespace dc = data_commands;
  static const std::string usage = indentedUsage(dataCommandsUsage());
  static constexpr Subcommand subcommands[] = {{"read", dc::read}, {"sheet-url", dc::sheetURL}};
  return runSubcommand({"vorlantic data", usage, {}}, args, subcommands);
}

}  // namespace vorlantic::tools
