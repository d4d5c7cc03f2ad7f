#include "sources/relay/stream_relay_network.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "platform/testing/fake_web_service.h"

namespace vorlantic {
namespace {

using nlohmann::json;

class StreamRelayNetworkTest : public ::testing::Test {
 protected:
  testsupport::FakeWebService service;

  StreamRelayTransport transport(double timeout = StreamRelayNetwork::requestTimeout) {
    return StreamRelayNetwork::transport(service.baseURL(), ServiceNetwork::configuration(timeout));
  }
};

TEST_F(StreamRelayNetworkTest, PostsTheBodyWithTheThreeHeadersAndGivesTheAnswer) {
  service.plan({{"POST /v1/streams", {{"status", 201}, {"body", R"({"id":"a"})"}}}});
  const StreamRelayHTTPResponse answer =
      transport()({"/v1/streams", "key-1", R"({"region":"hel1"})"});
  EXPECT_EQ(answer, (StreamRelayHTTPResponse{201, R"({"id":"a"})"}));
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/v1/streams");
  EXPECT_EQ(requests[0]["body"], R"({"region":"hel1"})");
  const std::map<std::string, std::string> headers = requests[0]["headers"];
  EXPECT_EQ(headers, (std::map<std::string, std::string>{
                         {"host", "127.0.0.1:" + std::to_string(service.port())},
                         {"authorization", "Pass key-1"},
                         {"accept", "application/json"},
                         {"content-type", "application/json"},
                         {"content-length", "17"}}));
}

TEST_F(StreamRelayNetworkTest, AnswersAndFailuresOfTheRealService) {
  using Kind = ServiceNetworkError::Kind;
  const struct {
    const char* label;
    json answer;
    std::optional<int> status;  // none: the transport fails
    std::optional<Kind> kind;   // the failure's kind, when it is a ServiceNetworkError
  } cases[] = {
      {"a redirect comes back unfollowed",
       {{"status", 302}, {"headers", {{"Location", "/v1/elsewhere"}}}},
       302,
       std::nullopt},
      {"16,384 bytes are read", {{"status", 200}, {"repeat", 16'384}}, 200, std::nullopt},
      {"16,385 bytes are too large",
       {{"status", 200}, {"repeat", 16'385}},
       std::nullopt,
       Kind::tooLarge},
      {"a 503 is an answer", {{"status", 503}, {"body", "down"}}, 503, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    service.plan({{"POST", c.answer}});
    try {
      const auto answer = transport()({"/v1/streams/x/session", "k", "{}"});
      ASSERT_TRUE(c.status.has_value());
      EXPECT_EQ(answer.statusCode, *c.status);
      if (*c.status == 200) {
        EXPECT_EQ(answer.body, std::string(16'384, 'x'));
      }
    } catch (const ServiceNetworkError& error) {
      ASSERT_FALSE(c.status.has_value());
      EXPECT_EQ(error.kind(), c.kind);
    }
    // Never more than the one request: the redirect's target was not asked for.
    EXPECT_EQ(service.requests().size(), 1u);
  }
}

TEST_F(StreamRelayNetworkTest, RefusesWhatMustNotReachTheNetwork) {
  // A path of two slashes would name another host.
  EXPECT_THROW(transport()({"//evil.example/v1/streams", "k", "{}"}), ServiceNetworkError);
  // An address that is not https carries nothing.
  const auto plain = StreamRelayNetwork::transport(
      "http://127.0.0.1:" + std::to_string(service.port()), ServiceNetwork::configuration(20));
  EXPECT_THROW(plain({"/v1/streams", "k", "{}"}), Error);
  // A certificate nobody trusts.
  service.trust(false);
  EXPECT_THROW(transport()({"/v1/streams", "k", "{}"}), Error);
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(StreamRelayNetworkTest, GivesUpOnAServiceThatDoesNotAnswer) {
  // One second of time-out (1.5 s for the whole transfer) against a 30-second stall.
  service.plan({{"POST", {{"status", 200}, {"delay", 30}}}});
  EXPECT_THROW(transport(1)({"/v1/streams", "k", "{}"}), Error);
}

TEST_F(StreamRelayNetworkTest, ConnectsANameElsewhereButVerifiesTheName) {
  testsupport::FakeWebService named({"relay.example.test"});
  named.plan({{"POST", {{"status", 204}}}});
  ServiceNetworkConfiguration session = ServiceNetwork::configuration(20);
  session.connectTo = {"relay.example.test:443:127.0.0.1:" + std::to_string(named.port())};
  const auto answer = StreamRelayNetwork::transport("https://relay.example.test",
                                                    session)({"/v1/streams/end-all", "k", "{}"});
  EXPECT_EQ(answer.statusCode, 204);
  ASSERT_EQ(named.requests().size(), 1u);
  EXPECT_EQ(named.requests()[0]["headers"]["host"], "relay.example.test");
  // The same connection under a name the certificate does not hold is refused.
  session.connectTo = {"other.example.test:443:127.0.0.1:" + std::to_string(named.port())};
  EXPECT_THROW(StreamRelayNetwork::transport("https://other.example.test",
                                             session)({"/v1/streams/end-all", "k", "{}"}),
               Error);
}

}  // namespace
}  // namespace vorlantic
