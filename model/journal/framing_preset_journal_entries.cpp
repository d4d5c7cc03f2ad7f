#include "model/journal/framing_preset_journal_entries.h"

#include <set>

#include "model/journal/journal_text.h"
#include "model/picture/framing_preset.h"

namespace vorlantic::FramingPresetJournalEntries {

std::string list(const std::vector<FramingPreset>& presets) {
  std::vector<std::string> items;
  for (std::size_t i = 0; i < presets.size(); ++i)
    items.push_back(std::to_string(i + 1) + " '" + presets[i].name + "'");
  return journal_text::joined(items, ", ");
}

std::vector<std::string> changes(const std::vector<FramingPreset>& from,
                                 const std::vector<FramingPreset>& to) {
  std::vector<std::string> lines;
  if (from == to) return lines;
  std::set<Uuid> oldIDs;
  for (const FramingPreset& preset : from) oldIDs.insert(preset.id);
  std::set<Uuid> newIDs;
  for (const FramingPreset& preset : to) newIDs.insert(preset.id);

  for (std::size_t i = 0; i < to.size(); ++i)
    if (!oldIDs.contains(to[i].id))
      lines.push_back("Framing preset added: " + std::to_string(i + 1) + " '" + to[i].name + "'");
  for (const FramingPreset& preset : from)
    if (!newIDs.contains(preset.id))
      lines.push_back("Framing preset removed: '" + preset.name + "'");
  for (const FramingPreset& preset : to) {
    const FramingPreset* old = nullptr;
    for (const FramingPreset& candidate : from)
      if (candidate.id == preset.id) {
        old = &candidate;
        break;
      }
    if (!old) continue;
    if (old->name != preset.name)
      lines.push_back("Framing preset renamed: '" + old->name + "' \u2192 '" + preset.name + "'");
    if (!(old->framing == preset.framing))
      lines.push_back("Framing preset updated: " + label(to, preset.id).value_or(preset.name));
  }
  std::vector<Uuid> newOrder;
  for (const FramingPreset& preset : to)
    if (oldIDs.contains(preset.id)) newOrder.push_back(preset.id);
  std::vector<Uuid> oldOrder;
  for (const FramingPreset& preset : from)
    if (newIDs.contains(preset.id)) oldOrder.push_back(preset.id);
  if (newOrder != oldOrder) lines.push_back("Framing presets reordered: " + list(to));
  return lines;
}

}  // namespace vorlantic::FramingPresetJournalEntries
