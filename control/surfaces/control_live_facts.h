#pragma once

// The facts of the control state that only the running engine knows: stream and
// recording health, data-source rows and overlay parameter definitions.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/data/data_table.h"
#include "outputs/streaming/stream_output_controller.h"
#include "platform/uuid.h"
#include "sources/overlay/local_html_overlay_manifest.h"

namespace vorlantic {

struct CompanionState {
  struct StreamHealth {
    std::int64_t elapsedSeconds = 0;
    std::int64_t bitrateKilobits = 0;
    std::int64_t targetKilobits = 0;
    std::int64_t measuredKilobits = 0;
    bool operator==(const StreamHealth&) const = default;
  };
  struct RecordingHealth {
    std::int64_t elapsedSeconds = 0;
    bool operator==(const RecordingHealth&) const = default;
  };
};

struct ControlLiveFacts {
  struct DataSnapshot {
    DataTable table;
    std::int64_t selectedRowIndex = 0;
    bool operator==(const DataSnapshot&) const = default;
  };

  std::optional<CompanionState::StreamHealth> stream;
  std::optional<CompanionState::RecordingHealth> recording;
  std::map<Uuid, DataSnapshot> dataSources;
  std::map<Uuid, std::vector<LocalHTMLOverlayParameterDefinition>> overlayDefinitions;

  bool operator==(const ControlLiveFacts&) const = default;

  // Elapsed and measured rates from the runtime, bit rates from the statistics.
  static CompanionState::StreamHealth streamHealth(const StreamOutputStatistics& statistics,
                                                   const StreamRuntimeSummary& runtime) {
    CompanionState::StreamHealth health;
    health.elapsedSeconds = static_cast<std::int64_t>(runtime.elapsed);
    health.bitrateKilobits = statistics.videoBitrateKilobits;
    health.targetKilobits = statistics.configuredVideoBitrateKilobits;
    health.measuredKilobits = runtime.measuredKilobitsPerSecond;
    return health;
  }
};

}  // namespace vorlantic
