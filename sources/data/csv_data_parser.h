#pragma once

// Quoted CSV text into a table of text values. No text is malformed: stray and unmatched
// quotes and ragged rows all give a table; only the feed limits and cancellation throw.

#include <stop_token>
#include <string_view>

#include "model/data/data_table.h"
#include "model/data/show_data_source.h"

namespace vorlantic {

struct CSVDataParser {
  CSVDataParser() = delete;

  // Throws DataSourceBudgetError (tooManyCells, tooManyRows) or CancellationError.
  static DataTable parse(std::string_view text, const CSVDataFormat& format,
                         const std::stop_token& cancel = {});
};

}  // namespace vorlantic
