#include "model/journal/output_journal_entries.h"

#include "model/audio/show_audio_settings.h"
#include "model/journal/journal_text.h"
#include "model/outputs/ndi_output_statistics.h"
#include "model/outputs/recording_settings.h"

namespace vorlantic {

namespace BusJournalEntries {

std::string line(const ShowAudioSettings& audio) {
  const auto buses = audio.declaredBuses();
  if (!buses || buses->empty()) return "Buses: none";
  std::vector<std::string> items;
  for (AudioMix mix : *buses) {
    std::vector<std::string> details;
    const std::string custom = name(mix, audio.buses);
    if (custom != label(mix)) details.push_back(custom);
    const auto color = audio.color(mix);
    if (color && color != defaultColor(mix)) details.emplace_back(rawValue(*color));
    std::string item(label(mix));
    if (!details.empty()) item += " (" + journal_text::joined(details, ", ") + ")";
    items.push_back(std::move(item));
  }
  return "Buses: " + journal_text::joined(items, ", ");
}

}  // namespace BusJournalEntries

namespace NDIOutputJournalEntries {

namespace {

std::string roleText(const NDIOutputRole& role) {
  if (std::holds_alternative<NDIOutputRole::Program>(role.value)) return "Program";
  if (std::holds_alternative<NDIOutputRole::Multiview>(role.value)) return "Multiview";
  return std::string(label(std::get<NDIOutputRole::Audio>(role.value).mix));
}

}  // namespace

std::string rolesText(const NDIOutputSettings& settings) {
  std::vector<std::string> roles;
  for (const NDIOutputRole& role : settings.roles()) roles.push_back(roleText(role));
  return roles.empty() ? "nothing" : journal_text::joined(roles, ", ");
}

std::optional<std::string> snapshotLine(const NDIOutputSettings& settings) {
  if (settings == NDIOutputSettings::default_()) return std::nullopt;
  return "NDI set to send: " + rolesText(settings);
}

std::optional<std::string> change(const NDIOutputSettings& from, const NDIOutputSettings& to) {
  if (from.roles() == to.roles()) return std::nullopt;
  return "NDI set to send: " + rolesText(to) + ", from the next start";
}

std::string startedLine(const NDIOutputStatistics& statistics) {
  std::vector<std::string> names;
  for (const NDIOutputSourceStatus& source : statistics.sources) names.push_back(source.name);
  return "NDI on: " + journal_text::joined(names, ", ");
}

}  // namespace NDIOutputJournalEntries

namespace NDIDiscoveryJournalEntries {

std::optional<std::string> snapshotLine(
    const std::vector<std::string>& addresses,
    const std::optional<std::vector<std::string>>& fileAddresses) {
  if (!addresses.empty()) return "NDI extra addresses: " + journal_text::joined(addresses, ", ");
  if (fileAddresses && !fileAddresses->empty())
    return "NDI extra addresses: none; NDI's own file lists " +
           journal_text::joined(*fileAddresses, ", ");
  return std::nullopt;
}

std::string changeLine(const std::vector<std::string>& addresses,
                       const std::optional<std::vector<std::string>>& fileAddresses) {
  if (!addresses.empty())
    return "NDI extra addresses set to: " + journal_text::joined(addresses, ", ");
  if (fileAddresses && !fileAddresses->empty())
    return "NDI extra addresses cleared; NDI's own file lists " +
           journal_text::joined(*fileAddresses, ", ");
  return "NDI extra addresses cleared";
}

}  // namespace NDIDiscoveryJournalEntries

namespace RecordingSettingsJournalEntries {

std::string folderLine(const std::string& subject, const std::optional<std::string>& folder) {
  return subject + " folder: " + folder.value_or("beside the Show");
}

std::optional<std::string> change(const RecordingOutputSettings& from,
                                  const RecordingOutputSettings& to) {
  const bool before = from.leavesOutOverlays.value_or(false);
  const bool after = to.leavesOutOverlays.value_or(false);
  if (before == after) return std::nullopt;
  return after ? "Recording: without overlays from the next recording"
               : "Recording: with overlays from the next recording";
}

}  // namespace RecordingSettingsJournalEntries

}  // namespace vorlantic
