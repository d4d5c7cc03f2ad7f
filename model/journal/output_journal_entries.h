#pragma once

// The journal's texts about the show's buses, its NDI output, this machine's NDI
// discovery addresses and the recording settings.

#include <optional>
#include <string>
#include <vector>

namespace vorlantic {

struct ShowAudioSettings;
struct NDIOutputSettings;
struct NDIOutputStatistics;
struct RecordingOutputSettings;

namespace BusJournalEntries {
// "Buses: Bus A (Drums, amber), Bus B"; "Buses: none" when none is declared.
std::string line(const ShowAudioSettings& audio);
}  // namespace BusJournalEntries

namespace NDIOutputJournalEntries {
// "Program, Multiview, Bus B"; "nothing" without senders.
std::string rolesText(const NDIOutputSettings& settings);
// None for the default senders (Program only).
std::optional<std::string> snapshotLine(const NDIOutputSettings& settings);
std::optional<std::string> change(const NDIOutputSettings& from, const NDIOutputSettings& to);
std::string startedLine(const NDIOutputStatistics& statistics);
}  // namespace NDIOutputJournalEntries

namespace NDIDiscoveryJournalEntries {
std::optional<std::string> snapshotLine(
    const std::vector<std::string>& addresses,
    const std::optional<std::vector<std::string>>& fileAddresses);
std::string changeLine(const std::vector<std::string>& addresses,
                       const std::optional<std::vector<std::string>>& fileAddresses);
}  // namespace NDIDiscoveryJournalEntries

namespace RecordingSettingsJournalEntries {
// "Recording folder: /Volumes/Media", or "… folder: beside the Show" without a folder.
std::string folderLine(const std::string& subject, const std::optional<std::string>& folder);
// Only whether the overlays are left out.
std::optional<std::string> change(const RecordingOutputSettings& from,
                                  const RecordingOutputSettings& to);
}  // namespace RecordingSettingsJournalEntries

}  // namespace vorlantic
