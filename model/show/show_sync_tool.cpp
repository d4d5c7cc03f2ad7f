#include "model/show/show_sync_tool.h"

#include <algorithm>

namespace vorlantic {

std::set<Uuid> ShowSyncTool::memberIDs() const {
  std::set<Uuid> members(cameraInputIDs.begin(), cameraInputIDs.end());
  members.insert(soundInputIDs.begin(), soundInputIDs.end());
  if (referenceSoundInputID) members.insert(*referenceSoundInputID);
  return members;
}

bool ShowSyncTool::isWellFormed() const {
  const std::size_t counted =
      cameraInputIDs.size() + soundInputIDs.size() + (referenceSoundInputID ? 1 : 0);
  return counted == memberIDs().size();
}

ShowSyncTool ShowSyncTool::forgetting(const Uuid& inputID) const {
  ShowSyncTool tool = *this;
  if (tool.referenceSoundInputID == inputID) tool.referenceSoundInputID.reset();
  std::erase(tool.cameraInputIDs, inputID);
  std::erase(tool.soundInputIDs, inputID);
  return tool;
}

ShowSyncTool ShowSyncTool::wellFormed() const {
  ShowSyncTool tool = *this;
  std::set<Uuid> seen;
  if (referenceSoundInputID) seen.insert(*referenceSoundInputID);
  const auto keepFirst = [&seen](std::vector<Uuid>& ids) {
    std::erase_if(ids, [&seen](const Uuid& id) { return !seen.insert(id).second; });
  };
  keepFirst(tool.cameraInputIDs);
  keepFirst(tool.soundInputIDs);
  return tool;
}

ShowSyncTool Coding<ShowSyncTool>::decode(const Decoder& d) {
  const auto c = d.keyed();
  ShowSyncTool tool;
  tool.referenceSoundInputID = c.optional<Uuid>("referenceSoundInputID");
  tool.cameraInputIDs = c.read<std::vector<Uuid>>("cameraInputIDs", {});
  tool.soundInputIDs = c.read<std::vector<Uuid>>("soundInputIDs", {});
  tool.referenceLocked = c.read("referenceLocked", false);
  tool.camerasOnly = c.read("camerasOnly", false);
  tool.legacyGlobalExtraDelayMilliseconds = c.read<std::int64_t>("globalExtraDelayMilliseconds", 0);
  return tool;
}

void Coding<ShowSyncTool>::encode(Encoder& e, const ShowSyncTool& tool) {
  auto c = e.keyed();
  c.put("referenceSoundInputID", tool.referenceSoundInputID);
  c.put("cameraInputIDs", tool.cameraInputIDs);
  c.put("soundInputIDs", tool.soundInputIDs);
  c.put("referenceLocked", tool.referenceLocked);
  c.putUnless("camerasOnly", tool.camerasOnly, false);
}

}  // namespace vorlantic
