#pragma once

// The runtimes of the show's data sources, whose rows feed overlay parameters. Not in
// this build: no source is read, so there are no runtimes and no rows.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/data/show_data_source.h"
#include "platform/uuid.h"

namespace vorlantic {

// A row maps a column name to its value's text.
using DataRow = std::map<std::string, std::string>;

struct DataTable {
  std::vector<std::string> fields;
  std::vector<DataRow> rows;
  bool operator==(const DataTable&) const = default;
};

struct DataSourceRuntime {
  DataTable table;
  int selectedRowIndex = 0;
};

class DataSourceCoordinator {
 public:
  void synchronize(const std::vector<ShowDataSource>& sources) { sources_ = sources; }
  std::shared_ptr<DataSourceRuntime> runtime(const Uuid& /*for_*/) const { return nullptr; }
  std::optional<DataRow> row(const Uuid& /*forSource*/, int /*selection*/) const {
    return std::nullopt;
  }
  void stop() {}

 private:
  std::vector<ShowDataSource> sources_;
};

}  // namespace vorlantic
