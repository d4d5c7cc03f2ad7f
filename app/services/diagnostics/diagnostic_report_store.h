#pragma once

// Keeps diagnostic reports about this application in a private folder, under names
// derived from their content, within a count and an age; the issue report collects them.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vorlantic {

class SerialQueue;

class DiagnosticReportStore {
 public:
  struct RetentionPolicy {
    std::size_t maximumReportCount = 20;
    double maximumAge = 2'592'000;  // seconds: 30 days
    bool operator==(const RetentionPolicy&) const = default;
  };
  using Clock = std::chrono::system_clock;

  DiagnosticReportStore(std::filesystem::path directory, RetentionPolicy retentionPolicy);
  ~DiagnosticReportStore();

  // $XDG_DATA_HOME/Vorlantic/Diagnostics, 20 reports, 30 days.
  static std::shared_ptr<DiagnosticReportStore> live();

  const std::filesystem::path& directoryURL() const { return directory_; }
  const RetentionPolicy& retentionPolicy() const { return retention_; }
  // The store's operations run one at a time on this queue.
  SerialQueue& queue() { return *queue_; }

  // On the store's queue (or through queue().sync): writes each payload not yet stored as
  // "diagnostic-<sha256>.json" (0600, dated receivedAt; written to a private temporary file
  // and renamed into place), then prunes. Throws the first failure; later payloads are
  // then not written and nothing is pruned.
  void save(const std::vector<std::string>& payloads, Clock::time_point receivedAt);

  // Internal, public for tests: the reports, newest first (equal dates by name).
  std::vector<std::filesystem::path> reportsSortedNewestFirst() const;
  void prune(Clock::time_point now);

 private:
  std::filesystem::path directory_;
  RetentionPolicy retention_;
  std::unique_ptr<SerialQueue> queue_;
};

// The name a payload is stored under.
std::string diagnosticReportFileName(const std::string& payload);

}  // namespace vorlantic
