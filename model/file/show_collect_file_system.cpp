#include "model/file/show_collect_file_system.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "model/text/path_standardizing.h"

namespace vorlantic {

namespace fs = std::filesystem;

namespace {

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

void walk(const FileSystem& fileSystem, const ShowCollectFileSystem& disk,
          const std::string& folder, const std::string& relativeFolder,
          const std::set<std::string>& visited, ShowCollectListing& listing) {
  for (const std::string& name : fileSystem.entryNames(folder)) {
    const std::string child = joined(folder, name);
    const std::string relative = relativeFolder.empty() ? name : relativeFolder + "/" + name;
    const std::string resolved = disk.resolvedPath(child);
    const std::optional<ShowCollectEntry> entry = disk.entry(resolved);
    if (!entry) continue;
    if (entry->isFolder()) {
      // A link that leads back up this branch would never end.
      if (visited.contains(resolved)) continue;
      listing.folders.push_back(relative);
      std::set<std::string> branch = visited;
      branch.insert(resolved);
      walk(fileSystem, disk, resolved, relative, branch, listing);
    } else if (entry->isFile()) {
      listing.files.push_back({relative, resolved, entry->bytes()});
    }
    // Anything else is left out: a FIFO or device inside a folder is not a file of it.
  }
}

}  // namespace

std::int64_t ShowCollectEntry::bytes() const {
  const File* file = std::get_if<File>(&value);
  return file == nullptr ? 0 : file->bytes;
}

std::string collectStandardizedPath(const std::string& path) {
  if (path.starts_with('/')) return standardizedPath(path);
  std::error_code error;
  const fs::path current = fs::current_path(error);
  if (error) return standardizedPath(path);
  return standardizedPath(joined(current.string(), path));
}

std::string ShowCollectFileSystem::resolvedPath(const std::string& path) const {
  const std::string standardized = collectStandardizedPath(path);
  // Links are followed as far as the path exists; the rest is kept as written.
  const std::optional<fs::path> resolved = fileSystem_.resolvedPath(fs::path(standardized));
  if (!resolved || resolved->empty()) return standardized;
  return collectStandardizedPath(resolved->string());
}

std::optional<ShowCollectEntry> ShowCollectFileSystem::entry(
    const std::string& resolvedPath) const {
  const std::optional<FileEntry> found = fileSystem_.entry(resolvedPath);
  if (!found) return std::nullopt;
  switch (found->kind) {
    case FileEntry::Kind::folder:
      return ShowCollectEntry::folder();
    case FileEntry::Kind::file:
      return ShowCollectEntry::file(found->bytes);
    case FileEntry::Kind::other:
      break;
  }
  return ShowCollectEntry::notCopyable();
}

ShowCollectListing ShowCollectFileSystem::listing(const std::string& resolvedFolder) const {
  ShowCollectListing listing;
  walk(fileSystem_, *this, resolvedFolder, "", {resolvedFolder}, listing);
  return listing;
}

}  // namespace vorlantic
