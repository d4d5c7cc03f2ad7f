#include "app/services/issue_report/issue_report_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/service_network.h"
#include "platform/user_defaults.h"

namespace vorlantic {

namespace fs = std::filesystem;

namespace IssueReportService {

std::string baseURL(const UserDefaults& defaults) {
  return defaults.stringValue("issueReportServiceURL").value_or(defaultBaseURL);
}

std::string supportEmail(const UserDefaults& defaults) {
  return defaults.stringValue("issueReportSupportEmail").value_or(defaultSupportEmail);
}

}  // namespace IssueReportService

bool IssueReportOutcome::wasSent() const {
  return std::holds_alternative<Sent>(value) || std::holds_alternative<SentWithoutFiles>(value);
}

std::string IssueReportOutcome::message(const std::string& supportEmail) const {
  struct Words {
    const std::string& email;
    std::string operator()(const Sent& sent) const {
      return "Sent. Your report's number is " + std::to_string(sent.number) +
             "; you will hear back at the address you gave.";
    }
    std::string operator()(const SentWithoutFiles& sent) const {
      return "Your report (number " + std::to_string(sent.number) +
             ") was sent, but its files could not be. Its text has arrived.";
    }
    std::string operator()(const Refused& refused) const {
      return "The support service did not accept the report (" + refused.field + "). Write to " +
             email + " instead.";
    }
    std::string operator()(const TooMany&) const {
      return "This computer has sent ten reports today. Send this one tomorrow, or write to " +
             email + ".";
    }
    std::string operator()(const Unavailable&) const {
      return "The support service is not answering. Try again in a few minutes.";
    }
    std::string operator()(const CouldNotConnect&) const {
      return "The report could not be sent: this computer could not reach the support service. "
             "Check the network and try again.";
    }
  };
  return std::visit(Words{supportEmail}, value);
}

namespace {

struct Created {
  std::int64_t id = 0;
  std::string archive;
};

std::optional<Created> decodeCreated(const std::string& body) {
  const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto id = json.find("id");
  const auto archive = json.find("archive");
  if (id == json.end() || !id->is_number_integer() || archive == json.end() ||
      !archive->is_string())
    return std::nullopt;
  return Created{id->get<std::int64_t>(), archive->get<std::string>()};
}

IssueReportOutcome refusal(const IssueReportHTTPResponse& response) {
  if (response.statusCode == 429) return {IssueReportOutcome::TooMany{}};
  if (response.statusCode != 400 && response.statusCode != 413)
    return {IssueReportOutcome::Unavailable{}};
  const nlohmann::json json = nlohmann::json::parse(response.body, nullptr, false);
  if (json.is_object()) {
    const auto error = json.find("error");
    if (error != json.end() && error->is_string()) {
      const auto field = json.find("field");
      if (field != json.end() && field->is_string())
        return {IssueReportOutcome::Refused{field->get<std::string>()}};
      if (field == json.end() || field->is_null())
        return {IssueReportOutcome::Refused{error->get<std::string>()}};
    }
  }
  return {IssueReportOutcome::Refused{std::to_string(response.statusCode)}};
}

}  // namespace

IssueReportOutcome IssueReportClient::send(const IssueReportRequest& request,
                                           const fs::path& archive) const {
  std::string json;
  try {
    json = request.json();
  } catch (...) {
    return {IssueReportOutcome::Refused{"body"}};
  }
  IssueReportHTTPResponse created;
  try {
    created = transport({"POST", "/v1/reports", IssueReportHTTPRequest::Json{std::move(json)}});
  } catch (...) {
    return {IssueReportOutcome::CouldNotConnect{}};
  }
  const auto reply = created.statusCode == 201 ? decodeCreated(created.body) : std::nullopt;
  if (!reply || reply->archive != "/v1/reports/" + std::to_string(reply->id) + "/archive")
    return refusal(created);
  try {
    const IssueReportHTTPResponse uploaded = transport(
        {"PUT", reply->archive, IssueReportHTTPRequest::ZipFile{archive, request.archiveBytes}});
    if (uploaded.statusCode == 201) return {IssueReportOutcome::Sent{reply->id}};
  } catch (...) {
  }
  return {IssueReportOutcome::SentWithoutFiles{reply->id}};
}

namespace {

struct Reply {
  std::string body;
  bool tooLarge = false;
};

// Ends the transfer at the first byte past the limit, so a broken service cannot fill
// memory.
std::size_t onReplyData(char* data, std::size_t size, std::size_t count, void* user) {
  auto& reply = *static_cast<Reply*>(user);
  const std::size_t length = size * count;
  if (reply.body.size() + length > IssueReportNetwork::maximumReplyBytes) {
    reply.tooLarge = true;
    return 0;
  }
  reply.body.append(data, length);
  return length;
}

std::size_t onUploadData(char* buffer, std::size_t size, std::size_t count, void* user) {
  return std::fread(buffer, 1, size * count, static_cast<std::FILE*>(user));
}

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TransferParts {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  std::FILE* file = nullptr;
  ~TransferParts() {
    if (curl) curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    if (file) std::fclose(file);
  }
};

}  // namespace

namespace IssueReportNetwork {

IssueReportTransport transport(std::string baseURL, double timeout) {
  initialiseCurlOnce();
  return [baseURL = std::move(baseURL), timeout](const IssueReportHTTPRequest& request) {
    const auto address = ServiceNetwork::url(request.path, baseURL);
    if (!address) throw ServiceNetworkError::badPath();
    const ServiceNetworkConfiguration configuration = ServiceNetwork::configuration(timeout);
    TransferParts parts;
    parts.curl = curl_easy_init();
    if (parts.curl == nullptr) throw Error("The transfer could not be set up.");
    CURL* curl = parts.curl;
    configuration.apply(curl);
    curl_easy_setopt(curl, CURLOPT_URL, address->c_str());
    parts.headers = curl_slist_append(parts.headers, "Accept: application/json");
    // An empty Expect stops the wait for 100-continue before an upload.
    parts.headers = curl_slist_append(parts.headers, "Expect:");
    if (const auto* json = std::get_if<IssueReportHTTPRequest::Json>(&request.body)) {
      parts.headers = curl_slist_append(parts.headers, "Content-Type: application/json");
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(json->bytes.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json->bytes.data());
    } else {
      const auto& zip = std::get<IssueReportHTTPRequest::ZipFile>(request.body);
      parts.headers = curl_slist_append(parts.headers, "Content-Type: application/zip");
      parts.file = std::fopen(zip.file.c_str(), "rb");
      if (parts.file == nullptr) throw Error("The report's archive could not be read.");
      std::error_code error;
      const auto size = fs::file_size(zip.file, error);
      if (error) throw Error("The report's archive could not be read.");
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, &onUploadData);
      curl_easy_setopt(curl, CURLOPT_READDATA, parts.file);
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    }
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, parts.headers);
    Reply reply;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onReplyData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    const CURLcode result = curl_easy_perform(curl);
    if (reply.tooLarge) throw ServiceNetworkError::tooLarge();
    if (result != CURLE_OK) throw Error(curl_easy_strerror(result));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 100 || status > 999) throw ServiceNetworkError::notHTTP();
    return IssueReportHTTPResponse{static_cast<int>(status), std::move(reply.body)};
  };
}

}  // namespace IssueReportNetwork

}  // namespace vorlantic
