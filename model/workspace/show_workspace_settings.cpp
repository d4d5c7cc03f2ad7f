#include "model/workspace/show_workspace_settings.h"

namespace vorlantic {

const ShowWorkspaceSettings& ShowWorkspaceSettings::default_() {
  static const ShowWorkspaceSettings value;
  return value;
}

// Keys are read in a fixed order so that the first failing key is the one reported.
ShowWorkspaceSettings Coding<ShowWorkspaceSettings>::decode(const Decoder& d) {
  const auto c = d.keyed();
  const ShowWorkspaceSettings& fallback = ShowWorkspaceSettings::default_();
  ShowWorkspaceSettings value;
  value.audioMixerWidthFraction = c.require<double>("audioMixerWidthFraction");
  value.replayPanelWidthFraction =
      c.read("replayPanelWidthFraction", fallback.replayPanelWidthFraction);
  value.switcherDeckHeightFraction =
      c.read("switcherDeckHeightFraction", fallback.switcherDeckHeightFraction);
  value.inputCardSize = c.read("inputCardSize", fallback.inputCardSize);

  // Names under colours this version does not know are dropped, not refused, so that a
  // show from a newer palette still opens.
  const auto names = c.read<std::map<std::string, std::string>>("inputColorTabNames", {});
  for (const auto& [raw, name] : names)
    if (const auto color = controlColorFromRawValue(raw))
      value.inputColorTabNames.emplace(*color, name);
  if (const auto selected = c.optional<std::string>("selectedInputColorTab"))
    value.selectedInputColorTab = controlColorFromRawValue(*selected);

  value.isAudioMixerUndocked = c.read("isAudioMixerUndocked", false);
  value.isReplayPanelUndocked = c.read("isReplayPanelUndocked", false);
  value.isDataPanelUndocked = c.read("isDataPanelUndocked", false);
  value.isMediaPanelUndocked = c.read("isMediaPanelUndocked", false);
  value.isNotesPanelUndocked = c.read("isNotesPanelUndocked", false);
  value.isMultiviewUndocked = c.read("isMultiviewUndocked", false);

  if (const auto panel = c.optional<OperatorSidePanel>("visibleSidePanel")) {
    value.visibleSidePanel = *panel;
  } else {
    // Older shows only said whether the audio mixer was showing.
    value.visibleSidePanel = c.read("isAudioMixerVisible", false) ? OperatorSidePanel::audioMixer
                                                                  : OperatorSidePanel::none;
  }
  return value;
}

void Coding<ShowWorkspaceSettings>::encode(Encoder& e, const ShowWorkspaceSettings& value) {
  auto c = e.keyed();
  c.put("audioMixerWidthFraction", value.audioMixerWidthFraction);
  c.put("replayPanelWidthFraction", value.replayPanelWidthFraction);
  c.put("switcherDeckHeightFraction", value.switcherDeckHeightFraction);
  c.put("visibleSidePanel", value.visibleSidePanel);
  c.put("isAudioMixerUndocked", value.isAudioMixerUndocked);
  c.put("isReplayPanelUndocked", value.isReplayPanelUndocked);
  c.put("isDataPanelUndocked", value.isDataPanelUndocked);
  c.put("isMediaPanelUndocked", value.isMediaPanelUndocked);
  c.put("isNotesPanelUndocked", value.isNotesPanelUndocked);
  c.put("isMultiviewUndocked", value.isMultiviewUndocked);
  c.put("inputCardSize", value.inputCardSize);
  if (!value.inputColorTabNames.empty()) {
    auto names = c.at("inputColorTabNames").keyed();
    for (const auto& [color, name] : value.inputColorTabNames) names.put(rawValue(color), name);
  }
  if (value.selectedInputColorTab)
    c.put("selectedInputColorTab", std::string(rawValue(*value.selectedInputColorTab)));
}

}  // namespace vorlantic
