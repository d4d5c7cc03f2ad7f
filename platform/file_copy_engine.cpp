#include "platform/file_copy_engine.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/file_io.h"

namespace vorlantic {

namespace FileCopyEngine {

namespace {

constexpr std::size_t kChunkBytes = 8 * 1024 * 1024;
constexpr const char* kNotRegular = "It is not a regular file.";

// The ways of the in-kernel copy that only say that these two files cannot use it.
bool isUnsupported(int error) {
  return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL ||
         error == EBADF || error == EPERM;
}

int copyByReading(int in, int out, const Progress& progress) {
  std::vector<char> buffer(kChunkBytes / 8);
  std::int64_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    for (ssize_t written = 0; written < got;) {
      const ssize_t wrote =
          ::write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      written += wrote;
    }
    copied += got;
    if (!progress(copied)) return ECANCELED;
  }
}

int copyData(int in, int out, std::int64_t size, const Progress& progress, Way way) {
  if (way == Way::clone) {
    // Any failure leaves the target empty; the next way either works or says why not.
    if (::ioctl(out, FICLONE, in) == 0) return progress(size) ? 0 : ECANCELED;
    way = Way::kernelCopy;
  }
  if (way == Way::kernelCopy) {
    std::int64_t copied = 0;
    for (;;) {
      const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, kChunkBytes, 0);
      if (moved < 0) {
        if (errno == EINTR) continue;
        // Nothing was moved yet, so reading starts at the beginning of both files.
        if (copied == 0 && isUnsupported(errno)) return copyByReading(in, out, progress);
        return errno;
      }
      if (moved == 0) return 0;
      copied += moved;
      if (!progress(copied)) return ECANCELED;
    }
  }
  return copyByReading(in, out, progress);
}

// Best effort, as any copy to a volume that keeps less (a memory stick) must be.
void copyMetadata(int in, int out, const struct stat& status) {
  const ssize_t listSize = ::flistxattr(in, nullptr, 0);
  if (listSize > 0) {
    std::vector<char> names(static_cast<std::size_t>(listSize));
    const ssize_t got = ::flistxattr(in, names.data(), names.size());
    for (ssize_t at = 0; got > 0 && at < got;) {
      const char* name = names.data() + at;
      at += static_cast<ssize_t>(std::char_traits<char>::length(name)) + 1;
      const ssize_t valueSize = ::fgetxattr(in, name, nullptr, 0);
      if (valueSize < 0) continue;
      std::vector<char> value(static_cast<std::size_t>(valueSize));
      const ssize_t read = ::fgetxattr(in, name, value.data(), value.size());
      if (read >= 0) ::fsetxattr(out, name, value.data(), static_cast<std::size_t>(read), 0);
    }
  }
  // Permission bits only: a set-user-ID or set-group-ID bit is never handed on.
  ::fchmod(out, status.st_mode & 0777);
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  ::futimens(out, times);
}

}  // namespace

Result copy(const std::string& source, const std::string& target, const Progress& progress,
            Way startingWay) {
  // Opening a FIFO could wait for a writer and opening a device could act on it, so only
  // what is a regular file before opening is opened.
  struct stat before {};
  if (::lstat(source.c_str(), &before) != 0) return {errno, {}};
  if (S_ISLNK(before.st_mode)) return {ELOOP, {}};
  if (!S_ISREG(before.st_mode)) return {EINVAL, kNotRegular};

  FileDescriptor in(
      ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) return {errno, {}};
  // It may have been swapped between the look and the opening.
  struct stat status {};
  if (::fstat(in.get(), &status) != 0) return {errno, {}};
  if (!S_ISREG(status.st_mode) || status.st_dev != before.st_dev || status.st_ino != before.st_ino)
    return {EINVAL, kNotRegular};
  const int flags = ::fcntl(in.get(), F_GETFL);
  if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);

  if (!progress(0)) return {ECANCELED, {}};
  FileDescriptor out(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return {errno, {}};

  int error = copyData(in.get(), out.get(), status.st_size, progress, startingWay);
  if (error == 0) copyMetadata(in.get(), out.get(), status);
  if (::close(out.release()) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(target.c_str());
  return {error, {}};
}

std::string failureText(const Result& result) {
  if (!result.reason.empty()) return result.reason;
  return std::system_category().message(result.error);
}

}  // namespace FileCopyEngine

}  // namespace vorlantic
