#include "platform/file_io.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/error.h"

namespace vorlantic {

namespace {

[[noreturn]] void throwErrno(const std::string& role, const std::string& doing) {
  throw SystemError::fromErrno(role, errno, doing);
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

AppendingFile::AppendingFile(const std::filesystem::path& path, std::string role, std::string noun)
    : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)),
      role_(std::move(role)),
      noun_(std::move(noun)) {
  if (fd_.get() < 0) throwErrno(role_, "Could not open the " + noun_);
  struct stat status {};
  if (::fstat(fd_.get(), &status) != 0)
    throwErrno(role_, "Could not read the " + noun_ + "'s size");
  sizeWhenOpened_ = static_cast<std::int64_t>(status.st_size);
}

void AppendingFile::append(std::string_view bytes) { writeAll(fd_.get(), bytes, role_, noun_); }

void AppendingFile::close() {
  if (fd_.get() < 0) return;
  if (::close(fd_.release()) != 0) throwErrno(role_, "Could not close the " + noun_);
}

void createFolderIfNeeded(const std::filesystem::path& folder, const std::string& role) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return;
    throw SystemError::fromErrno(role, ENOTDIR, "Could not create the folder " + folder.string());
  }
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) createFolderIfNeeded(parent, role);
  if (::mkdir(folder.c_str(), 0700) == 0) return;
  const int error = errno;
  // Lost a race with another creator: fine as long as a folder is there now.
  if (error == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return;
  throw SystemError::fromErrno(role, error, "Could not create the folder " + folder.string());
}

FileRefusedError::FileRefusedError(const std::string& role, int code, std::string_view noun,
                                   std::string reason)
    : SystemError(role, code, "Could not read the " + std::string(noun) + ": " + reason),
      reason_(std::move(reason)) {}

std::optional<std::string> readWholeFile(const std::filesystem::path& path, const std::string& role,
                                         std::string_view noun, std::size_t maxBytes) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer; O_NOCTTY keeps a terminal
  // from becoming ours.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throwErrno(role, "Could not open the " + std::string(noun));
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) throwErrno(role, "Could not read the " + std::string(noun));
  if (S_ISDIR(status.st_mode))
    throw SystemError::fromErrno(role, EISDIR, "Could not read the " + std::string(noun));
  const auto tooLarge = [&] {
    const std::string most = maxBytes % 1'000'000 == 0
                                 ? std::to_string(maxBytes / 1'000'000) + " MB"
                                 : std::to_string(maxBytes) + " bytes";
    return FileRefusedError(
        role, EFBIG, noun,
        "Larger than " + most + ", the most a " + std::string(noun) + " may hold");
  };
  if (!S_ISREG(status.st_mode)) throw FileRefusedError(role, EINVAL, noun, "Not a regular file");
  if (static_cast<std::uint64_t>(status.st_size) > maxBytes) throw tooLarge();

  // A regular file never blocks, but the reads stay bounded for one whose size the
  // system does not know (such as those of /proc) or that grows meanwhile.
  std::string text;
  text.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    const std::size_t room = maxBytes - text.size() + 1;  // one more tells a larger file
    const ssize_t got = ::read(fd.get(), buffer, std::min(sizeof buffer, room));
    if (got < 0) {
      if (errno == EINTR) continue;
      throwErrno(role, "Could not read the " + std::string(noun));
    }
    if (got == 0) break;
    if (static_cast<std::size_t>(got) >= room) throw tooLarge();
    text.append(buffer, static_cast<std::size_t>(got));
    // A short read that brings the file to its known size is its end: a folder scan
    // reading many small files saves a read each. (A file of unknown size, such as
    // those of /proc, reads on to its end.)
    if (status.st_size > 0 && text.size() == static_cast<std::size_t>(status.st_size) &&
        static_cast<std::size_t>(got) < std::min(sizeof buffer, room))
      break;
  }
  return text;
}

std::optional<std::string> readFileStart(const std::filesystem::path& path, std::size_t maxBytes) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string text(maxBytes, '\0');
  std::size_t size = 0;
  while (size < maxBytes) {
    const ssize_t got = ::read(fd.get(), text.data() + size, maxBytes - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  text.resize(size);
  return text;
}

void writeAll(int fd, std::string_view bytes, const std::string& role, std::string_view noun) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throwErrno(role, "Could not write the " + std::string(noun));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         const std::string& role, std::string_view noun) {
  const std::filesystem::path folder =
      path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::string temporary = (folder / (path.filename().string() + ".tmp-XXXXXX")).string();
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) throwErrno(role, "Could not create a temporary " + std::string(noun));
  try {
    writeAll(fd.get(), bytes, role, noun);
    if (::fsync(fd.get()) != 0) throwErrno(role, "Could not flush the " + std::string(noun));
    if (::close(fd.release()) != 0) throwErrno(role, "Could not close the " + std::string(noun));
    if (::rename(temporary.c_str(), path.c_str()) != 0)
      throwErrno(role, "Could not replace the " + std::string(noun));
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // Make the rename itself durable.
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
}

}  // namespace vorlantic
