#pragma once

// A file system given as a table, for tests of what the real one cannot show them: the
// root, a folder that exists but may not be written. It has no links: every path
// resolves to itself.

#include <algorithm>
#include <map>
#include <set>

#include "platform/file_system.h"

namespace vorlantic {

class FakeFileSystem final : public FileSystem {
 public:
  std::map<std::filesystem::path, FileEntry> entries;
  std::set<std::filesystem::path> writable;
  std::optional<std::int64_t> freeBytes;

  bool fileExists(const std::filesystem::path& path, bool& isDirectory) const override {
    const auto found = entries.find(path);
    if (found == entries.end()) return false;
    isDirectory = found->second.kind == FileEntry::Kind::folder;
    return true;
  }
  bool isWritableFile(const std::filesystem::path& path) const override {
    return writable.contains(path);
  }
  std::optional<std::int64_t> availableBytes(const std::filesystem::path&) const override {
    return freeBytes;
  }
  std::optional<std::filesystem::path> resolvedPath(
      const std::filesystem::path& path) const override {
    return path;
  }
  std::optional<FileEntry> entry(const std::filesystem::path& path) const override {
    const auto found = entries.find(path);
    if (found == entries.end()) return std::nullopt;
    return found->second;
  }
  // The entries whose parent is the folder.
  std::vector<std::string> entryNames(const std::filesystem::path& folder) const override {
    std::vector<std::string> names;
    for (const auto& [path, entry] : entries) {
      if (path.parent_path() == folder && path != folder) names.push_back(path.filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace vorlantic
