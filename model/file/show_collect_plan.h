#pragma once

// Save As with Files, decided before a byte is copied: where each file and folder that a
// show uses gets its copy inside one "Media files" folder beside the saved show, which
// references are missing, and the show that points at the copies.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/file/show_collect_file_system.h"
#include "model/file/show_file_references.h"
#include "platform/error.h"
#include "platform/uuid.h"

namespace vorlantic {

struct Show;

// Where the replay input's clips are now, and the name of the folder that holds them
// among the copies.
struct ShowCollectReplaySource {
  Uuid inputID;
  std::string clipsFolder;
  std::string folderName;

  bool operator==(const ShowCollectReplaySource&) const = default;
};

// Refuses a whole plan.
class ShowCollectProblem : public Error {
 public:
  enum class Kind { mediaFilesFolderExists, destinationInsideCopiedFolder };

  // `path`: "Media files" in the destination, as joined.
  static ShowCollectProblem mediaFilesFolderExists(const std::string& path);
  // `folder`: the resolved path of the copied folder that holds the destination.
  static ShowCollectProblem destinationInsideCopiedFolder(const std::string& folder);

  Kind kind() const { return kind_; }
  // The path or folder of the case.
  const std::string& path() const { return path_; }
  // The operator's advice, which is also the description.
  const std::string& operatorDetail() const { return description(); }

  bool operator==(const ShowCollectProblem& other) const {
    return kind_ == other.kind_ && path_ == other.path_;
  }

 private:
  ShowCollectProblem(Kind kind, std::string path, std::string detail);
  Kind kind_;
  std::string path_;
};

struct ShowCollectPlan {
  struct Item {
    // A folder to create.
    struct Folder {
      std::string destination;  // relative to the "Media files" folder
      bool operator==(const Folder&) const = default;
    };
    // A file to copy, with its size when planned.
    struct File {
      std::string source;       // absolute and resolved
      std::string destination;  // relative to the "Media files" folder
      std::int64_t bytes = 0;
      bool operator==(const File&) const = default;
    };

    std::variant<Folder, File> value;

    static Item folder(std::string destination) { return {Folder{std::move(destination)}}; }
    static Item file(std::string source, std::string destination, std::int64_t bytes) {
      return {File{std::move(source), std::move(destination), bytes}};
    }

    bool operator==(const Item&) const = default;
  };

  // The names taken directly inside "Media files". Names that differ only in letter case
  // or Unicode composition take one slot, so that the copy works on any volume.
  class Slots {
   public:
    // A slot of its own for one copied folder: the name, or the name with " 2", " 3", ...
    std::string claimAlone(const std::string& name);
    // A slot for loose files with these names: an existing one of that name (or of a
    // numbered one) whose files none of these names clash with, or a new one; true when
    // the slot is new.
    std::pair<std::string, bool> claimShared(const std::string& name,
                                             const std::vector<std::string>& names);

   private:
    struct Use {
      bool isAlone = true;
      std::set<std::string> fileKeys;  // of a shared slot
    };
    std::map<std::string, Use> used_;
  };

  // The destination folder joined with "Media files".
  std::string mediaFolder;
  // What the copier creates, in order; destinations relative to `mediaFolder`.
  std::vector<Item> items;
  // The path of each copied reference as the show stores it, to its copy's absolute path.
  std::map<std::string, std::string> newPaths;
  // Set together: the replay input whose clip folder becomes `replayFolderPath`.
  std::optional<Uuid> replayInputID;
  std::optional<std::string> replayFolderPath;
  // References whose file or folder is not there as the right kind, each once, in the
  // order found.
  std::vector<ShowFileReference> missing;

  // Throws ShowCollectProblem. Reads the disk through `fileSystem`, writes nothing. Files
  // inside `applicationPath` (the program's own data) are neither copied nor missing.
  static ShowCollectPlan make(const Show& show, const std::string& destinationFolder,
                              const std::optional<ShowCollectReplaySource>& replay,
                              const std::string& applicationPath,
                              const ShowCollectFileSystem& fileSystem);

  // The show with its paths pointing at the copies; missing references, built-in
  // overlays, the replay clips reference and recording folders keep their paths.
  Show apply(const Show& show) const;

  // The names of the inputs whose source settings `apply` changes, in input order.
  std::vector<std::string> changedInputNames(const Show& show) const;

  int fileCount() const;
  std::int64_t totalBytes() const;

  // A relative path B in folder A: B when A is empty.
  static std::string join(const std::string& folder, const std::string& relative);
  // The last component and the parent of a standardized absolute path.
  static std::string lastComponent(const std::string& path);
  static std::string parentPath(const std::string& path);

  bool operator==(const ShowCollectPlan&) const = default;
};

}  // namespace vorlantic
