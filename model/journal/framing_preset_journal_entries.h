#pragma once

// The journal's lines about the show's framing presets.

#include <string>
#include <vector>

namespace vorlantic {

struct FramingPreset;

namespace FramingPresetJournalEntries {

// "1 'Wide', 2 'Close'"; empty for no presets.
std::string list(const std::vector<FramingPreset>& presets);
// Added, removed, renamed and updated, then one reorder line.
std::vector<std::string> changes(const std::vector<FramingPreset>& from,
                                 const std::vector<FramingPreset>& to);

}  // namespace FramingPresetJournalEntries

}  // namespace vorlantic
