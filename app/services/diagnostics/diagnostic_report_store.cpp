#include "app/services/diagnostics/diagnostic_report_store.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/app_folders.h"
#include "platform/serial_queue.h"
#include "platform/uuid.h"

namespace vorlantic {

namespace fs = std::filesystem;
using Clock = DiagnosticReportStore::Clock;

namespace {

constexpr std::string_view reportPrefix = "diagnostic-";

[[noreturn]] void throwErrno(const std::string& doing) {
  throw std::system_error(errno, std::generic_category(), doing);
}

std::optional<Clock::time_point> reportDate(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throwErrno("Reading the date of a diagnostic report");
  if (status.st_mtim.tv_sec == 0 && status.st_mtim.tv_nsec == 0) return std::nullopt;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(status.st_mtim.tv_sec) +
      std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

}  // namespace

std::string diagnosticReportFileName(const std::string& payload) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), digest);
  static constexpr char hex[] = "0123456789abcdef";
  std::string name(reportPrefix);
  for (unsigned char byte : digest) {
    name += hex[byte >> 4];
    name += hex[byte & 15];
  }
  return name + ".json";
}

DiagnosticReportStore::DiagnosticReportStore(fs::path directory, RetentionPolicy retentionPolicy)
    : directory_(std::move(directory)),
      retention_(retentionPolicy),
      queue_(std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.diagnostics.store",
                                           QueuePriority::normal)) {}

DiagnosticReportStore::~DiagnosticReportStore() = default;

std::shared_ptr<DiagnosticReportStore> DiagnosticReportStore::live() {
  return std::make_shared<DiagnosticReportStore>(AppFolders::data() / "Diagnostics",
                                                 RetentionPolicy{});
}

void DiagnosticReportStore::save(const std::vector<std::string>& payloads,
                                 Clock::time_point receivedAt) {
  fs::create_directories(directory_);
  if (::chmod(directory_.c_str(), 0700) != 0) throwErrno("Protecting the diagnostics folder");
  const auto since = receivedAt.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const timespec times[2] = {
      {static_cast<time_t>(seconds.count()),
       static_cast<long>(
           std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())},
      {static_cast<time_t>(seconds.count()),
       static_cast<long>(
           std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())}};
  for (const std::string& payload : payloads) {
    const fs::path target = directory_ / diagnosticReportFileName(payload);
    std::error_code missing;
    if (fs::exists(fs::symlink_status(target, missing))) continue;
    // Private from its first byte: made 0600 and exclusively, then moved into place.
    const fs::path temporary = directory_ / (".incoming-" + Uuid::random().string());
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) throwErrno("Storing a diagnostic report");
    const auto fail = [&](const std::string& doing) {
      const int code = errno;
      ::close(descriptor);
      ::unlink(temporary.c_str());
      throw std::system_error(code, std::generic_category(), doing);
    };
    const char* data = payload.data();
    std::size_t left = payload.size();
    while (left > 0) {
      const ssize_t written = ::write(descriptor, data, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) fail("Storing a diagnostic report");
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    if (::futimens(descriptor, times) != 0) fail("Dating a diagnostic report");
    if (::fsync(descriptor) != 0) fail("Storing a diagnostic report");
    ::close(descriptor);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      const int code = errno;
      ::unlink(temporary.c_str());
      throw std::system_error(code, std::generic_category(), "Storing a diagnostic report");
    }
  }
  prune(receivedAt);
}

std::vector<fs::path> DiagnosticReportStore::reportsSortedNewestFirst() const {
  struct Entry {
    fs::path path;
    std::optional<Clock::time_point> date;
  };
  std::vector<Entry> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory_)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".") || !name.starts_with(reportPrefix) ||
        entry.path().extension() != ".json")
      continue;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(entry.path(), error);
    if (error || !fs::is_regular_file(status)) continue;
    entries.push_back({entry.path(), reportDate(entry.path())});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const auto left = a.date.value_or(Clock::time_point::min());
    const auto right = b.date.value_or(Clock::time_point::min());
    if (left != right) return left > right;
    return a.path.filename().string() < b.path.filename().string();
  });
  std::vector<fs::path> paths;
  for (Entry& entry : entries) paths.push_back(std::move(entry.path));
  return paths;
}

void DiagnosticReportStore::prune(Clock::time_point now) {
  const Clock::time_point cutOff = now - std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(retention_.maximumAge));
  std::size_t kept = 0;
  for (const fs::path& report : reportsSortedNewestFirst()) {
    const auto date = reportDate(report);
    if (!date || *date < cutOff || kept >= retention_.maximumReportCount) {
      fs::remove(report);
      continue;
    }
    ++kept;
  }
}

}  // namespace vorlantic
