#include "model/journal/meeting_output_journal_entries.h"

#include "model/input/show_input.h"
#include "model/journal/journal_text.h"

namespace vorlantic::MeetingOutputJournalEntries {

std::string sourceName(const MeetingOutputSettings::CameraSource& source,
                       const std::vector<ShowInput>& inputs) {
  const auto* input = std::get_if<MeetingOutputSettings::CameraSource::Input>(&source.value);
  if (!input) return "Program";
  for (const ShowInput& candidate : inputs)
    if (candidate.id == input->id) return "\"" + candidate.name + "\"";
  return "a removed input";
}

std::optional<std::string> snapshotLine(const MeetingOutputSettings& settings,
                                        const std::vector<ShowInput>& inputs) {
  std::vector<std::string> parts;
  if (settings.isCameraOn)
    parts.push_back("Vorlantic Camera: on, showing " + sourceName(settings.cameraSource, inputs));
  if (settings.isMicrophoneOn)
    parts.push_back("Vorlantic Audio: on, playing " + std::string(label(settings.microphoneMix)) +
                    ", " + journal_text::decimal(settings.microphoneDelayMilliseconds) +
                    " ms late");
  if (parts.empty()) return std::nullopt;
  return journal_text::joined(parts, "; ");
}

std::vector<std::string> changes(const MeetingOutputSettings& from, const MeetingOutputSettings& to,
                                 const std::vector<ShowInput>& inputs) {
  std::vector<std::string> lines;
  if (from.isCameraOn != to.isCameraOn)
    lines.push_back(std::string("Vorlantic Camera: ") + (to.isCameraOn ? "on" : "off"));
  if (!(from.cameraSource == to.cameraSource))
    lines.push_back("Vorlantic Camera: showing " + sourceName(to.cameraSource, inputs));
  if (from.isMicrophoneOn != to.isMicrophoneOn)
    lines.push_back(std::string("Vorlantic Audio: ") + (to.isMicrophoneOn ? "on" : "off"));
  if (from.microphoneMix != to.microphoneMix)
    lines.push_back("Vorlantic Audio: playing " + std::string(label(to.microphoneMix)));
  if (from.microphoneDelayMilliseconds != to.microphoneDelayMilliseconds)
    lines.push_back("Vorlantic Audio: " + journal_text::decimal(to.microphoneDelayMilliseconds) +
                    " ms late");
  return lines;
}

}  // namespace vorlantic::MeetingOutputJournalEntries
