#include "app/host/data_report_lines.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "sources/data/data_source_runtime.h"

namespace vorlantic {

namespace {

double dataLineSeconds(double seconds) { return std::round(seconds * 1000) / 1000; }

nlohmann::ordered_json dataLineHead(double secondsSinceStart, const DataSourceRuntime& runtime) {
  nlohmann::ordered_json line;
  line["t"] = dataLineSeconds(secondsSinceStart);
  line["dataSource"] = runtime.source().id.string();
  line["name"] = runtime.source().name;
  return line;
}

}  // namespace

std::string dataReadLine(double secondsSinceStart, const DataSourceRuntime& runtime,
                         const std::optional<std::string>& error) {
  nlohmann::ordered_json line = dataLineHead(secondsSinceStart, runtime);
  line["read"] = error ? "failed" : "ok";
  line["rows"] = runtime.table().rows.size();
  line["cursor"] = runtime.selectedRowIndex();
  if (error) line["error"] = *error;
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dataCursorLine(double secondsSinceStart, const DataSourceRuntime& runtime) {
  nlohmann::ordered_json line = dataLineHead(secondsSinceStart, runtime);
  line["cursor"] = runtime.selectedRowIndex();
  line["rows"] = runtime.table().rows.size();
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vorlantic
