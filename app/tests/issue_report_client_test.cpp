#include "app/services/issue_report/issue_report_client.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/fake_web_service.h"
#include "platform/testing/temporary_folder.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using O = IssueReportOutcome;

IssueReportRequest sampleRequest() {
  IssueReportRequest request;
  request.email = "ann@example.com";
  request.description = "It froze";
  request.appVersion = "1.0";
  request.appBuild = "1";
  request.operatingSystem = "Debian";
  request.computerModel = "Computer";
  request.included = {IssueReportItem::journal};
  request.archiveBytes = 5;
  return request;
}

TEST(IssueReportOutcome, WordsEachOutcome) {
  const std::string email = "help@example.com";
  const struct {
    O outcome;
    const char* text;
  } cases[] = {
      {{O::Sent{1234}},
       "Sent. Your report's number is 1234; you will hear back at the address you gave."},
      {{O::SentWithoutFiles{7}},
       "Your report (number 7) was sent, but its files could not be. Its text has arrived."},
      {{O::Refused{"email"}},
       "The support service did not accept the report (email). Write to help@example.com "
       "instead."},
      {{O::TooMany{}},
       "This computer has sent ten reports today. Send this one tomorrow, or write to "
       "help@example.com."},
      {{O::Unavailable{}}, "The support service is not answering. Try again in a few minutes."},
      {{O::CouldNotConnect{}},
       "The report could not be sent: this computer could not reach the support service. Check "
       "the network and try again."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.outcome.message(email), c.text);
}

// The client over a transport that answers from a table, to pin down every reply rule.
TEST(IssueReportClient, TurnsEveryReplyIntoOneOutcome) {
  const IssueReportHTTPResponse created{201, R"({"id":12,"archive":"/v1/reports/12/archive"})"};
  const struct {
    const char* label;
    std::optional<IssueReportHTTPResponse> create;  // none: the transport throws
    std::optional<IssueReportHTTPResponse> upload;
    O expected;
    bool uploads;
  } cases[] = {
      {"sent", created, IssueReportHTTPResponse{201, ""}, {O::Sent{12}}, true},
      {"upload 200", created, IssueReportHTTPResponse{200, ""}, {O::SentWithoutFiles{12}}, true},
      {"upload fails", created, std::nullopt, {O::SentWithoutFiles{12}}, true},
      {"upload redirected",
       created,
       IssueReportHTTPResponse{302, ""},
       {O::SentWithoutFiles{12}},
       true},
      {"no connection", std::nullopt, std::nullopt, {O::CouldNotConnect{}}, false},
      {"other report's path",
       IssueReportHTTPResponse{201, R"({"id":12,"archive":"/v1/reports/13/archive"})"},
       std::nullopt,
       {O::Unavailable{}},
       false},
      {"any other path",
       IssueReportHTTPResponse{201, R"({"id":12,"archive":"/elsewhere"})"},
       std::nullopt,
       {O::Unavailable{}},
       false},
      {"201 not json",
       IssueReportHTTPResponse{201, "created"},
       std::nullopt,
       {O::Unavailable{}},
       false},
      {"201 without id",
       IssueReportHTTPResponse{201, R"({"archive":"/v1/reports/1/archive"})"},
       std::nullopt,
       {O::Unavailable{}},
       false},
      {"400 field",
       IssueReportHTTPResponse{400, R"({"error":"bad","field":"email","extra":1})"},
       std::nullopt,
       {O::Refused{"email"}},
       false},
      {"413 error only",
       IssueReportHTTPResponse{413, R"({"error":"too big","field":null})"},
       std::nullopt,
       {O::Refused{"too big"}},
       false},
      {"400 no refusal",
       IssueReportHTTPResponse{400, "<html>"},
       std::nullopt,
       {O::Refused{"400"}},
       false},
      {"413 no error",
       IssueReportHTTPResponse{413, R"({"field":"email"})"},
       std::nullopt,
       {O::Refused{"413"}},
       false},
      {"429", IssueReportHTTPResponse{429, "whatever"}, std::nullopt, {O::TooMany{}}, false},
      {"404", IssueReportHTTPResponse{404, ""}, std::nullopt, {O::Unavailable{}}, false},
      {"500", IssueReportHTTPResponse{500, ""}, std::nullopt, {O::Unavailable{}}, false},
      {"503", IssueReportHTTPResponse{503, ""}, std::nullopt, {O::Unavailable{}}, false},
      {"redirect", IssueReportHTTPResponse{302, ""}, std::nullopt, {O::Unavailable{}}, false},
  };
  for (const auto& c : cases) {
    std::vector<IssueReportHTTPRequest> seen;
    IssueReportClient client{[&](const IssueReportHTTPRequest& request) {
      seen.push_back(request);
      const auto& answer = seen.size() == 1 ? c.create : c.upload;
      if (!answer) throw Error("down");
      return *answer;
    }};
    EXPECT_EQ(client.send(sampleRequest(), "/tmp/report.zip"), c.expected) << c.label;
    ASSERT_EQ(seen.size(), c.uploads ? 2u : 1u) << c.label;
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/v1/reports");
    EXPECT_EQ(seen[0].body,
              (std::variant<IssueReportHTTPRequest::Json, IssueReportHTTPRequest::ZipFile>(
                  IssueReportHTTPRequest::Json{sampleRequest().json()})));
    if (c.uploads) {
      EXPECT_EQ(seen[1],
                (IssueReportHTTPRequest{"PUT", "/v1/reports/12/archive",
                                        IssueReportHTTPRequest::ZipFile{"/tmp/report.zip", 5}}))
          << c.label;
    }
  }
}

class IssueReportTransportTest : public ::testing::Test {
 protected:
  testsupport::FakeWebService service;
  testsupport::TemporaryFolder folder{"issue-transport"};
  fs::path archive() {
    const fs::path path = folder.path() / "report.zip";
    std::ofstream(path, std::ios::binary) << "PK-archive-bytes";
    return path;
  }
  O send(const std::string& base) {
    IssueReportRequest request = sampleRequest();
    request.archiveBytes = 16;
    return IssueReportClient{IssueReportNetwork::transport(base, 20)}.send(request, archive());
  }
  static json created(int id) {
    return {
        {"status", 201},
        {"body",
         json{{"id", id}, {"archive", "/v1/reports/" + std::to_string(id) + "/archive"}}.dump()}};
  }
};

TEST_F(IssueReportTransportTest, SendsTheReportThenStreamsItsArchiveWithOnlyItsOwnHeaders) {
  service.plan({{"POST", created(41)}, {"PUT", {{"status", 201}}}});
  EXPECT_EQ(send(service.baseURL()), (O{O::Sent{41}}));
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/v1/reports");
  IssueReportRequest sent = sampleRequest();
  sent.archiveBytes = 16;
  // The bytes as encoded, keys in the service's order.
  EXPECT_EQ(requests[0]["body"], sent.json());
  EXPECT_EQ(requests[1]["method"], "PUT");
  EXPECT_EQ(requests[1]["path"], "/v1/reports/41/archive");
  EXPECT_EQ(requests[1]["bytes"], 16);
  const std::map<std::string, std::string> post = requests[0]["headers"];
  const std::map<std::string, std::string> put = requests[1]["headers"];
  EXPECT_EQ(post.at("content-type"), "application/json");
  EXPECT_EQ(put.at("content-type"), "application/zip");
  for (const auto& headers : {post, put}) {
    EXPECT_EQ(headers.at("accept"), "application/json");
    std::set<std::string> names;
    for (const auto& [name, value] : headers) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"host", "accept", "content-type", "content-length"}));
  }
}

