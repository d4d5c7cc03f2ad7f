#pragma once

// Sends a gathered issue report to our support service and turns whatever happens into
// one outcome with a sentence for the operator.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/services/issue_report/issue_report_system_facts.h"

namespace vorlantic {

class UserDefaults;

// The support service's settings: "issueReportServiceURL" and "issueReportSupportEmail".
namespace IssueReportService {
inline constexpr const char* defaultBaseURL = "https://support.quolbaxen.fi";
inline constexpr const char* defaultSupportEmail = "support@quolbaxen.fi";
std::string baseURL(const UserDefaults& defaults);
std::string supportEmail(const UserDefaults& defaults);
}  // namespace IssueReportService

struct IssueReportHTTPRequest {
  struct Json {
    std::string bytes;
    bool operator==(const Json&) const = default;
  };
  struct ZipFile {
    std::filesystem::path file;
    std::int64_t bytes = 0;  // as gathered; the upload reads the file itself
    bool operator==(const ZipFile&) const = default;
  };

  std::string method;
  std::string path;
  std::variant<Json, ZipFile> body;

  bool operator==(const IssueReportHTTPRequest&) const = default;
};

struct IssueReportHTTPResponse {
  int statusCode = 0;
  std::string body;
  bool operator==(const IssueReportHTTPResponse&) const = default;
};

struct IssueReportOutcome {
  struct Sent {
    std::int64_t number = 0;
    bool operator==(const Sent&) const = default;
  };
  struct SentWithoutFiles {
    std::int64_t number = 0;
    bool operator==(const SentWithoutFiles&) const = default;
  };
  struct Refused {
    std::string field;
    bool operator==(const Refused&) const = default;
  };
  struct TooMany {
    bool operator==(const TooMany&) const = default;
  };
  struct Unavailable {
    bool operator==(const Unavailable&) const = default;
  };
  struct CouldNotConnect {
    bool operator==(const CouldNotConnect&) const = default;
  };
  using Value =
      std::variant<Sent, SentWithoutFiles, Refused, TooMany, Unavailable, CouldNotConnect>;

  Value value;

  // Reports that reached the service, with or without their files.
  bool wasSent() const;
  std::string message(const std::string& supportEmail) const;

  bool operator==(const IssueReportOutcome&) const = default;
};

// A transport throws when a request cannot be made or its reply is unusable.
using IssueReportTransport = std::function<IssueReportHTTPResponse(const IssueReportHTTPRequest&)>;

struct IssueReportClient {
  IssueReportTransport transport;

  // Never throws: every failure becomes an outcome.
  IssueReportOutcome send(const IssueReportRequest& request,
                          const std::filesystem::path& archive) const;
};

namespace IssueReportNetwork {
inline constexpr double requestTimeout = 60;
inline constexpr std::size_t maximumReplyBytes = 16'384;
// The transport over HTTPS to the service at `baseURL`; one transfer per request, with
// the shared web-service settings, no redirect followed.
IssueReportTransport transport(std::string baseURL, double timeout = requestTimeout);
}  // namespace IssueReportNetwork

}  // namespace vorlantic
