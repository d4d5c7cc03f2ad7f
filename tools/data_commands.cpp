#include "tools/data_commands.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "model/coding/enum_strings.h"
#include "sources/data/data_source_loader.h"
#include "sources/data/google_sheet_link.h"
#include "tools/exit_status.h"

namespace vorlantic::tools {

std::string_view dataCommandsUsage() {
  return "  vorlantic data read (--file PATH | --url ADDRESS) (--csv comma|semicolon|tab "
         "[--no-header] | --json ROWSPATH) [--connect-to HOST:PORT:ADDR:PORT]\n"
         "  vorlantic data sheet-url LINK\n";
}

namespace data_commands {

int usage(const std::string& problem) {
  std::fprintf(stderr, "vorlantic data: %s\n%s", problem.c_str(), dataCommandsUsage().data());
  return kUsageStatus;
}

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

int read(const std::vector<std::string_view>& args) {
  std::optional<DataSourceOrigin> origin;
  std::optional<CSVDataFormat::Delimiter> delimiter;
  bool header = true;
  std::optional<std::string> rowsPath;
  DataSourceLoader::SessionSettings settings = DataSourceLoader::SessionSettings::standard();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    const bool hasValue = i + 1 < args.size();
    if (word == "--file" && hasValue && !origin) {
      origin = DataSourceOrigin::localFile(std::string(args[++i]));
    } else if (word == "--url" && hasValue && !origin) {
      origin = DataSourceOrigin::remote(std::string(args[++i]));
    } else if (word == "--csv" && hasValue && !rowsPath) {
      delimiter = fromString<CSVDataFormat::Delimiter>(args[++i]);
      if (!delimiter) return usage("--csv takes comma, semicolon or tab.");
    } else if (word == "--no-header") {
      header = false;
    } else if (word == "--json" && hasValue && !delimiter) {
      rowsPath = std::string(args[++i]);
    } else if (word == "--connect-to" && hasValue) {
      settings.connectTo.emplace_back(args[++i]);
    } else {
      return usage("unexpected \"" + std::string(word) + "\".");
    }
  }
  if (!origin) return usage("--file or --url is needed.");
  if (!delimiter && !rowsPath) return usage("--csv or --json is needed.");
  if (!header && !delimiter) return usage("--no-header goes with --csv.");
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

}  // namespace data_commands

int dataCommand(const std::vector<std::string_view>& args) {
  if (args.empty()) return data_commands::usage("a subcommand is needed.");
  if (args[0] == "read") return data_commands::read({args.begin() + 1, args.end()});
  if (args[0] == "sheet-url") {
    if (args.size() != 2) return data_commands::usage("sheet-url takes one link.");
    const auto exportURL = GoogleSheetLink::csvExportURL(args[1]);
    if (!exportURL) return 1;
    std::printf("%s\n", exportURL->c_str());
    return 0;
  }
  return data_commands::usage("unknown subcommand \"" + std::string(args[0]) + "\".");
}

}  // namespace vorlantic::tools