TEST_F(IssueReportTransportTest, EveryReplyOfTheRealServiceGivesItsOutcome) {
  const struct {
    const char* label;
    json plan;
    O expected;
    std::size_t requests;
  } cases[] = {
      {"upload 200",
       {{"POST", created(5)}, {"PUT", {{"status", 200}}}},
       {O::SentWithoutFiles{5}},
       2},
      {"refused",
       {{"POST", {{"status", 400}, {"body", R"({"error":"x","field":"email"})"}}}},
       {O::Refused{"email"}},
       1},
      {"too many", {{"POST", {{"status", 429}}}}, {O::TooMany{}}, 1},
      {"unavailable", {{"POST", {{"status", 503}}}}, {O::Unavailable{}}, 1},
      // Redirects are answers, never followed.
      {"create redirected",
       {{"POST", {{"status", 307}, {"headers", {{"Location", "/v1/elsewhere"}}}}}},
       {O::Unavailable{}},
       1},
      {"upload redirected",
       {{"POST", created(6)}, {"PUT", {{"status", 308}, {"headers", {{"Location", "/v1/x"}}}}}},
       {O::SentWithoutFiles{6}},
       2},
      {"16384-byte reply", {{"POST", {{"status", 503}, {"repeat", 16384}}}}, {O::Unavailable{}}, 1},
      {"16385-byte reply",
       {{"POST", {{"status", 503}, {"repeat", 16385}}}},
       {O::CouldNotConnect{}},
       1},
  };
  for (const auto& c : cases) {
    service.plan(c.plan);
    EXPECT_EQ(send(service.baseURL()), c.expected) << c.label;
    EXPECT_EQ(service.requests().size(), c.requests) << c.label;
  }
}

TEST_F(IssueReportTransportTest, SendsNoCookieBackAndTrustsOnlyWhatItShould) {
  service.plan({{"POST",
                 {{"status", 201},
                  {"body", created(8)["body"]},
                  {"headers", {{"Set-Cookie", "session=abc; Path=/"}}}}},
                {"PUT", {{"status", 201}}}});
  EXPECT_EQ(send(service.baseURL()), (O{O::Sent{8}}));
  EXPECT_EQ(send(service.baseURL()), (O{O::Sent{8}}));
  for (const json& request : service.requests())
    EXPECT_FALSE(request["headers"].contains("cookie"));

  // An http address connects to nothing.
  service.plan({{"POST", created(9)}, {"PUT", {{"status", 201}}}});
  EXPECT_EQ(send("http://127.0.0.1:" + std::to_string(service.port())), (O{O::CouldNotConnect{}}));
  EXPECT_TRUE(service.requests().empty());

  // A certificate nobody vouches for.
  service.trust(false);
  EXPECT_EQ(send(service.baseURL()), (O{O::CouldNotConnect{}}));
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace vorlantic
