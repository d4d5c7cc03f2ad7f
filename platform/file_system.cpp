#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace vorlantic {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

std::error_code statusOf(int result) { return result == 0 ? std::error_code() : lastError(); }

class StandardFileSystem final : public FileSystem {
 public:
  bool fileExists(const fs::path& path, bool& isDirectory) const override {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) return false;
    isDirectory = fs::is_directory(status);
    return true;
  }

  bool isWritableFile(const fs::path& path) const override {
    return ::access(path.c_str(), W_OK) == 0;
  }

  std::optional<std::int64_t> availableBytes(const fs::path& path) const override {
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
    // The blocks left to processes without the superuser's reserve.
    const auto blocks = static_cast<unsigned long long>(volume.f_bavail);
    const auto blockSize = static_cast<unsigned long long>(volume.f_frsize);
    constexpr auto most = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    if (blockSize != 0 && blocks > most / blockSize)
      return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * blockSize);
  }

  std::optional<fs::path> resolvedPath(const fs::path& path) const override {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error || resolved.empty()) return std::nullopt;
    return resolved;
  }

  std::optional<FileEntry> entry(const fs::path& path) const override {
    std::error_code ignored;
    return fileEntry(path, ignored);
  }

  std::vector<std::string> entryNames(const fs::path& folder) const override {
    std::error_code ignored;
    return folderEntryNames(folder, ignored);
  }
};

}  // namespace

const FileSystem& FileSystem::standard() {
  static const StandardFileSystem fileSystem;
  return fileSystem;
}

std::optional<FileEntry> fileEntry(const fs::path& path, std::error_code& error) {
  error.clear();
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    error = lastError();
    return std::nullopt;
  }
  FileEntry entry;
  if (S_ISDIR(status.st_mode)) {
    entry.kind = FileEntry::Kind::folder;
  } else if (S_ISREG(status.st_mode)) {
    entry.kind = FileEntry::Kind::file;
    entry.bytes = static_cast<std::int64_t>(status.st_size);
  }
  entry.modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(status.st_mtim.tv_sec) +
          std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
  return entry;
}

std::vector<std::string> folderEntryNames(const fs::path& folder, std::error_code& error) {
  error.clear();
  std::vector<std::string> names;
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) {
    error = lastError();
    return names;
  }
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

std::error_code makeFolder(const fs::path& folder, fs::perms mode) {
  return statusOf(::mkdir(folder.c_str(), static_cast<mode_t>(mode)));
}

std::error_code makeFolders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  return error;
}

std::error_code moveWithoutReplacing(const fs::path& from, const fs::path& to) {
  return statusOf(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}

std::error_code moveReplacing(const fs::path& from, const fs::path& to) {
  return statusOf(::rename(from.c_str(), to.c_str()));
}

std::error_code removeFile(const fs::path& path) { return statusOf(::unlink(path.c_str())); }

std::error_code removeAll(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  return error;
}

std::error_code setPermissions(const fs::path& path, fs::perms mode) {
  return statusOf(::chmod(path.c_str(), static_cast<mode_t>(mode)));
}

}  // namespace vorlantic
