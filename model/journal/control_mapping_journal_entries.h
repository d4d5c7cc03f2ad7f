#pragma once

// The journal's lines about the show's hotkeys: how many there are when the show opens,
// and every edit of them.

#include <optional>
#include <string>
#include <vector>

#include "model/journal/journal_text.h"

namespace vorlantic {

struct ShowInput;
struct ShowControlMapping;
struct HotkeyStep;

namespace ControlMappingJournalEntries {

// "Controls: 3 hotkey(s) — 3 on a key, 0 without one, 1 switched off"; none for none.
std::optional<std::string> snapshotLine(const std::vector<ShowControlMapping>& mappings);
// Removed mappings, then the new list's mappings in order, then the moves; all info.
std::vector<JournalEntry> changes(const std::vector<ShowControlMapping>& from,
                                  const std::vector<ShowControlMapping>& to,
                                  const std::vector<ShowInput>& inputs);
// The step items of one mapping's change line.
std::vector<std::string> stepChanges(const std::vector<HotkeyStep>& from,
                                     const std::vector<HotkeyStep>& to,
                                     const std::vector<ShowInput>& inputs);
// The mappings of `to` off a longest run kept in the order of `from`, in `to` order.
std::vector<ShowControlMapping> movedMappings(const std::vector<ShowControlMapping>& from,
                                              const std::vector<ShowControlMapping>& to);

}  // namespace ControlMappingJournalEntries

}  // namespace vorlantic
