#pragma once

// The figures of the statistics card; declared here for the interfaces that pass them on.

namespace vorlantic {
struct StatisticsSnapshot;
}  // namespace vorlantic
