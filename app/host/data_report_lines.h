#pragma once

// The lines `vorlantic run --data` writes: one JSON object per finished data source read
// and per commanded cursor move, stamped with the seconds since the run began. Addresses
// are never written: they may carry tokens.

#include <optional>
#include <string>

namespace vorlantic {

class DataSourceRuntime;

std::string dataReadLine(double secondsSinceStart, const DataSourceRuntime& runtime,
                         const std::optional<std::string>& error);
std::string dataCursorLine(double secondsSinceStart, const DataSourceRuntime& runtime);

}  // namespace vorlantic
