#pragma once

// The journal's lines about the meeting camera "Vorlantic Camera" and the meeting
// microphone "Vorlantic Audio".

#include <optional>
#include <string>
#include <vector>

#include "model/outputs/meeting_output_settings.h"

namespace vorlantic {

struct ShowInput;

namespace MeetingOutputJournalEntries {

// "Program", the input's name in double quotes, or "a removed input".
std::string sourceName(const MeetingOutputSettings::CameraSource& source,
                       const std::vector<ShowInput>& inputs);
std::optional<std::string> snapshotLine(const MeetingOutputSettings& settings,
                                        const std::vector<ShowInput>& inputs);
std::vector<std::string> changes(const MeetingOutputSettings& from, const MeetingOutputSettings& to,
                                 const std::vector<ShowInput>& inputs);

}  // namespace MeetingOutputJournalEntries

}  // namespace vorlantic
