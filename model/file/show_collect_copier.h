#pragma once

// Carries out a Save As with Files plan: the whole "Media files" folder is built under a
// hidden staging name beside it and moved into place only when every item is there, so
// the destination never holds half a copy.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "model/file/show_collect_plan.h"
#include "platform/error.h"

namespace vorlantic {

// Where the copy stands; handed to the progress handler.
struct ShowCollectProgress {
  // Each file counts at most at its planned size.
  std::int64_t bytesDone = 0;
  std::int64_t totalBytes = 0;
  int filesDone = 0;
  int totalFiles = 0;
  // The destination of the file being copied, relative to "Media files"; none before
  // the first file and in the last report.
  std::optional<std::string> currentFile;

  bool operator==(const ShowCollectProgress&) const = default;
};

// Set once by the operator's Cancel, from any thread; the copier only reads it.
struct ShowCollectCancellation {
  std::atomic<bool> flag{false};

  void cancel() { flag.store(true, std::memory_order_relaxed); }
  bool isCancelled() const { return flag.load(std::memory_order_relaxed); }
};

class ShowCollectCopyError : public Error {
 public:
  enum class Kind { fileFailed, failed, notEnoughSpace, cancelled };

  // `name`: the last component of the file's copy; `reason`: the system's text.
  static ShowCollectCopyError fileFailed(const std::string& name, const std::string& reason);
  // A folder could not be made, or the finished folder not moved into place.
  static ShowCollectCopyError failed(const std::string& reason);
  static ShowCollectCopyError notEnoughSpace(std::int64_t required, std::int64_t available);
  static ShowCollectCopyError cancelled();

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  std::int64_t required() const { return required_; }
  std::int64_t available() const { return available_; }

  bool operator==(const ShowCollectCopyError& other) const {
    return kind_ == other.kind_ && name_ == other.name_ && reason_ == other.reason_ &&
           required_ == other.required_ && available_ == other.available_;
  }

 private:
  ShowCollectCopyError(Kind kind, std::string name, std::string reason, std::int64_t required,
                       std::int64_t available, std::string description);
  Kind kind_;
  std::string name_;
  std::string reason_;
  std::int64_t required_ = 0;
  std::int64_t available_ = 0;
};

namespace ShowCollectCopier {

using ProgressHandler = std::function<void(const ShowCollectProgress&)>;

// Copies every item of the plan and moves the finished folder into place as the plan's
// "Media files" folder; throws ShowCollectCopyError, after removing the staging folder.
// `availableBytes` none: the free space is unknown and not checked. Blocks the calling
// thread, on which `progress` is called: at the start of each file, at most every 100 ms
// while a file is copied, and once at the end without a current file.
void copy(const ShowCollectPlan& plan, std::optional<std::int64_t> availableBytes,
          const ShowCollectCancellation& cancellation, const ProgressHandler& progress);

// The free space of the volume that holds the path, as this process may use it; none
// when the volume cannot be asked.
std::optional<std::int64_t> availableBytes(const std::string& path);

// The free space that a copy of `totalBytes` needs: the total and a margin of 10^9
// bytes or a twentieth of the total, whichever is larger.
std::int64_t requiredBytes(std::int64_t totalBytes);

// A hidden folder beside "Media files": ".Media files.partial-" and 8 random
// upper-case hexadecimal digits, new on every call.
std::string stagingFolder(const ShowCollectPlan& plan);

}  // namespace ShowCollectCopier

}  // namespace vorlantic
