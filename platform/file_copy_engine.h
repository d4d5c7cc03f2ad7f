#pragma once

// Copies one regular file to a new file with the kernel's fastest way that the volumes
// allow: a copy-on-write clone, then an in-kernel copy, then reads and writes. The
// permissions, times and extended attributes (access control lists among them) go with
// the data.

#include <cstdint>
#include <functional>
#include <string>

namespace vorlantic {

namespace FileCopyEngine {

// Told the bytes of data copied so far; answers false to stop the copy.
using Progress = std::function<bool(std::int64_t bytesCopied)>;

// Where the engine starts; each way falls back to the next where the volumes do not
// support it.
enum class Way { clone, kernelCopy, readWrite };

struct Result {
  // 0 on success, else the error number; ECANCELED when `progress` stopped the copy.
  int error = 0;
  // Set when the failure is not one of the system's own: the source is not a regular file.
  std::string reason;
};

// Never follows a link at `source` and never opens anything but a regular file there, so
// a FIFO or a device is refused without being touched. Fails when `target` exists. A
// failed copy removes the target it made.
Result copy(const std::string& source, const std::string& target, const Progress& progress,
            Way startingWay = Way::clone);

// The text for a result's failure.
std::string failureText(const Result& result);

}  // namespace FileCopyEngine

}  // namespace vorlantic
