#pragma once

// Whole-file reads and replacements for small files such as settings and markers.
// Failures throw SystemError with the caller's role, naming the file by `noun`
// ("settings file" gives "Could not write the settings file: <errno text>").

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vorlantic {

// Owns a file descriptor (negative for none) and closes it when destroyed.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The whole file, or absent when it does not exist.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, const std::string& role,
                                         std::string_view noun);

// Writes every byte, going on after short writes and interruptions.
void writeAll(int fd, std::string_view bytes, const std::string& role, std::string_view noun);

// Replaces the file through a temporary one beside it (mode 0600), flushed to disk and
// renamed over it, then flushes the folder: a crash or power loss leaves the old file or
// the new one, never half of one. The folder must exist.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         const std::string& role, std::string_view noun);

}  // namespace vorlantic
