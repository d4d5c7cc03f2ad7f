#pragma once

// The facts about this computer and the running application that go with an issue report,
// the summary text made from them, and the request sent as the report's JSON body.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/services/issue_report/issue_report_draft.h"

namespace vorlantic {

struct IssueReportRequest {
  std::string email;
  std::string description;
  std::string appVersion;
  std::string appBuild;
  std::string operatingSystem;  // key "macos", the service's name for it
  std::string computerModel;    // key "mac_model"
  std::vector<IssueReportItem> included;
  std::int64_t screenshotCount = 0;
  std::int64_t archiveBytes = 0;

  // The JSON body, its keys in the service's order, every key present.
  std::string json() const;

  bool operator==(const IssueReportRequest&) const = default;
};

// Where the live facts are read from: the real system's folders, or a test's copy.
struct IssueReportFactSources {
  std::filesystem::path root = "/";     // holds etc/, proc/, sys/
  std::optional<std::string> timeZone;  // the TZ variable as set, or nothing

  static IssueReportFactSources live();
};

struct IssueReportSystemFacts {
  std::string appVersion;
  std::string appBuild;
  std::string operatingSystem;
  std::string computerModel;
  std::string processor;
  std::uint64_t memoryBytes = 0;
  std::optional<std::string> audioOutput;
  double uptimeSeconds = 0;
  std::string timeZone;

  // The facts of this moment; only reads system values, on any thread.
  static IssueReportSystemFacts live(std::optional<std::string> audioOutput);
  // The same, read from `sources` (memory from the running system).
  static IssueReportSystemFacts read(std::optional<std::string> audioOutput,
                                     const IssueReportFactSources& sources);

  // Five lines, each ending in a line feed.
  std::string text() const;
  // The request for `draft`, or nothing when its address is not acceptable.
  std::optional<IssueReportRequest> request(const IssueReportDraft& draft,
                                            std::int64_t archiveBytes) const;

  bool operator==(const IssueReportSystemFacts&) const = default;
};

// "h h m min" below a day, "d d h h" from a day on.
std::string issueReportUptimeText(double seconds);

}  // namespace vorlantic
