#pragma once

// The journal's line about the stored settings of the "Sync Cameras and Audio" tool.

#include <optional>
#include <string>
#include <vector>

#include "platform/uuid.h"

namespace vorlantic {

struct ShowInput;
struct ShowSyncTool;

namespace SyncToolJournalEntries {

// "Sync Cameras and Audio: reference Host mic (delay locked); cameras Cam 1; other
// sounds none"; none when the tool names nothing and is not for cameras only.
std::optional<std::string> snapshotLine(const std::optional<ShowSyncTool>& syncTool,
                                        const std::vector<ShowInput>& inputs);
std::string describe(const ShowSyncTool& syncTool, const std::vector<ShowInput>& inputs);
// "none", or the names joined.
std::string list(const std::vector<Uuid>& ids, const std::vector<ShowInput>& inputs);
// The input's name, or the id's text when no input has it.
std::string name(const Uuid& id, const std::vector<ShowInput>& inputs);

}  // namespace SyncToolJournalEntries

}  // namespace vorlantic
