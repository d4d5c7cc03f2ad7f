#pragma once

// A JSON document into a table: each element of the list at the rows path is one row, its
// nested objects and arrays flattened into fields named by their paths below the element.

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "model/data/data_table.h"
#include "model/data/show_data_source.h"

namespace vorlantic {

struct JSONDataParser {
  JSONDataParser() = delete;

  static constexpr std::int64_t maximumLevels = 64;

  class ParseError : public Error {
   public:
    enum class Kind { rowsPathNotFound, rowsPathIsNotAnArray, nestedTooDeeply, notJSON };

    static ParseError rowsPathNotFound(std::string path);
    static ParseError rowsPathIsNotAnArray(std::string path);
    static ParseError nestedTooDeeply(std::int64_t limit = maximumLevels);
    static ParseError notJSON();

    Kind kind() const noexcept { return kind_; }
    const std::string& path() const noexcept { return path_; }
    std::int64_t limit() const noexcept { return limit_; }

    bool operator==(const ParseError& other) const {
      return kind_ == other.kind_ && path_ == other.path_ && limit_ == other.limit_;
    }

   private:
    ParseError(Kind kind, std::string description, std::string path, std::int64_t limit);
    Kind kind_;
    std::string path_;
    std::int64_t limit_;
  };

  // The bytes as they came: UTF-8, or UTF-16 or UTF-32 that starts with its byte order
  // mark. Throws ParseError, DataSourceBudgetError or CancellationError.
  static DataTable parse(std::string_view bytes, const JSONDataFormat& format,
                         const std::stop_token& cancel = {});
};

}  // namespace vorlantic
