#include "control/surfaces/control_http.h"

#include <gtest/gtest.h>

namespace vorlantic {
namespace http_test {

using WebRemoteWire::Bytes;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

const char* kMapping = "8a1c3f2e-0b4d-4e5f-9a6b-7c8d9e0f1a2b";

TEST(ControlHTTP, RoutesRequests) {
  struct Case {
    std::string method, path, body;
    std::optional<CompanionCommandOutcome> outcome;  // none: no handler installed
    bool hasState;
    std::string status, answer;
  };
  const auto done = CompanionCommandOutcome::done();
  const std::string press = std::string(R"({"type":"action","mappingID":")") + kMapping + R"("})";
  const Case cases[] = {
      {"GET", "/v2/state", "", done, true, "200 OK", R"({"type":"state","protocol":2})"},
      {"GET", "/v2/state", "", done, false, "503 Service Unavailable",
       R"({"type":"refused","reason":"unknown"})"},
      {"POST", "/v2/state", "", done, true, "405 Method Not Allowed",
       R"({"type":"refused","reason":"unknown"})"},
      {"GET", "/v2/action", "", done, true, "405 Method Not Allowed",
       R"({"type":"refused","reason":"unknown"})"},
      {"GET", "/v2/State", "", done, true, "404 Not Found",
       R"({"type":"refused","reason":"unknown"})"},
      {"POST", "/v2/action", R"({"verb":"cut","requestID":"r"})", done, true, "200 OK",
       R"({"type":"done","requestID":"r"})"},
      {"POST", "/v2/action", R"({"verb":"cut"})", done, true, "200 OK", R"({"type":"done"})"},
      {"POST", "/v2/action", R"({"verb":"cut","requestID":"r"})", std::nullopt, true,
       "409 Conflict", R"({"type":"refused","reason":"stale","requestID":"r"})"},
      {"POST", "/v2/action", R"({"verb":"x"})",
       CompanionCommandOutcome::refused("noSuchField", "f"), true, "409 Conflict",
       R"({"type":"refused","reason":"noSuchField","field":"f"})"},
      {"POST", "/v2/action", R"([1])", done, true, "400 Bad Request",
       R"({"type":"refused","reason":"unknown"})"},
      {"POST", "/v2/action", "nope", done, true, "400 Bad Request",
       R"({"type":"refused","reason":"unknown"})"},
      {"POST", "/v2/action", R"({"requestID":"q"})", done, true, "400 Bad Request",
       R"({"type":"refused","reason":"unknown","requestID":"q"})"},
      {"POST", "/v2/press", press, done, true, "200 OK", R"({"type":"done"})"},
      {"POST", "/v2/action", R"({"type":"ping","verb":"cut"})", done, true, "200 OK",
       R"({"type":"done"})"},
  };
  for (const auto& c : cases) {
    ControlHTTPRequest request{c.method, c.path, {{"x-client", "Tool"}}, bytesOf(c.body), {}};
    int performed = 0;
    ControlHTTP::PerformFunction perform;
    if (c.outcome)
      perform = [&](const CompanionRequest&, const ControlProtocolClient& client) {
        ++performed;
        EXPECT_EQ(client, (ControlProtocolClient{"Tool", 2}));
        return *c.outcome;
      };
    const auto [status, body] = ControlHTTP::answer(
        request,
        [&]() -> std::optional<std::string> {
          if (!c.hasState) return std::nullopt;
          return R"({"type":"state","protocol":2})";
        },
        perform);
    EXPECT_EQ(status, c.status) << c.method << " " << c.path << " " << c.body;
    EXPECT_EQ(textOf(body), c.answer) << c.method << " " << c.path << " " << c.body;
    EXPECT_LE(performed, 1);
  }
}

TEST(ControlHTTP, ReadsThePressAsPressWhateverTheBodySays) {
  const std::string body = std::string(R"({"type":"action","mappingID":")") + kMapping + R"("})";
  bool wasPress = false;
  ControlHTTP::answer(
      {"POST", "/v2/press", {}, bytesOf(body), {}}, [] { return std::optional<std::string>(); },
      [&](const CompanionRequest& request, const ControlProtocolClient&) {
        wasPress = std::holds_alternative<CompanionRequest::Press>(request.value);
        return CompanionCommandOutcome::done();
      });
  EXPECT_TRUE(wasPress);
}

TEST(ControlHTTP, NamesTheCaller) {
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"user-agent", "curl/8.1.2"}}, "curl"},
      {{{"user-agent", "/x/8"}}, "x"},
      {{{"x-client", "   "}}, "HTTP"},
      {{{"x-client", std::string(60, 'a')}, {"user-agent", "curl/8"}}, std::string(40, 'a')},
      {{}, "HTTP"},
  };
  for (const auto& [headers, name] : cases)
    EXPECT_EQ(ControlHTTP::client(headers), (ControlProtocolClient{name, 2}));
}

TEST(ControlHTTP, ReadsBearerPasswordsAndComparesThem) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Bearer ", std::nullopt},      {"bEaReR x", "x"},
      {"Bearerx", std::nullopt},      {"Bearer  two ", " two "},
      {"Basic abcdef", std::nullopt},
  };
  for (const auto& [value, password] : cases)
    EXPECT_EQ(ControlHTTP::bearerPassword({{"authorization", value}}), password) << value;
  EXPECT_FALSE(ControlHTTP::passwordsMatch("", ""));
  EXPECT_TRUE(ControlHTTP::passwordsMatch("secret", "secret"));
  EXPECT_FALSE(ControlHTTP::passwordsMatch("secret", "secreT"));
}

}  // namespace http_test
}  // namespace vorlantic
