#include "outputs/streaming/tessarine_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/show/video_settings.h"
#include "platform/testing/fake_web_service.h"

namespace vorlantic {
namespace {

using nlohmann::json;
using R = TessarineRefusal;
constexpr const char* suffix = ".tessarine.test";

json sessionJson() {
  return {{"id", "sw-1"},
          {"state", "ready"},
          {"region", "hel1"},
          {"location", "hel1-dc2"},
          {"host", "sw-1.tessarine.test"},
          {"format", "1920x1080@50"},
          {"page", "https://sw-1.tessarine.test/"},
          {"ingest",
           {{"srt", {{"url", "srt://sw-1.tessarine.test:8890"}, {"streamid", "publish:live/k9"}}},
            {"rtmp", {{"url", "rtmp://sw-1.tessarine.test:1935/live"}, {"key", "k9"}}}}},
          {"login", {{"user", "op"}, {"password", "pw"}}},
          {"ends_at", "2026-12-18T03:00:00Z"},
          {"api_token", "tok"},
          {"unknown", 1}};
}

// A transport that answers from a table and keeps what it was sent.
struct Recorded {
  std::vector<StreamRelayHTTPRequest> requests;
  StreamRelayHTTPResponse answer{200, "{}"};
  bool fail = false;
  TessarineClient client() {
    return TessarineClient{[this](const StreamRelayHTTPRequest& request) {
                             requests.push_back(request);
                             if (fail) throw ServiceNetworkError::tooLarge();
                             return answer;
                           },
                           suffix};
  }
};

TEST(TessarineClient, SessionAnswersPassEveryCheckOrAreUnexpected) {
  const auto with = [](auto change) {
    json session = sessionJson();
    change(session);
    return session;
  };
  const struct {
    const char* label;
    json body;
    bool accepted;
  } cases[] = {
      {"the full answer", sessionJson(), true},
      {"only what is required", with([](json& s) {
         for (const char* key : {"location", "page", "ingest", "login", "api_token"}) s.erase(key);
       }),
       true},
      {"nulls for optionals", with([](json& s) {
         s["page"] = nullptr;
         s["ingest"] = nullptr;
       }),
       true},
      {"upper case, digits, dots and hyphens", with([](json& s) {
         s["host"] = "SW-1.a9" + std::string(suffix);
         s.erase("page");
         s.erase("ingest");
       }),
       true},
      {"an unknown state", with([](json& s) { s["state"] = "paused"; }), false},
      {"a host outside the domain", with([](json& s) { s["host"] = "sw-1.evil.test"; }), false},
      {"an underscore in the host", with([](json& s) { s["host"] = "sw_1.tessarine.test"; }),
       false},
      {"a space in the host", with([](json& s) { s["host"] = "sw 1.tessarine.test"; }), false},
      {"a line break in the host", with([](json& s) { s["host"] = "sw\n1.tessarine.test"; }),
       false},
      {"a non-ASCII letter", with([](json& s) { s["host"] = "sw\xc3\xa4.tessarine.test"; }), false},
      {"a page on another host", with([](json& s) { s["page"] = "https://other.tessarine.test/"; }),
       false},
      {"a page over plain http", with([](json& s) { s["page"] = "http://sw-1.tessarine.test/"; }),
       false},
      {"a stream id of another key",
       with([](json& s) { s["ingest"]["srt"]["streamid"] = "publish:live/other"; }), false},
      {"an empty key", with([](json& s) {
         s["ingest"]["srt"]["streamid"] = "publish:live/";
         s["ingest"]["rtmp"]["key"] = "";
       }),
       false},
      {"another SRT port",
       with([](json& s) { s["ingest"]["srt"]["url"] = "srt://sw-1.tessarine.test:9000"; }), false},
      {"an RTMP address elsewhere",
       with([](json& s) { s["ingest"]["rtmp"]["url"] = "rtmp://sw-1.tessarine.test/live"; }),
       false},
      {"no ends_at", with([](json& s) { s.erase("ends_at"); }), false},
      {"a date that is no date", with([](json& s) { s["ends_at"] = "tomorrow"; }), false},
      {"a number for the id", with([](json& s) { s["id"] = 5; }), false},
      {"an ingest without rtmp", with([](json& s) { s["ingest"].erase("rtmp"); }), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Recorded transport;
    transport.answer = {200, c.body.dump()};
    const auto answer = transport.client().status("key", "pass");
    if (c.accepted) {
      ASSERT_TRUE(std::holds_alternative<Tessarine>(answer));
    } else {
      ASSERT_TRUE(std::holds_alternative<R>(answer));
      EXPECT_EQ(std::get<R>(answer), R(R::Unexpected{200}));
    }
  }
  Recorded transport;
  transport.answer = {200, sessionJson().dump()};
  const auto answer = transport.client().status("key", "pass");
  Tessarine expected;
  expected.id = "sw-1";
  expected.state = Tessarine::State::ready;
  expected.region = "hel1";
  expected.location = "hel1-dc2";
  expected.host = "sw-1.tessarine.test";
  expected.format = "1920x1080@50";
  expected.endsAt = *TessarineClient::parseDate("2026-12-18T03:00:00Z");
  expected.page = "https://sw-1.tessarine.test/";
  expected.ingest = Tessarine::Ingest{"srt://sw-1.tessarine.test:8890", "publish:live/k9",
                                      "rtmp://sw-1.tessarine.test:1935/live", "k9"};
  expected.login = Tessarine::Login{"op", "pw"};
  expected.apiToken = "tok";
  EXPECT_EQ(std::get<Tessarine>(answer), expected);
}

TEST(TessarineClient, DatesAreReadAsInternetDateTimes) {
  using namespace std::chrono;
  const auto base = sys_days(year(2026) / 12 / 18) + hours(3);
  const struct {
    const char* text;
    std::optional<system_clock::time_point> date;
  } cases[] = {
      {"2026-12-18T03:00:00Z", base},
      {"2026-12-18T05:30:00+02:30", base},
      {"2026-12-17T22:00:00-05:00", base},
      {"2026-12-18T03:00:00.250Z", base + milliseconds(250)},
      {"2026-12-18t03:00:00z", base},
      {"2026-12-18T03:00:00", std::nullopt},
      {"2026-12-18T03:00:00.Z", std::nullopt},
      {"2026-02-30T03:00:00Z", std::nullopt},
      {"2026-12-18 03:00:00Z", std::nullopt},
      {"2026-12-18T03:00:00+0200", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TessarineClient::parseDate(c.text), c.date);
  }
}

TEST(TessarineClient, RefusalsByStatusAndCodeWithTheirSentences) {
  const struct {
    int status;
    const char* body;
    R refusal;
    const char* region;
    const char* text;
  } cases[] = {
      {400, R"({"error":"bad_region"})", R::BadRegion{}, "xyz9", "Plenavo does not offer xyz9."},
      {400, R"({"error":"bad_format"})", R::BadFormat{}, "hel1",
       "Plenavo cannot take this Show's picture format."},
      {400, "", R::BadRequest{}, "hel1",
       "The Plenavo service did not understand this computer. Update Vorlantic."},
      {404, R"({"error":"unknown_key"})", R::UnknownKey{}, "hel1",
       "That key is not a Plenavo key. Check it, or buy hours."},
      {404, R"({"error":"not_started"})", R::NotStarted{}, "hel1",
       "This key has not started Plenavo."},
      {404, "not json", R::Unexpected{404}, "hel1",
       "The Plenavo service answered unexpectedly (404)."},
      {409, R"({"error":"time_over"})", R::TimeOver{}, "hel1", "This key's hours are over."},
      {409, R"({"error":"limit"})", R::Limit{}, "hel1",
       "Plenavo cannot be started right now. Try again later."},
      {409, R"({"error":"no_capacity"})", R::NoCapacity{}, "hel1",
       "No server is to be had in Helsinki right now. Try again later."},
      {409, R"({"error":"no_capacity","try":["fsn1","sin"]})", R::NoCapacity{{"fsn1", "sin"}},
       "hel1", "No server is to be had in Helsinki right now. Try Falkenstein or Singapore."},
      {409, R"({"error":"no_capacity","try":["fsn1","mars1"]})", R::NoCapacity{{"fsn1", "mars1"}},
       "ash", "No server is to be had in Ashburn right now. Try Falkenstein or mars1."},
      {409, R"({"error":"ended"})", R::Ended{}, "hel1", "This Plenavo has ended."},
      {409, R"({"error":"key_used"})", R::KeyUsed{}, "hel1",
       "That key has started or extended a Plenavo already."},
      {409, R"({"error":"key_revoked"})", R::KeyRevoked{}, "hel1",
       "That key was refunded or revoked, so it starts and extends nothing more."},
      {409, R"({"error":"not_ready"})", R::NotReady{}, "hel1", "Plenavo is not ready yet."},
      {409, "", R::Unexpected{409}, "hel1", "The Plenavo service answered unexpectedly (409)."},
      {503, R"({"error":"not_configured"})", R::NotConfigured{}, "hel1",
       "The Plenavo service is not available right now."},
      {503, R"({"error":"vendor_unavailable"})", R::VendorUnavailable{}, "hel1",
       "The key could not be checked just now. Try again in a moment."},
      {503, "", R::ServerUnavailable{}, "hel1",
       "A server could not be started. Try again in a moment."},
      {500, R"({"error":"limit"})", R::Unexpected{500}, "hel1",
       "The Plenavo service answered unexpectedly (500)."},
      {302, "", R::Unexpected{302}, "hel1", "The Plenavo service answered unexpectedly (302)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    Recorded transport;
    transport.answer = {c.status, c.body};
    const auto answer = transport.client().start("key", TessarineRegion::helsinki, "f", "pass");
    ASSERT_TRUE(std::holds_alternative<R>(answer));
    EXPECT_EQ(std::get<R>(answer), c.refusal);
    EXPECT_EQ(c.refusal.operatorText(c.region), c.text);
  }
  Recorded failing;
  failing.fail = true;
  const auto unreachable = failing.client().end("key", "pass");
  EXPECT_EQ(std::get<R>(unreachable), R(R::Unreachable{}));
  EXPECT_EQ(R(R::Unreachable{}).operatorText("hel1"),
            "This computer could not reach the Plenavo service. Check the network.");
}

TEST(TessarineClient, RequestsSendTheirPathsAndSortedCompactBodies) {
  Recorded transport;
  transport.answer = {200, sessionJson().dump()};
  const TessarineClient client = transport.client();
  client.start("K1", TessarineRegion::nuremberg, "1280x720@30000/1001", "P");
  client.status("K1", "P");
  client.extend("K1", "K2", "P");
  client.end("K1", "P");
  const std::vector<StreamRelayHTTPRequest> expected = {
      {"/v1/switchers/start", "P",
       R"({"format":"1280x720@30000/1001","key":"K1","region":"nbg1"})"},
      {"/v1/switchers/status", "P", R"({"key":"K1"})"},
      {"/v1/switchers/extend", "P", R"({"extension_key":"K2","key":"K1"})"},
      {"/v1/switchers/end", "P", R"({"key":"K1"})"},
  };
  EXPECT_EQ(transport.requests, expected);
}

TEST(TessarineClient, LoginLinksAndEndedLists) {
  const struct {
    const char* url;
    bool accepted;
  } links[] = {
      {"https://sw-1.tessarine.test/auth/link?t=1", true},
      {"http://sw-1.tessarine.test/auth/link", false},
      {"https://sw-1.evil.test/auth/link", false},
      {"https://sw-1.tessarine.test/auth/link/more", false},
      {"https://sw-1.tessarine.test/", false},
  };
  for (const auto& c : links) {
    SCOPED_TRACE(c.url);
    Recorded transport;
    transport.answer = {200, json{{"url", c.url}}.dump()};
    const auto answer = transport.client().loginLink("K", "P");
    EXPECT_EQ(transport.requests.at(0),
              (StreamRelayHTTPRequest{"/v1/switchers/login-link", "P", R"({"key":"K"})"}));
    if (c.accepted)
      EXPECT_EQ(std::get<std::string>(answer), c.url);
    else
      EXPECT_EQ(std::get<R>(answer), R(R::Unexpected{200}));
  }
  Recorded transport;
  transport.answer = {200, R"({"ended":["b","c"]})"};
  const auto ended = transport.client().ended({"a", "b"}, "P");
  EXPECT_EQ(std::get<std::set<std::string>>(ended), (std::set<std::string>{"b"}));
  EXPECT_EQ(transport.requests.at(0).body, R"({"ids":["a","b"]})");
  transport.answer = {200, R"({"ended":"b"})"};
  EXPECT_EQ(std::get<R>(transport.client().ended({"b"}, "P")), R(R::Unexpected{200}));
}

TEST(TessarineClient, TheKeyIsKeptTrimmedAndBlankIsNone) {
  InMemorySecretStore secrets;
  TessarineKeyStore store(secrets);
  EXPECT_EQ(store.key(), std::nullopt);
  store.setKey("  TS-1234-ABCD \n");
  EXPECT_EQ(store.key(), "TS-1234-ABCD");
  const auto raw = TessarineKeyStore::item().read(secrets);
  EXPECT_EQ(std::string(raw->begin(), raw->end()), "TS-1234-ABCD");
  const std::string blank = "  \n";
  TessarineKeyStore::item().write(std::vector<std::uint8_t>(blank.begin(), blank.end()), secrets);
  EXPECT_EQ(store.key(), std::nullopt);
  store.setKey(" \n ");
  EXPECT_EQ(secrets.count(), 0u);
  store.setKey("K");
  secrets.failWith(5);
  EXPECT_EQ(store.key(), std::nullopt);  // a failed read is no key
  EXPECT_THROW(store.setKey("K2"), SecretStoreItemError);
}

TEST(TessarineClient, PictureFormatsAndSettings) {
  const struct {
    std::int64_t width, height, numerator, denominator;
    const char* format;
  } cases[] = {
      {1920, 1080, 50, 1, "1920x1080@50"},
      {1920, 1080, 30000, 1001, "1920x1080@30000/1001"},
      {1280, 720, 25, 1, "1280x720@25"},
      {3840, 2160, 24000, 1001, "3840x2160@24000/1001"},
  };
  for (const auto& c : cases) {
    VideoSettings video;
    video.width = c.width;
    video.height = c.height;
    video.frameRate = {c.numerator, c.denominator};
    EXPECT_EQ(TessarineFormat::string(video), c.format);
  }
  for (const auto& [suffixText, valid] :
       std::vector<std::pair<std::string, bool>>{{".tessarine.quolbaxen.fi", true},
                                                 {".a-b.9", true},
                                                 {"tessarine.quolbaxen.fi", false},
                                                 {".Tessarine.fi", false},
                                                 {".tess_arine.fi", false},
                                                 {".", false},
                                                 {"", false}}) {
    SCOPED_TRACE(suffixText);
    EXPECT_EQ(TessarineService::isValidSessionHostSuffix(suffixText), valid);
  }
  EXPECT_EQ(TessarineRegions::allCases().size(), 6u);
  EXPECT_EQ(TessarineRegions::nameOfCode("hil"), "Hillsboro");
  EXPECT_EQ(TessarineRegions::nameOfCode("xyz"), "xyz");
}

TEST(TessarineClient, TheRealTransportCarriesARequestToTheServiceByName) {
  testsupport::FakeWebService service({"api.tessarine.test"});
  service.plan({{"POST /v1/switchers/status", {{"status", 200}, {"body", sessionJson().dump()}}}});
  ServiceNetworkConfiguration session = ServiceNetwork::configuration(20);
  session.connectTo = {"api.tessarine.test:443:127.0.0.1:" + std::to_string(service.port())};
  const TessarineClient client{StreamRelayNetwork::transport("https://api.tessarine.test", session),
                               suffix};
  const auto answer = client.status("TS-KEY", "PASS-1");
  ASSERT_TRUE(std::holds_alternative<Tessarine>(answer));
  EXPECT_EQ(std::get<Tessarine>(answer).id, "sw-1");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["body"], R"({"key":"TS-KEY"})");
  const std::map<std::string, std::string> headers = requests[0]["headers"];
  EXPECT_EQ(headers, (std::map<std::string, std::string>{{"host", "api.tessarine.test"},
                                                         {"authorization", "Pass PASS-1"},
                                                         {"accept", "application/json"},
                                                         {"content-type", "application/json"},
                                                         {"content-length", "16"}}));
  // A service whose certificate nobody trusts is not reached.
  service.trust(false);
  ServiceNetworkConfiguration untrustedSession = ServiceNetwork::configuration(20);
  untrustedSession.connectTo = session.connectTo;
  const TessarineClient untrusted{
      StreamRelayNetwork::transport("https://api.tessarine.test", untrustedSession), suffix};
  EXPECT_EQ(std::get<R>(untrusted.status("TS-KEY", "PASS-1")), R(R::Unreachable{}));
}

}  // namespace
}  // namespace vorlantic
