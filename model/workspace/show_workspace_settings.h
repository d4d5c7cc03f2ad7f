#pragma once

#include <map>
#include <optional>
#include <string>

#include "model/coding/coding.h"
#include "model/control/control_color.h"
#include "model/workspace/input_card_size.h"
#include "model/workspace/operator_side_panel.h"

namespace vorlantic {

// The layout of the operator window saved with the show, so that a show opens as the
// operator left it. The fractions are carried as written; the window's dividers keep
// them in range and the show check bounds the mixer width.
struct ShowWorkspaceSettings {
  double audioMixerWidthFraction = 0.33;
  double replayPanelWidthFraction = 0.28;
  double switcherDeckHeightFraction = 0.55;
  OperatorSidePanel visibleSidePanel = OperatorSidePanel::none;
  bool isAudioMixerUndocked = false;
  bool isReplayPanelUndocked = false;
  bool isDataPanelUndocked = false;
  bool isMediaPanelUndocked = false;
  bool isNotesPanelUndocked = false;
  bool isMultiviewUndocked = false;
  InputCardSize inputCardSize = InputCardSize::standard;
  // The operator's names of the input colour tabs, kept as typed.
  std::map<ControlColor, std::string> inputColorTabNames;
  // Absent: all inputs.
  std::optional<ControlColor> selectedInputColorTab;

  bool operator==(const ShowWorkspaceSettings&) const = default;

  static const ShowWorkspaceSettings& default_();
};

VORLANTIC_CODABLE(ShowWorkspaceSettings);

}  // namespace vorlantic
