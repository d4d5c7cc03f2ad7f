#pragma once

// Whole-file reads and replacements for small files such as settings and markers.
// Failures throw SystemError with the caller's role, naming the file by `noun`
// ("settings file" gives "Could not write the settings file: <errno text>").

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"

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

// A file opened for appending, made with mode 0600 when missing, for journals and logs.
// Failures throw SystemError with the caller's role, naming the file by `noun`.
class AppendingFile {
 public:
  AppendingFile(const std::filesystem::path& path, std::string role, std::string noun);
  AppendingFile(const AppendingFile&) = delete;
  AppendingFile& operator=(const AppendingFile&) = delete;

  // The file's size when it was opened: what an earlier writer left.
  std::int64_t sizeWhenOpened() const { return sizeWhenOpened_; }
  void append(std::string_view bytes);
  // Closes it now. The descriptor is released even when closing reports an error (as
  // on Linux), so it is never closed twice.
  void close();

 private:
  FileDescriptor fd_;
  std::string role_;
  std::string noun_;
  std::int64_t sizeWhenOpened_ = 0;
};

// Creates the folder and its missing parents with mode 0700; an existing folder keeps
// its mode. Throws SystemError with the role's domain.
void createFolderIfNeeded(const std::filesystem::path& folder, const std::string& role);

// What readWholeFile reads at most unless told otherwise.
inline constexpr std::size_t defaultReadLimit = 250'000'000;

// readWholeFile's refusal of a file that is no regular file (a FIFO, a device, a socket)
// or that holds more than the limit; reason() is the sentence fragment that says which
// ("Not a regular file"), code() EINVAL or EFBIG.
class FileRefusedError : public SystemError {
 public:
  FileRefusedError(const std::string& role, int code, std::string_view noun, std::string reason);
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string reason_;
};

// The whole file, or absent when it does not exist. Never waits for a writer: a FIFO, a
// device or a socket is refused with FileRefusedError, and so is a file larger than
// `maxBytes`, before it is read (or, when the system does not know its size, once more
// than `maxBytes` were read). Other failures throw SystemError.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, const std::string& role,
                                         std::string_view noun,
                                         std::size_t maxBytes = defaultReadLimit);

// At most `maxBytes` from the start of the file; none when it cannot be opened or read.
// For small system files, such as the kernel's, whose failure is no error of its own.
std::optional<std::string> readFileStart(const std::filesystem::path& path, std::size_t maxBytes);

// Writes every byte, going on after short writes and interruptions.
void writeAll(int fd, std::string_view bytes, const std::string& role, std::string_view noun);

// Replaces the file through a temporary one beside it (mode 0600), flushed to disk and
// renamed over it, then flushes the folder: a crash or power loss leaves the old file or
// the new one, never half of one. The folder must exist.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         const std::string& role, std::string_view noun);

}  // namespace vorlantic
