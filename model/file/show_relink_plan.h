#pragma once

// The replacements that the operator's choices in the relink dialog imply: each located
// item, and every other missing item found in the same place when its folder moved.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/file/missing_show_reference.h"

namespace vorlantic {

class FileSystem;
struct Show;

struct ShowRelinkPlan {
  // Old path as the show stores it, to its new absolute path.
  std::map<std::string, std::string> resolutions;
  // Old folder (standardized), to the folder that replaces it.
  std::map<std::string, std::string> folderMoves;

  // Records that `reference` is at `chosen`. When the chosen item is the missing folder
  // itself, or the missing file under its own name, its old folder is taken to have
  // moved, and every candidate not yet resolved whose counterpart in the moved folders
  // exists as the right kind of item is resolved too.
  void resolve(const MissingShowReference& reference, const std::filesystem::path& chosen,
               const std::vector<MissingShowReference>& candidates, const FileSystem& fileManager);

  // Where `path` lies after the folder moves: under the longest moved folder that holds
  // it; none when no moved folder does.
  std::optional<std::string> inferredPath(const std::string& path) const;

  // The show with every path replaced by its resolution, else by its inferred path, so
  // that paths never reported missing move with their folder too. Unchanged when
  // nothing was resolved.
  Show apply(const Show& show) const;

  bool operator==(const ShowRelinkPlan&) const = default;
};

}  // namespace vorlantic
