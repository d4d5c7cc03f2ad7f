#include "app/services/issue_report/issue_report_gatherer.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <system_error>
#include <vector>

#include "model/journal/show_journal.h"
#include "model/text/text_trimming.h"
#include "platform/app_folders.h"
#include "platform/uuid.h"

namespace vorlantic {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

IssueReportGatherError::IssueReportGatherError(Kind kind, std::int64_t bytes, std::string name)
    : Error([&] {
        switch (kind) {
          case Kind::tooLarge:
            return "The report's archive is too large (" + std::to_string(bytes) + " bytes).";
          case Kind::screenshotTooLarge:
            return "The screenshot " + name + " is too large.";
          case Kind::screenshotNotAnImage:
            return "The screenshot " + name + " is not an image.";
          case Kind::archiveFailed:
            break;
        }
        return std::string("The report's archive could not be made.");
      }()),
      kind_(kind),
      bytes_(bytes),
      name_(std::move(name)) {}

IssueReportGatherError IssueReportGatherError::tooLarge(std::int64_t bytes) {
  return IssueReportGatherError(Kind::tooLarge, bytes, {});
}
IssueReportGatherError IssueReportGatherError::screenshotTooLarge(std::string name) {
  return IssueReportGatherError(Kind::screenshotTooLarge, 0, std::move(name));
}
IssueReportGatherError IssueReportGatherError::screenshotNotAnImage(std::string name) {
  return IssueReportGatherError(Kind::screenshotNotAnImage, 0, std::move(name));
}
IssueReportGatherError IssueReportGatherError::archiveFailed() {
  return IssueReportGatherError(Kind::archiveFailed, 0, {});
}

namespace {

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file)
    throw std::system_error(errno ? errno : EIO, std::generic_category(),
                            "Writing " + path.filename().string());
}

std::string lowerASCII(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string extensionOf(const fs::path& path) {
  const std::string extension = path.extension().string();
  return extension.empty() ? std::string() : extension.substr(1);
}

// Whether the journal is kept at all on this machine: without its folders journalctl
// answers with nothing, which would read as a quiet day.
bool systemJournalExists() {
  std::error_code error;
  for (const char* folder : {"/var/log/journal", "/run/log/journal"})
    if (fs::is_directory(folder, error) && !fs::is_empty(folder, error)) return true;
  return false;
}

}  // namespace

IssueReportSources IssueReportSources::live() {
  IssueReportSources sources;
  sources.journalDirectory = ShowJournal::liveDirectoryURL();
  sources.diagnosticsDirectory = AppFolders::data() / "Diagnostics";
  sources.crashReportsDirectory = AppFolders::logs().parent_path() / "Crashes";
  sources.now = [] { return Clock::now(); };
  sources.writeSystemLog = [](const fs::path& file) {
    if (!systemJournalExists())
      throw std::system_error(ENOENT, std::generic_category(), "No system journal");
    ProcessRunner::run(
        "/usr/bin/journalctl",
        {"--no-pager", "--output=short-iso", "--since=-24h", "--identifier=fi.quolbaxen.Vorlantic"},
        180, file);
  };
  return sources;
}

