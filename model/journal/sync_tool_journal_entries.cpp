#include "model/journal/sync_tool_journal_entries.h"

#include "model/input/show_input.h"
#include "model/journal/journal_text.h"
#include "model/show/show_sync_tool.h"

namespace vorlantic::SyncToolJournalEntries {

std::string name(const Uuid& id, const std::vector<ShowInput>& inputs) {
  for (const ShowInput& input : inputs)
    if (input.id == id) return input.name;
  return id.string();
}

std::string list(const std::vector<Uuid>& ids, const std::vector<ShowInput>& inputs) {
  if (ids.empty()) return "none";
  std::vector<std::string> names;
  for (const Uuid& id : ids) names.push_back(name(id, inputs));
  return journal_text::joined(names, ", ");
}

std::string describe(const ShowSyncTool& syncTool, const std::vector<ShowInput>& inputs) {
  if (syncTool.camerasOnly)
    return "cameras only, against each other; cameras " + list(syncTool.cameraInputIDs, inputs);
  std::string text =
      "reference " + (syncTool.referenceSoundInputID ? name(*syncTool.referenceSoundInputID, inputs)
                                                     : std::string("none"));
  if (syncTool.referenceLocked) text += " (delay locked)";
  text += "; cameras " + list(syncTool.cameraInputIDs, inputs);
  text += "; other sounds " + list(syncTool.soundInputIDs, inputs);
  return text;
}

std::optional<std::string> snapshotLine(const std::optional<ShowSyncTool>& syncTool,
                                        const std::vector<ShowInput>& inputs) {
  if (!syncTool) return std::nullopt;
  if (!syncTool->referenceSoundInputID && !syncTool->camerasOnly && syncTool->memberIDs().empty())
    return std::nullopt;
  return "Sync Cameras and Audio: " + describe(*syncTool, inputs);
}

}  // namespace vorlantic::SyncToolJournalEntries
