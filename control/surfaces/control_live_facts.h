#pragma once

// The facts of the control state that only the running engine knows: stream and
// recording health, data-source rows and overlay parameter definitions.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "control/surfaces/companion_state.h"
#include "model/data/data_table.h"
#include "model/sources/overlay_parameter_value.h"
#include "outputs/streaming/stream_output_controller.h"
#include "platform/uuid.h"
#include "sources/overlay/local_html_overlay_manifest.h"

namespace vorlantic {

struct ShowInput;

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

  // Elapsed and measured rates from the runtime, bit rates and destinations from the
  // statistics.
  static CompanionState::StreamHealth streamHealth(const StreamOutputStatistics& statistics,
                                                   const StreamRuntimeSummary& runtime);
  // The fields an overlay input's clients can set; none unless the input is an overlay
  // and its package's definitions are known.
  static std::optional<std::vector<CompanionState::OverlayField>> overlayFields(
      const ShowInput& of,
      const std::optional<std::vector<LocalHTMLOverlayParameterDefinition>>& definitions);
  // The record completed with the table's columns and selected row, when a reader runs.
  static CompanionState::DataSource dataSource(CompanionState::DataSource record,
                                               const std::optional<DataSnapshot>& snapshot);
};

}  // namespace vorlantic
