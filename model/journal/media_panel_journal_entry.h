#pragma once

// The journal's lines about what the operator does in the media panel of a media-file
// or image input.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/uuid.h"

namespace vorlantic {

class InputSourceSettings;

namespace MediaPanelJournalEntry {

// "Clips: item 2 of 5 made current".
std::string itemMadeCurrent(const std::string& inputName, std::int64_t number, std::int64_t count);
// "Clips: 2 items added, 5 now, Loop playlist on"; none when nothing the panel shows
// changed, or when the two settings are not both media files or both images.
std::optional<std::string> change(const std::string& inputName, const InputSourceSettings& from,
                                  const InputSourceSettings& to);
// The parts that describe a change of the item list; none for the same list.
std::vector<std::string> listChange(const std::vector<Uuid>& from, const std::vector<Uuid>& to);

}  // namespace MediaPanelJournalEntry

}  // namespace vorlantic
