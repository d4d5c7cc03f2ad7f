#include "model/file/show_collect_copier.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>

#include "model/file/file_copy_engine.h"
#include "model/outputs/recording_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

namespace {

using Clock = std::chrono::steady_clock;
using Item = ShowCollectPlan::Item;

constexpr auto kReportInterval = std::chrono::milliseconds(100);

std::string systemText(int error) { return std::system_category().message(error); }

std::string copierLastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string copierParentPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string byteCount(std::int64_t bytes) { return fmt::format("{} bytes", bytes); }

// The copy of one run: its progress and the time of its last report.
class Run {
 public:
  Run(const ShowCollectPlan& plan, const ShowCollectCancellation& cancellation,
      const ShowCollectCopier::ProgressHandler& progress, std::string staging)
      : plan_(plan), cancellation_(cancellation), handler_(progress), staging_(std::move(staging)) {
    progress_.totalBytes = plan.totalBytes();
    progress_.totalFiles = plan.fileCount();
  }

  void perform() {
    for (const Item& item : plan_.items) {
      stopIfCancelled();
      if (const auto* folder = std::get_if<Item::Folder>(&item.value)) {
        std::error_code error;
        std::filesystem::create_directories(ShowCollectPlan::join(staging_, folder->destination),
                                            error);
        if (error) throw ShowCollectCopyError::failed(error.message());
      } else {
        copyFile(std::get<Item::File>(item.value));
      }
    }
    stopIfCancelled();
    // Never onto something that appeared meanwhile: that may be another show's copies.
    if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, plan_.mediaFolder.c_str(),
                    RENAME_NOREPLACE) != 0)
      throw ShowCollectCopyError::failed(systemText(errno));
    progress_.currentFile.reset();
    report();
  }

 private:
  void stopIfCancelled() const {
    if (cancellation_.isCancelled()) throw ShowCollectCopyError::cancelled();
  }

  void report() {
    lastReport_ = Clock::now();
    handler_(progress_);
  }

  void copyFile(const Item::File& file) {
    progress_.currentFile = file.destination;
    report();
    const std::string target = ShowCollectPlan::join(staging_, file.destination);
    const std::int64_t bytesBefore = progress_.bytesDone;
    FileCopyEngine::Result result;
    try {
      result = FileCopyEngine::copy(file.source, target, [&](std::int64_t bytesCopied) {
        if (cancellation_.isCancelled()) return false;
        progress_.bytesDone = bytesBefore + std::min(bytesCopied, file.bytes);
        if (lastReport_ && Clock::now() - *lastReport_ < kReportInterval) return true;
        report();
        return true;
      });
    } catch (const std::bad_alloc&) {
      // The copy could not even get its buffer.
      throw ShowCollectCopyError::fileFailed(copierLastComponent(target), "Out of memory.");
    }
    if (result.error != 0) {
      stopIfCancelled();
      throw ShowCollectCopyError::fileFailed(copierLastComponent(target),
                                             FileCopyEngine::failureText(result));
    }
    progress_.bytesDone = bytesBefore + file.bytes;
    ++progress_.filesDone;
  }

  const ShowCollectPlan& plan_;
  const ShowCollectCancellation& cancellation_;
  const ShowCollectCopier::ProgressHandler& handler_;
  const std::string staging_;
  ShowCollectProgress progress_;
  std::optional<Clock::time_point> lastReport_;
};

}  // namespace

ShowCollectCopyError::ShowCollectCopyError(Kind kind, std::string name, std::string reason,
                                           std::int64_t required, std::int64_t available,
                                           std::string description)
    : Error(std::move(description)),
      kind_(kind),
      name_(std::move(name)),
      reason_(std::move(reason)),
      required_(required),
      available_(available) {}

ShowCollectCopyError ShowCollectCopyError::fileFailed(const std::string& name,
                                                      const std::string& reason) {
  return {Kind::fileFailed,
          name,
          reason,
          0,
          0,
          "\u201C" + name + "\u201D could not be copied: " + reason};
}

ShowCollectCopyError ShowCollectCopyError::failed(const std::string& reason) {
  return {Kind::failed, {}, reason, 0, 0, "The files could not be copied: " + reason};
}

ShowCollectCopyError ShowCollectCopyError::notEnoughSpace(std::int64_t required,
                                                          std::int64_t available) {
  return {Kind::notEnoughSpace,
          {},
          {},
          required,
          available,
          "Not enough space: the copy needs " + byteCount(required) +
              ", with room to spare, and the chosen disk has " + byteCount(available) + " free."};
}

ShowCollectCopyError ShowCollectCopyError::cancelled() {
  return {Kind::cancelled, {}, {}, 0, 0, "Cancelled"};
}

std::int64_t ShowCollectCopier::requiredBytes(std::int64_t totalBytes) {
  const std::int64_t margin = std::max<std::int64_t>(1'000'000'000, totalBytes / 20);
  if (totalBytes > std::numeric_limits<std::int64_t>::max() - margin)
    return std::numeric_limits<std::int64_t>::max();
  return totalBytes + margin;
}

std::optional<std::int64_t> ShowCollectCopier::availableBytes(const std::string& path) {
  return FileSystemQueries::standard().availableBytes(path);
}

std::string ShowCollectCopier::stagingFolder(const ShowCollectPlan& plan) {
  return ShowCollectPlan::join(copierParentPath(plan.mediaFolder),
                               ".Media files.partial-" + Uuid::random().string().substr(0, 8));
}

void ShowCollectCopier::copy(const ShowCollectPlan& plan,
                             std::optional<std::int64_t> availableBytes,
                             const ShowCollectCancellation& cancellation,
                             const ProgressHandler& progress) {
  if (availableBytes) {
    const std::int64_t required = requiredBytes(plan.totalBytes());
    if (*availableBytes < required)
      throw ShowCollectCopyError::notEnoughSpace(required, *availableBytes);
  }
  // Its parent, the destination folder, must exist already.
  const std::string staging = stagingFolder(plan);
  if (::mkdir(staging.c_str(), 0777) != 0) throw ShowCollectCopyError::failed(systemText(errno));
  try {
    Run(plan, cancellation, progress, staging).perform();
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
    throw;
  }
}

}  // namespace vorlantic
