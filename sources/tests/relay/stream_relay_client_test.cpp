#include "sources/relay/stream_relay_client.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/service_network.h"

namespace vorlantic::stream_relay_client_test {
namespace {

using nlohmann::json;
using R = StreamRelayRefusal;
using Answer = StreamRelaySessionAnswer;

constexpr const char* base = "https://relay.example.test";
constexpr const char* key = "account-key";

// Gives its answers in turn and keeps every request; no answer left: the transport fails.
struct RecordedTransport {
  std::vector<std::optional<StreamRelayHTTPResponse>> answers;
  std::vector<StreamRelayHTTPRequest> requests;

  StreamRelayClient client() {
    return StreamRelayClient(
        [this](const StreamRelayHTTPRequest& request) {
          requests.push_back(request);
          if (requests.size() > answers.size() || !answers[requests.size() - 1])
            throw ServiceNetworkError::notHTTP();
          return *answers[requests.size() - 1];
        },
        base);
  }
};

std::string hex(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

json createdStream() {
  return {{"stream",
           {{"id", hex('a', 32)},
            {"region", "hel1"},
            {"host", "hel1.relay.example.test"},
            {"publish",
             {{"user", "publish"}, {"password", hex('b', 32)}, {"passphrase", hex('c', 32)}}},
            {"read", {{"user", "read"}, {"password", hex('d', 32)}, {"passphrase", hex('e', 32)}}},
            {"control_secret", hex('f', 64)},
            {"srt_port", 9000},
            {"rtmp_port", 1935},
            {"extra", "ignored"}}}};
}

NetworkRelayAddress expectedAddress() {
  NetworkRelayAddress a;
  a.id = hex('a', 32);
  a.controlSecret = hex('f', 64);
  a.host = "hel1.relay.example.test";
  a.srtPort = 9000;
  a.rtmpPort = 1935;
  a.publishPassword = hex('b', 32);
  a.publishPassphrase = hex('c', 32);
  a.readPassword = hex('d', 32);
  a.readPassphrase = hex('e', 32);
  return a;
}

TEST(StreamRelayClient, RentingAnAddress) {
  const auto with = [](const char* pointer, json value) {
    json body = createdStream();
    if (value.is_null())
      body.at(json::json_pointer(pointer).parent_pointer())
          .erase(json::json_pointer(pointer).back());
    else
      body[json::json_pointer(pointer)] = value;
    return StreamRelayHTTPResponse{201, body.dump()};
  };
  const StreamRelayResult<NetworkRelayAddress> rented = expectedAddress();
  const StreamRelayResult<NetworkRelayAddress> unexpected201 = R(R::Unexpected{201});
  struct Case {
    const char* what;
    std::optional<StreamRelayHTTPResponse> answer;
    StreamRelayResult<NetworkRelayAddress> expected;
  };
  const Case cases[] = {
      {"a well-formed address", StreamRelayHTTPResponse{201, createdStream().dump()}, rented},
      {"another region's server", with("/stream/host", "fsn1.relay.example.test"), unexpected201},
      {"a server elsewhere", with("/stream/host", "hel1.relay.example.test.evil"), unexpected201},
      {"another region's code", with("/stream/region", "fsn1"), unexpected201},
      {"a publish login named read", with("/stream/publish/user", "read"), unexpected201},
      {"a read login named publish", with("/stream/read/user", "publish"), unexpected201},
      {"no RTMP port", with("/stream/rtmp_port", nullptr), unexpected201},
      {"a port as a text", with("/stream/srt_port", "9000"), unexpected201},
      {"a short secret", with("/stream/control_secret", "ff"), unexpected201},
      {"not JSON", StreamRelayHTTPResponse{201, "created"}, unexpected201},
      {"a region the relay does not offer",
       StreamRelayHTTPResponse{400, R"({"error":"bad_region"})"}, R(R::BadRegion{})},
      {"no slots", StreamRelayHTTPResponse{409, R"({"error":"no_slots"})"}, R(R::NoSlots{})},
      {"a redirection", StreamRelayHTTPResponse{302, ""}, R(R::Unexpected{302})},
      {"no answer", std::nullopt, R(R::Unreachable{})},
  };
  for (const Case& c : cases) {
    RecordedTransport transport{{c.answer}, {}};
    EXPECT_EQ(transport.client().createStream(NetworkRelayRegion::helsinki, key), c.expected)
        << c.what;
    ASSERT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(transport.requests[0],
              (StreamRelayHTTPRequest{"/v1/streams", key, R"({"region":"hel1"})"}));
  }
}

TEST(StreamRelayClient, TheRefusalMapping) {
  struct Case {
    int status;
    std::string body;
    R expected;
  };
  const Case cases[] = {
      {400, R"({"error":"bad_region"})", R(R::BadRegion{})},
      {400, R"({"error":"no_slots"})", R(R::Unexpected{400})},
      {403, R"({"error":"wrong_secret"})", R(R::WrongSecret{})},
      {404, R"({"error":"unknown_stream"})", R(R::UnknownStream{})},
      {404, "", R(R::Unexpected{404})},
      {409, R"({"error":"no_slots","reason":"full"})", R(R::NoSlots{})},
      {503, R"({"error":"not_configured"})", R(R::NotConfigured{})},
      {503, R"({"error":"starting_failed"})", R(R::ServerUnavailable{})},
      {503, "<html>busy</html>", R(R::ServerUnavailable{})},
      {500, R"({"error":"bad_region"})", R(R::Unexpected{500})},
      {200, R"({"error":"no_slots"})", R(R::Unexpected{200})},
  };
  for (const Case& c : cases) {
    RecordedTransport transport{{StreamRelayHTTPResponse{c.status, c.body}}, {}};
    const auto result = transport.client().endAll(key);
    ASSERT_TRUE(std::holds_alternative<R>(result)) << c.status << " " << c.body;
    EXPECT_EQ(std::get<R>(result), c.expected) << c.status << " " << c.body;
  }
}

TEST(StreamRelayClient, SessionAnswers) {
  const auto ends = std::chrono::sys_days(std::chrono::year(2026) / 12 / 19) +
                    std::chrono::hours(9) + std::chrono::minutes(30);
  struct Case {
    const char* what;
    StreamRelayHTTPResponse answer;
    Answer expected;
  };
  const Case cases[] = {
      {"ready with everything",
       {200,
        R"({"state":"ready","ends_at":"2026-12-19T09:30:00Z","phone_connected":true,"renew_seconds":45})"},
       {Answer::Running{Answer::State::ready, ends, true, 45}}},
      {"starting, nothing optional",
       {200, R"({"state":"starting","ends_at":"2026-12-19T11:30:00+02:00"})"},
       {Answer::Running{Answer::State::starting, ends, false, 60}}},
      {"a renewal hint too short",
       {200, R"({"state":"ready","ends_at":"2026-12-19T09:30:00Z","renew_seconds":5})"},
       {Answer::Running{Answer::State::ready, ends, false, 10}}},
      {"a renewal hint too long",
       {200, R"({"state":"ready","ends_at":"2026-12-19T09:30:00Z","renew_seconds":1000})"},
       {Answer::Running{Answer::State::ready, ends, false, 300}}},
      {"an unknown state",
       {200, R"({"state":"paused","ends_at":"2026-12-19T09:30:00Z"})"},
       {Answer::Refused{R(R::Unexpected{200})}}},
      {"a date with fractions",
       {200, R"({"state":"ready","ends_at":"2026-12-19T09:30:00.5Z"})"},
       {Answer::Refused{R(R::Unexpected{200})}}},
      {"no end", {200, R"({"state":"ready"})"}, {Answer::Refused{R(R::Unexpected{200})}}},
      {"no session: the server was lost",
       {404, R"({"error":"no_session","reason":"server_lost"})"},
       {Answer::NoSession{Answer::EndReason::serverLost}}},
      {"no session: expired",
       {404, R"({"error":"no_session","reason":"expired"})"},
       {Answer::NoSession{Answer::EndReason::expired}}},
      {"no session for an unknown reason",
       {404, R"({"error":"no_session","reason":"tired"})"},
       {Answer::NoSession{std::nullopt}}},
      {"no session without a reason",
       {404, R"({"error":"no_session"})"},
       {Answer::NoSession{std::nullopt}}},
      {"an unknown address",
       {404, R"({"error":"unknown_stream"})"},
       {Answer::Refused{R(R::UnknownStream{})}}},
      {"a 404 without JSON", {404, "Not Found"}, {Answer::Refused{R(R::Unexpected{404})}}},
      {"a wrong secret",
       {403, R"({"error":"wrong_secret"})"},
       {Answer::Refused{R(R::WrongSecret{})}}},
  };
  for (const Case& c : cases) {
    RecordedTransport transport{{c.answer, c.answer}, {}};
    const StreamRelayClient client = transport.client();
    EXPECT_EQ(client.startSession(expectedAddress(), key), c.expected) << c.what;
    EXPECT_EQ(client.renewSession(expectedAddress(), key, std::nullopt), c.expected) << c.what;
  }
  RecordedTransport failing;
  EXPECT_EQ(failing.client().startSession(expectedAddress(), key),
            (Answer{Answer::Refused{R(R::Unreachable{})}}));
}

TEST(StreamRelayClient, RequestsOnTheWire) {
  RecordedTransport transport;
  const StreamRelayClient client = transport.client();
  const NetworkRelayAddress address = expectedAddress();
  const std::string secret = hex('f', 64);
  client.startSession(address, key);
  client.renewSession(address, key, std::nullopt);
  client.renewSession(address, key, StreamRelayTally{true, false});
  client.endSession(address, key);
  client.sendTally(address, key, StreamRelayTally{false, true});
  client.releaseUnkept({"c", "a", "b"}, key);
  client.releaseUnkept({}, key);
  client.endAll(key);
  const std::string stream = "/v1/streams/" + hex('a', 32);
  const std::vector<StreamRelayHTTPRequest> expected{
      {stream + "/session", key, R"({"control_secret":")" + secret + R"("})"},
      {stream + "/session/renew", key, R"({"control_secret":")" + secret + R"("})"},
      {stream + "/session/renew", key,
       R"({"control_secret":")" + secret + R"(","preview":false,"program":true})"},
      {stream + "/session/end", key, R"({"control_secret":")" + secret + R"("})"},
      {stream + "/tally", key,
       R"({"control_secret":")" + secret + R"(","preview":true,"program":false})"},
      {"/v1/licence/release", key, R"({"keep":["a","b","c"]})"},
      {"/v1/licence/release", key, R"({"keep":[]})"},
      {"/v1/licence/end", key, "{}"},
  };
  EXPECT_EQ(transport.requests, expected);
}

TEST(StreamRelayClient, AccountAnswers) {
  struct Case {
    const char* what;
    StreamRelayHTTPResponse answer;
    StreamRelayResult<StreamRelayRelease> expected;
  };
  const Case cases[] = {
      {"released and kept", {200, R"({"released":3,"running":2})"}, StreamRelayRelease{3, 2}},
      {"negative", {200, R"({"released":-1,"running":0})"}, R(R::Unexpected{200})},
      {"incomplete", {200, R"({"released":1})"}, R(R::Unexpected{200})},
      {"not configured", {503, R"({"error":"not_configured"})"}, R(R::NotConfigured{})},
  };
  for (const Case& c : cases) {
    RecordedTransport transport{{c.answer}, {}};
    EXPECT_EQ(transport.client().releaseUnkept({}, key), c.expected) << c.what;
  }
  RecordedTransport ended{{StreamRelayHTTPResponse{200, R"({"ended":2,"servers_freed":1})"}}, {}};
  EXPECT_EQ(ended.client().endAll(key),
            (StreamRelayResult<StreamRelayEndAll>(StreamRelayEndAll{2, 1})));
  RecordedTransport negative{{StreamRelayHTTPResponse{200, R"({"ended":0,"servers_freed":-2})"}},
                             {}};
  EXPECT_EQ(negative.client().endAll(key),
            (StreamRelayResult<StreamRelayEndAll>(R(R::Unexpected{200}))));
}

TEST(StreamRelayTexts, Refusals) {
  using Region = NetworkRelayRegion;
  struct Case {
    R refusal;
    Region region;
    std::string text;
    bool asksForNewAddress;
  };
  const Case cases[] = {
      {R(R::BadRegion{}), Region::helsinki, "The relay does not offer Helsinki.", false},
      {R(R::UnknownStream{}), Region::nuremberg,
       "This input's address no longer exists. Make a new one with New Address\u2026", true},
      {R(R::WrongSecret{}), Region::falkenstein,
       "This input's address is damaged. Make a new one with New Address\u2026", true},
      {R(R::NoSlots{}), Region::nuremberg, "No slots in Nuremberg right now. Try again later.",
       false},
      {R(R::ServerUnavailable{}), Region::falkenstein,
       "A server could not be started in Falkenstein. Try again in a moment.", false},
      {R(R::NotConfigured{}), Region::helsinki, "The relay service is not available right now.",
       false},
      {R(R::Unreachable{}), Region::helsinki,
       "This computer could not reach the relay service. Check the network.", false},
      {R(R::NoPass{}), Region::helsinki,
       "Receiving over the internet needs the relay account key to be set.", false},
      {R(R::Unexpected{201}), Region::helsinki, "The relay service answered unexpectedly (201).",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.refusal.operatorText(c.region), c.text);
    EXPECT_EQ(R::asksForNewAddress(c.text), c.asksForNewAddress) << c.text;
  }
  EXPECT_FALSE(
      R::asksForNewAddress("This input's address is damaged. Make a new one with New Address..."));
  EXPECT_EQ(R(R::NoSlots{}).description(), "No slots in that region right now. Try again later.");
}

TEST(StreamRelayTexts, AccountActions) {
  const struct {
    StreamRelayRelease release;
    const char* text;
  } releases[] = {
      {{0, 0}, "None released: every address is in a Show open on this computer."},
      {{0, 2}, "None released: the others are receiving right now, on this computer or another."},
      {{1, 0}, "Released 1 address."},
      {{1, 1}, "Released 1 address. 1 receiving right now was kept."},
      {{3, 2}, "Released 3 addresses. 2 receiving right now were kept."},
  };
  for (const auto& c : releases) EXPECT_EQ(c.release.operatorText(), c.text);
  const struct {
    StreamRelayEndAll endAll;
    const char* text;
    const char* line;
  } ends[] = {
      {{0, 1},
       "Nothing was receiving. The relay server was shut down.",
       "Stopped every relay stream of the service account (0 receiving) and its server shut down"},
      {{2, 0},
       "Stopped 2 streams. The relay server is kept while others use it, and shuts down by itself "
       "once it is free.",
       "Stopped every relay stream of the service account (2 receiving)"},
      {{1, 1},
       "Stopped 1 stream. The relay server was shut down.",
       "Stopped every relay stream of the service account (1 receiving) and its server shut down"},
      {{0, 0},
       "Nothing was receiving. No relay server was running for the service account.",
       "Stopped every relay stream of the service account (0 receiving)"},
  };
  for (const auto& c : ends) {
    EXPECT_EQ(c.endAll.operatorText(), c.text);
    EXPECT_EQ(c.endAll.journalLine(), c.line);
  }
}

TEST(StreamRelayDates, OnlyTheInternetForm) {
  using namespace std::chrono;
  const auto at = sys_days(year(2026) / 2 / 28) + hours(23) + minutes(59) + seconds(59);
  const struct {
    const char* text;
    std::optional<system_clock::time_point> expected;
  } cases[] = {
      {"2026-02-28T23:59:59Z", at},
      {"2026-03-01T01:59:59+02:00", at},
      {"2026-02-28T20:29:59-03:30", at},
      {"2026-02-29T00:00:00Z", std::nullopt},
      {"2026-02-28T24:00:00Z", std::nullopt},
      {"2026-02-28T23:60:00Z", std::nullopt},
      {"2026-02-28T23:59:59.000Z", std::nullopt},
      {"2026-02-28T23:59:59", std::nullopt},
      {"2026-02-28 23:59:59Z", std::nullopt},
      {"2026-02-28T23:59:59+0200", std::nullopt},
      {"2026-02-28T23:59:59z", std::nullopt},
      {"+026-02-28T23:59:59Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(StreamRelayDates::parse(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace vorlantic::stream_relay_client_test