namespace IssueReportGatherer {

std::string stamp(Clock::time_point date) {
  const std::time_t seconds = Clock::to_time_t(date);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return fmt::format("{:04}-{:02}-{:02} {:02}.{:02}.{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::int64_t fileSize(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return static_cast<std::int64_t>(status.st_size);
}

std::optional<Clock::time_point> modificationDate(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(status.st_mtim.tv_sec) +
      std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

std::int64_t copyFiles(const fs::path& from, const fs::path& into,
                       const std::function<bool(const fs::path&)>& matching) {
  std::vector<fs::path> entries;
  {
    std::error_code error;
    fs::directory_iterator listing(from, error);
    if (error) return 0;
    for (const fs::directory_entry& entry : listing) {
      if (entry.path().filename().string().starts_with(".")) continue;
      entries.push_back(entry.path());
    }
  }
  fs::create_directories(into);
  std::sort(entries.begin(), entries.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  std::int64_t bytes = 0;
  for (const fs::path& entry : entries) {
    // The entry itself, not what it points at: a link would ship its target.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(entry, error);
    if (error || !fs::is_regular_file(status) || !matching(entry)) continue;
    fs::copy_file(entry, into / entry.filename(), fs::copy_options::none);
    bytes += fileSize(entry);
  }
  return bytes;
}

void compress(const fs::path& folder, const fs::path& archive) {
  ProcessRunner::run("/usr/bin/zip",
                     {"-r", "-q", "-X", fs::absolute(archive).string(), folder.filename().string()},
                     120, std::nullopt, folder.parent_path());
}

IssueReportPackage gather(const IssueReportDraft& draft, const std::string& summary,
                          const IssueReportSources& sources, const fs::path& scratch) {
  const std::string name = "Vorlantic Report " + stamp(sources.now());
  IssueReportPackage package;
  package.folder = scratch / name;
  {
    std::error_code ignored;
    fs::remove_all(package.folder, ignored);
  }
  fs::create_directories(package.folder);

  const std::string address = IssueReportEmail::normalized(draft.email).value_or(draft.email);
  writeText(package.folder / "report.txt",
            "From: " + address + "\n\n" +
                std::string(trimmingWhitespaceAndNewlines(draft.description)) + "\n");

  if (draft.included.contains(IssueReportItem::summary)) {
    writeText(package.folder / "summary.txt", summary);
    package.itemBytes[IssueReportItem::summary] = static_cast<std::int64_t>(summary.size());
  }
  if (draft.included.contains(IssueReportItem::journal)) {
    package.itemBytes[IssueReportItem::journal] =
        copyFiles(sources.journalDirectory, package.folder / "journal",
                  [](const fs::path& file) { return extensionOf(file) == "log"; });
  }
  if (draft.included.contains(IssueReportItem::log)) {
    const fs::path folder = package.folder / "log";
    fs::create_directories(folder);
    const fs::path file = folder / "vorlantic-unified-log.txt";
    try {
      sources.writeSystemLog(file);
    } catch (...) {
      writeText(file, systemLogFallback);
    }
    package.itemBytes[IssueReportItem::log] = fileSize(file);
  }
  if (draft.included.contains(IssueReportItem::crashes)) {
    const Clock::time_point cutOff = sources.now() - std::chrono::seconds(2'592'000);
    const fs::path folder = package.folder / "crashes";
    std::int64_t bytes = 0;
    if (sources.diagnosticsDirectory)
      bytes += copyFiles(*sources.diagnosticsDirectory, folder,
                         [](const fs::path& file) { return extensionOf(file) == "json"; });
    bytes += copyFiles(sources.crashReportsDirectory, folder, [&](const fs::path& file) {
      if (!file.filename().string().starts_with("Vorlantic")) return false;
      const auto date = modificationDate(file);
      return date && *date >= cutOff;
    });
    package.itemBytes[IssueReportItem::crashes] = bytes;
  }
  if (!draft.screenshots.empty()) {
    const fs::path folder = package.folder / "screenshots";
    fs::create_directories(folder);
    int number = 0;
    for (const fs::path& screenshot : draft.screenshots) {
      ++number;
      const std::string extension = lowerASCII(extensionOf(screenshot));
      const auto& accepted = IssueReportLimits::screenshotExtensions;
      if (std::find(accepted.begin(), accepted.end(), extension) == accepted.end())
        throw IssueReportGatherError::screenshotNotAnImage(screenshot.filename().string());
      const std::int64_t size = fileSize(screenshot);
      if (size > IssueReportLimits::maximumScreenshotBytes)
        throw IssueReportGatherError::screenshotTooLarge(screenshot.filename().string());
      fs::copy_file(screenshot, folder / fmt::format("screenshot-{}.{}", number, extension),
                    fs::copy_options::none);
      package.screenshotBytes += size;
    }
  }

  package.archive = scratch / (name + ".zip");
  {
    std::error_code ignored;
    fs::remove(package.archive, ignored);
  }
  compress(package.folder, package.archive);
  package.archiveBytes = fileSize(package.archive);
  if (package.archiveBytes < 1) throw IssueReportGatherError::archiveFailed();
  if (package.archiveBytes > IssueReportLimits::maximumArchiveBytes)
    throw IssueReportGatherError::tooLarge(package.archiveBytes);
  return package;
}

}  // namespace IssueReportGatherer

namespace IssueReportScratch {

fs::path make() {
  const char* temporary = std::getenv("TMPDIR");
  const fs::path base = fs::path(temporary != nullptr && *temporary == '/' ? temporary : "/tmp") /
                        "Vorlantic Issue Report";
  const std::string role = "issue-report";
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
    throw SystemError::fromErrno(role, errno, "Making the issue report folder");
  struct stat status {};
  if (::lstat(base.c_str(), &status) != 0)
    throw SystemError::fromErrno(role, errno, "Reading the issue report folder");
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
    throw SystemError(role, EPERM,
                      "The issue report folder " + base.string() +
                          " is not a folder of this user's; remove it and try again.");
  if ((status.st_mode & 077) != 0 && ::chmod(base.c_str(), 0700) != 0)
    throw SystemError::fromErrno(role, errno, "Protecting the issue report folder");
  const fs::path scratch = base / Uuid::random().string();
  if (::mkdir(scratch.c_str(), 0700) != 0)
    throw SystemError::fromErrno(role, errno, "Making the issue report's scratch folder");
  return scratch;
}

}  // namespace IssueReportScratch

}  // namespace vorlantic
