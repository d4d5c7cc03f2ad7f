#include "model/file/show_collect_file_system.h"

#include <dirent.h>
#include <sys/stat.h>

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

// The entry names of a folder, hidden ones included; none when it cannot be read.
std::vector<std::string> entryNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return names;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

void walk(const LocalShowCollectFileSystem& disk, const std::string& folder,
          const std::string& relativeFolder, const std::set<std::string>& visited,
          ShowCollectListing& listing) {
  for (const std::string& name : entryNames(folder)) {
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
      walk(disk, resolved, relative, branch, listing);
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

std::string LocalShowCollectFileSystem::resolvedPath(const std::string& path) const {
  const std::string standardized = collectStandardizedPath(path);
  // Links are followed as far as the path exists; the rest is kept as written.
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(fs::path(standardized), error);
  if (error || resolved.empty()) return standardized;
  return collectStandardizedPath(resolved.string());
}

std::optional<ShowCollectEntry> LocalShowCollectFileSystem::entry(
    const std::string& resolvedPath) const {
  struct stat status {};
  if (::lstat(resolvedPath.c_str(), &status) != 0) return std::nullopt;
  if (S_ISDIR(status.st_mode)) return ShowCollectEntry::folder();
  if (S_ISREG(status.st_mode)) return ShowCollectEntry::file(status.st_size);
  return ShowCollectEntry::notCopyable();
}

ShowCollectListing LocalShowCollectFileSystem::listing(const std::string& resolvedFolder) const {
  ShowCollectListing listing;
  walk(*this, resolvedFolder, "", {resolvedFolder}, listing);
  return listing;
}

}  // namespace vorlantic
