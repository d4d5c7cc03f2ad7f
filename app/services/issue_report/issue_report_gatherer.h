#pragma once

// Gathers everything that goes with an issue report into one folder and one zip archive.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/services/issue_report/issue_report_draft.h"
#include "platform/error.h"
#include "platform/process_runner.h"

namespace vorlantic {

using IssueReportProcessError = ProcessRunError;

// Where the diagnostic files and the clock come from.
struct IssueReportSources {
  std::filesystem::path journalDirectory;
  std::optional<std::filesystem::path> diagnosticsDirectory;  // stored diagnostic reports
  std::filesystem::path crashReportsDirectory;
  std::function<std::chrono::system_clock::time_point()> now;
  // Writes this application's system log of the last 24 hours into the file; throws when
  // it cannot.
  std::function<void(const std::filesystem::path&)> writeSystemLog;

  static IssueReportSources live();
};

struct IssueReportPackage {
  std::filesystem::path folder;
  std::filesystem::path archive;
  std::int64_t archiveBytes = 0;
  std::map<IssueReportItem, std::int64_t> itemBytes;
  std::int64_t screenshotBytes = 0;

  bool operator==(const IssueReportPackage&) const = default;
};

class IssueReportGatherError : public Error {
 public:
  enum class Kind { tooLarge, screenshotTooLarge, screenshotNotAnImage, archiveFailed };

  static IssueReportGatherError tooLarge(std::int64_t bytes);
  static IssueReportGatherError screenshotTooLarge(std::string name);
  static IssueReportGatherError screenshotNotAnImage(std::string name);
  static IssueReportGatherError archiveFailed();

  Kind kind() const noexcept { return kind_; }
  std::int64_t bytes() const noexcept { return bytes_; }
  const std::string& name() const noexcept { return name_; }
  bool operator==(const IssueReportGatherError& other) const {
    return kind_ == other.kind_ && bytes_ == other.bytes_ && name_ == other.name_;
  }

 private:
  IssueReportGatherError(Kind kind, std::int64_t bytes, std::string name);
  Kind kind_;
  std::int64_t bytes_;
  std::string name_;
};

namespace IssueReportGatherer {

inline constexpr const char* systemLogFallback = "The system log could not be read.\n";

// Builds the report folder and its archive in `scratch`. Throws IssueReportGatherError,
// IssueReportProcessError or a file-system error; leaves what it made in place either way.
IssueReportPackage gather(const IssueReportDraft& draft, const std::string& summary,
                          const IssueReportSources& sources, const std::filesystem::path& scratch);

// Copies the regular files of `from` (not links, not hidden, not in subfolders) that
// `matching` accepts into `into`, in name order; gives the bytes copied. A folder that
// cannot be listed gives 0 and makes nothing.
std::int64_t copyFiles(const std::filesystem::path& from, const std::filesystem::path& into,
                       const std::function<bool(const std::filesystem::path&)>& matching);
void compress(const std::filesystem::path& folder, const std::filesystem::path& archive);
// "yyyy-MM-dd HH.mm.ss" in the current time zone.
std::string stamp(std::chrono::system_clock::time_point date);
std::int64_t fileSize(const std::filesystem::path& path);
std::optional<std::chrono::system_clock::time_point> modificationDate(
    const std::filesystem::path& path);

}  // namespace IssueReportGatherer

namespace IssueReportScratch {
// A new folder named by a random UUID inside "Vorlantic Issue Report" of the temporary
// folder ($TMPDIR, else /tmp). That folder is made 0700; one that is a link or belongs to
// another user is refused (SystemError), since the temporary folder is shared.
std::filesystem::path make();
}  // namespace IssueReportScratch

}  // namespace vorlantic
