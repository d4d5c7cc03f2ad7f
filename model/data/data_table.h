#pragma once

// The table a data source is read into: rows of named values, as the CSV and JSON parsers
// build it and as overlays, the data views and automation read it. Plain values; any
// thread may make and read them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.h"

namespace vorlantic {

struct DataValue {
  struct Text {
    std::string value;
    bool operator==(const Text&) const = default;
  };
  struct Number {
    double value = 0;
    bool operator==(const Number&) const = default;
  };
  struct Boolean {
    bool value = false;
    bool operator==(const Boolean&) const = default;
  };
  // Present in the source without a usable value (a JSON null).
  struct Absent {
    bool operator==(const Absent&) const = default;
  };

  std::variant<Text, Number, Boolean, Absent> value;

  static DataValue text(std::string value) { return {Text{std::move(value)}}; }
  static DataValue number(double value) { return {Number{value}}; }
  static DataValue boolean(bool value) { return {Boolean{value}}; }
  static DataValue absent() { return {Absent{}}; }

  // A number in the user's current locale with at most 6 fraction digits, no trailing
  // zeros and no grouping; "true" or "false"; absent as the empty text.
  std::string displayText() const;

  bool operator==(const DataValue&) const = default;
};

struct DataRow {
  std::map<std::string, DataValue> values;
  bool operator==(const DataRow&) const = default;
};

struct DataTable {
  std::vector<std::string> fields;  // column order: header order for CSV, sorted for JSON
  std::vector<DataRow> rows;

  static const DataTable& empty();

  // The first row whose value in `field`, as display text, is canonically equivalent to
  // `key`; a row without the field counts as the empty text there.
  std::optional<std::size_t> indexOfRow(std::string_view key, std::string_view field) const;

  bool operator==(const DataTable&) const = default;
};

// The limits that keep one feed from taking unbounded memory or time.
class DataSourceBudgetError : public Error {
 public:
  enum class Kind { tooManyBytes, tooManyRows, tooManyCells, tooMuchStructure };

  static constexpr std::int64_t maximumBytes = 8'388'608;
  static constexpr std::int64_t maximumRows = 10'000;
  static constexpr std::int64_t maximumCells = 100'000;
  static constexpr std::int64_t maximumStructure = 400'000;

  DataSourceBudgetError(Kind kind, std::int64_t limit);

  static DataSourceBudgetError tooManyBytes(std::int64_t limit = maximumBytes) {
    return {Kind::tooManyBytes, limit};
  }
  static DataSourceBudgetError tooManyRows(std::int64_t limit = maximumRows) {
    return {Kind::tooManyRows, limit};
  }
  static DataSourceBudgetError tooManyCells(std::int64_t limit = maximumCells) {
    return {Kind::tooManyCells, limit};
  }
  static DataSourceBudgetError tooMuchStructure(std::int64_t limit = maximumStructure) {
    return {Kind::tooMuchStructure, limit};
  }

  Kind kind() const noexcept { return kind_; }
  std::int64_t limit() const noexcept { return limit_; }

  bool operator==(const DataSourceBudgetError& other) const {
    return kind_ == other.kind_ && limit_ == other.limit_;
  }

 private:
  Kind kind_;
  std::int64_t limit_;
};

}  // namespace vorlantic
