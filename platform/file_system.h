#pragma once

// The file system as the rest of the system asks and changes it. The questions go
// through one interface, FileSystem, so that a test can answer them for places it cannot
// make (the root, a folder it may not write); FakeFileSystem in
// platform/fake_file_system.h is that stand-in. The changes are plain functions that
// give the operating system's status back, so that each caller words its own failure.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vorlantic {

// What lies at a path, a link at its end not followed.
struct FileEntry {
  // other: a link, FIFO, socket or device.
  enum class Kind { file, folder, other };

  Kind kind = Kind::other;
  std::int64_t bytes = 0;  // a regular file's size; 0 for anything else
  std::chrono::system_clock::time_point modified{};

  static FileEntry file(std::int64_t bytes) { return {Kind::file, bytes, {}}; }
  static FileEntry folder() { return {Kind::folder, 0, {}}; }
  static FileEntry other() { return {Kind::other, 0, {}}; }

  bool operator==(const FileEntry&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Something exists at the path (links followed); `isDirectory` tells whether it is a
  // directory.
  virtual bool fileExists(const std::filesystem::path& path, bool& isDirectory) const = 0;
  virtual bool isWritableFile(const std::filesystem::path& path) const = 0;
  // The bytes this process may still write on the volume that holds the path; none when
  // the volume cannot be asked.
  virtual std::optional<std::int64_t> availableBytes(const std::filesystem::path& path) const = 0;
  // The path with every link in it followed as far as it exists, the rest kept as
  // written; none when it cannot be resolved.
  virtual std::optional<std::filesystem::path> resolvedPath(
      const std::filesystem::path& path) const = 0;
  // None when nothing is there. Never opens what it looks at.
  virtual std::optional<FileEntry> entry(const std::filesystem::path& path) const = 0;
  // The names in a folder, hidden ones included, in ascending byte order; none when the
  // folder cannot be read.
  virtual std::vector<std::string> entryNames(const std::filesystem::path& folder) const = 0;

  // The real file system, as this process may use it.
  static const FileSystem& standard();
};

// The standard file system's answers with the operating system's status, for callers
// that tell why a question failed.
std::optional<FileEntry> fileEntry(const std::filesystem::path& path, std::error_code& error);
std::vector<std::string> folderEntryNames(const std::filesystem::path& folder,
                                          std::error_code& error);

// Changes. Each returns the operating system's status: empty on success.

// One folder with the mode (less the process's umask); its parent must exist.
std::error_code makeFolder(const std::filesystem::path& folder, std::filesystem::perms mode);
// The folder and its missing parents.
std::error_code makeFolders(const std::filesystem::path& folder);
// Fails with EEXIST rather than replace what is at `to`, and with EINVAL or ENOSYS where
// the file system cannot promise that.
std::error_code moveWithoutReplacing(const std::filesystem::path& from,
                                     const std::filesystem::path& to);
// Replaces what is at `to`.
std::error_code moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// A file or link, never a folder.
std::error_code removeFile(const std::filesystem::path& path);
// Everything at the path, folders with what is in them.
std::error_code removeAll(const std::filesystem::path& path);
std::error_code setPermissions(const std::filesystem::path& path, std::filesystem::perms mode);

}  // namespace vorlantic
