#include "platform/file_io.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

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

std::optional<std::string> readWholeFile(const std::filesystem::path& path, const std::string& role,
                                         std::string_view noun) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throwErrno(role, "Could not open the " + std::string(noun));
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throwErrno(role, "Could not read the " + std::string(noun));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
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
