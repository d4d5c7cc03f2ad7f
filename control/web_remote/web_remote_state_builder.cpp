#include "control/web_remote/web_remote_state_builder.h"

#include <string_view>

#include "model/input/show_input.h"

namespace vorlantic::WebRemoteStateBuilder {

namespace {

// The length of the space character (not a line break) at the front of `text`, or 0.
std::size_t leadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  if (text[0] == ' ' || text[0] == '\t') return 1;
  for (std::string_view space :
       {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"})
    if (text.starts_with(space)) return space.size();
  return 0;
}

std::size_t trailingSpace(std::string_view text) {
  if (text.empty()) return 0;
  if (text.back() == ' ' || text.back() == '\t') return 1;
  for (std::string_view space :
       {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"})
    if (text.ends_with(space)) return space.size();
  return 0;
}

std::string trimmed(std::string_view text) {
  while (const auto n = leadingSpace(text)) text.remove_prefix(n);
  while (const auto n = trailingSpace(text)) text.remove_suffix(n);
  return std::string(text);
}

}  // namespace

std::string name(const ShowControlMapping& of, const std::map<Uuid, ShowInput>& inputsByID,
                 const std::optional<std::vector<AudioBusSettings>>& buses) {
  if (auto given = trimmed(of.name); !given.empty()) return given;
  const auto action = of.firstAction();
  const std::string label(operatorLabel(action.kind.verb()));
  const std::string tail =
      of.steps.size() < 2 ? "" : " and " + std::to_string(of.steps.size() - 1) + " more";
  const std::string dot = " \u00B7 ";
  using K = AutomationActionKind;
  std::optional<AudioMix> mix;
  if (const auto* k = action.kind.as<K::SetMixGain>()) mix = k->mix;
  if (const auto* k = action.kind.as<K::MuteMix>()) mix = k->mix;
  if (const auto* k = action.kind.as<K::UnmuteMix>()) mix = k->mix;
  if (const auto* k = action.kind.as<K::ToggleMixMute>()) mix = k->mix;
  if (mix) return label + dot + vorlantic::name(*mix, buses) + tail;
  if (action.targetInputID) {
    if (*action.targetInputID == AutomationAction::programTargetID())
      return label + " \u00B7 Program" + tail;
    if (const auto found = inputsByID.find(*action.targetInputID); found != inputsByID.end())
      return label + dot + found->second.name + tail;
  }
  return label + tail;
}

std::optional<ConfirmationQuestion> question(const AutomationActionKind& kind,
                                             const WebRemoteConditions& conditions) {
  using K = AutomationActionKind;
  const auto& surface = conditions.surface;
  if (const auto* clear = kind.as<K::ClearReplayBucket>()) {
    const auto bucket = clear->bucketID ? clear->bucketID : surface.selectedReplayBucketID;
    if (!bucket) return std::nullopt;
    const auto found = conditions.replayBucketsWithClips.find(*bucket);
    if (found == conditions.replayBucketsWithClips.end()) return std::nullopt;
    return ConfirmationQuestion::clearReplayBucket(found->second);
  }
  if (const auto* toggle = kind.as<K::ToggleStreamDestination>()) {
    if (!toggle->destinationID || !surface.isStreaming ||
        !surface.enabledStreamDestinationIDs.contains(*toggle->destinationID))
      return std::nullopt;
    const auto name = conditions.streamDestinationNames.find(*toggle->destinationID);
    if (name == conditions.streamDestinationNames.end()) return std::nullopt;
    return ConfirmationQuestion::stopStreamDestination(
        name->second, surface.enabledStreamDestinationIDs.size() == 1);
  }
  const std::string removed = " is removed from its bucket and from disk.";
  if (kind.as<K::DeleteLastReplayClip>() && conditions.lastReplayClipName)
    return ConfirmationQuestion{"Delete the last replay clip?",
                                *conditions.lastReplayClipName + removed, "Delete Clip",
                                "Keep Clip"};
  if (kind.as<K::DeleteSelectedReplayClip>() && conditions.selectedReplayClipName)
    return ConfirmationQuestion{"Delete the selected replay clip?",
                                *conditions.selectedReplayClipName + removed, "Delete Clip",
                                "Keep Clip"};
  if (kind.as<K::ToggleStreaming>() && surface.isStreaming)
    return ConfirmationQuestion{"Stop streaming?", "Every destination will disconnect.",
                                "Stop Streaming", "Keep Streaming"};
  if (kind.as<K::ToggleRecording>() && surface.isRecording)
    return ConfirmationQuestion{"Stop recording?", "The file is finished and closed.",
                                "Stop Recording", "Keep Recording"};
  if (kind.as<K::ToggleInputRecording>() && surface.isRecordingInputs)
    return ConfirmationQuestion{"Stop recording inputs?",
                                "Every input's file is finished and closed.",
                                "Stop Recording Inputs", "Keep Recording"};
  if (kind.as<K::ToggleNDIOutput>() && surface.isNDIOutputRunning &&
      conditions.ndiConnectionCount >= 1)
    return ConfirmationQuestion{
        "Stop sending NDI?", OutputStopConfirmation::ndiStopWarning(conditions.ndiConnectionCount),
        "Stop NDI", "Keep Sending"};
  return std::nullopt;
}

}  // namespace vorlantic::WebRemoteStateBuilder
