#include "control/wire/web_remote_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlantic {
namespace wire_test {

using namespace WebRemoteWire;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes maskedFrame(std::uint8_t b0, const Bytes& payload, int lengthForm = 0) {
  Bytes out{b0};
  const auto n = payload.size();
  if (lengthForm == 64) {
    out.push_back(0x80 | 127);
    for (int s = 56; s >= 0; s -= 8)
      out.push_back(static_cast<std::uint8_t>(std::uint64_t{n} >> s));
  } else if (lengthForm == 16 || n > 125) {
    out.push_back(0x80 | 126);
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    out.push_back(static_cast<std::uint8_t>(0x80 | n));
  }
  const std::uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
  out.insert(out.end(), key, key + 4);
  for (std::size_t i = 0; i < n; ++i) out.push_back(payload[i] ^ key[i % 4]);
  return out;
}

TEST(WebRemoteWire, ReadsTheSmallestHead) {
  const auto result = parseRequest(bytesOf("GET / HTTP/1.1\r\n\r\n"));
  const auto* parsed = std::get_if<ParsedRequest>(&result);
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(parsed->request.method, "GET");
  EXPECT_EQ(parsed->request.path, "/");
  EXPECT_TRUE(parsed->request.headers.empty());
  EXPECT_EQ(parsed->length, 18u);
}

TEST(WebRemoteWire, JudgesRequestHeads) {
  struct Case {
    std::string bytes;
    const char* expected;  // "request", "incomplete", "invalid"
  };
  const Case cases[] = {
      {"GET /\r\n\r\n", "invalid"},
      {"GET / x HTTP/1.1\r\n\r\n", "invalid"},
      {"GET / HTTP/2\r\n\r\n", "invalid"},
      {"GET  /a   HTTP/1.0\r\n\r\n", "request"},
      {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", "invalid"},
      {"GET / HTTP/1.1\r\nHost: a", "incomplete"},
      {std::string(16384, 'a'), "incomplete"},
      {std::string(16385, 'a'), "invalid"},
      {"GET /\xff HTTP/1.1\r\n\r\n", "invalid"},
      {"GET / HTTP/1.1\r\nX: \xc3\xa9\r\n\r\n", "request"},
      {"GET / HTTP/1.1\r\n" + std::string(16384 - 16, 'a') + "\r\n\r\n", "invalid"},
  };
  for (const auto& c : cases) {
    const auto result = parseRequest(bytesOf(c.bytes));
    const char* kind = std::holds_alternative<ParsedRequest>(result) ? "request"
                       : std::holds_alternative<Incomplete>(result)  ? "incomplete"
                                                                     : "invalid";
    EXPECT_STREQ(kind, c.expected) << c.bytes.substr(0, 40);
  }
}

TEST(WebRemoteWire, AcceptsAHeadOfExactlyTheLimit) {
  // 16384 bytes before the empty line: the request line, then one long header line.
  std::string head = "GET / HTTP/1.1\r\nx: ";
  head += std::string(16384 - head.size(), 'a');
  ASSERT_EQ(head.size(), 16384u);
  const auto result = parseRequest(bytesOf(head + "\r\n\r\n"));
  ASSERT_TRUE(std::holds_alternative<ParsedRequest>(result));
  EXPECT_EQ(std::get<ParsedRequest>(result).length, 16388u);
  EXPECT_TRUE(std::holds_alternative<Invalid>(parseRequest(bytesOf("G" + head + "\r\n\r\n"))));
}

TEST(WebRemoteWire, TrimsAndLowersHeadersAndKeepsTheLast) {
  const auto result = parseRequest(
      bytesOf("GET / HTTP/1.1\r\nX-Client :  v 1 \t\r\nHost: a\r\nhost: b\r\n\r\nrest"));
  const auto& request = std::get<ParsedRequest>(result).request;
  EXPECT_EQ(request.headers.at("x-client"), "v 1");
  EXPECT_EQ(request.headers.at("host"), "b");
}

TEST(WebRemoteWire, RecognisesUpgrades) {
  struct Case {
    std::map<std::string, std::string> headers;
    bool upgrade;
  };
  const Case cases[] = {
      {{{"upgrade", "WebSocket"},
        {"connection", "keep-alive, Upgrade"},
        {"sec-websocket-key", "x"}},
       true},
      {{{"upgrade", "websocket, h2c"}, {"connection", "Upgrade"}, {"sec-websocket-key", "x"}},
       false},
      {{{"upgrade", "websocket"}, {"connection", "Upgrade"}}, false},
      {{{"upgrade", "websocket"}, {"sec-websocket-key", "x"}}, false},
  };
  for (const auto& c : cases) {
    Request request{"GET", "/", c.headers};
    EXPECT_EQ(request.isWebSocketUpgrade(), c.upgrade);
  }
}

TEST(WebRemoteWire, JudgesClientFrames) {
  struct Case {
    Bytes bytes;
    const char* expected;
  };
  Bytes unmasked{0x81, 0x02, 'h', 'i'};
  const Case cases[] = {
      {{0x81}, "incomplete"},
      {maskedFrame(0xC1, bytesOf("hi")), "invalid"},
      {unmasked, "invalid"},
      {maskedFrame(0x83, bytesOf("hi")), "invalid"},
      {maskedFrame(0x8B, {}), "invalid"},
      {maskedFrame(0x8A, {}), "frame"},
      {Bytes{0x81, 0xFE, 0x00}, "incomplete"},
      {Bytes{0x81, 0xFF, 0, 0, 0, 0, 0, 1}, "incomplete"},
      {maskedFrame(0x82, Bytes(65536, 7), 64), "frame"},
      {maskedFrame(0x82, Bytes(65537, 7), 64), "invalid"},
      {maskedFrame(0x82, Bytes(65535, 7), 16), "frame"},
      {maskedFrame(0x81, bytesOf("hi"), 64), "frame"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto result = parseClientFrame(cases[i].bytes);
    const char* kind = std::holds_alternative<Frame>(result)        ? "frame"
                       : std::holds_alternative<Incomplete>(result) ? "incomplete"
                                                                    : "invalid";
    EXPECT_STREQ(kind, cases[i].expected) << "case " << i;
  }
  // A 64-bit length over the limit is refused before its payload has arrived.
  Bytes huge{0x82, 0xFF, 0, 0, 0, 0, 0, 1, 0, 1};
  EXPECT_TRUE(std::holds_alternative<Invalid>(parseClientFrame(huge)));
}

TEST(WebRemoteWire, UnmasksAFrameAndReportsItsLength) {
  auto bytes = maskedFrame(0x81, bytesOf("hi"));
  ASSERT_EQ(bytes.size(), 8u);
  bytes.push_back(0x81);  // the start of the next frame is left alone
  const auto frame = std::get<Frame>(parseClientFrame(bytes));
  EXPECT_TRUE(frame.fin);
  EXPECT_EQ(frame.opcode, Opcode::text);
  EXPECT_EQ(textOf(frame.payload), "hi");
  EXPECT_EQ(frame.length, 8u);

  Bytes odd(1003);
  for (std::size_t i = 0; i < odd.size(); ++i) odd[i] = static_cast<std::uint8_t>(i * 7);
  const auto long_ = std::get<Frame>(parseClientFrame(maskedFrame(0x01, odd)));
  EXPECT_FALSE(long_.fin);
  EXPECT_EQ(long_.payload, odd);
  EXPECT_EQ(long_.length, 4u + 4u + odd.size());
}

TEST(WebRemoteWire, WritesServerFramesInTheShortestLengthForm) {
  struct Case {
    std::size_t size;
    std::size_t header;
  };
  for (const auto& c : {Case{0, 2}, Case{125, 2}, Case{126, 4}, Case{65535, 4}, Case{65536, 10}}) {
    const Bytes payload(c.size, 0x5a);
    const auto frame = serverFrame(Opcode::text, payload);
    ASSERT_EQ(frame.size(), c.header + c.size) << c.size;
    EXPECT_EQ(frame[0], 0x81);
    EXPECT_EQ(frame[1] & 0x80, 0) << "never masked";
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), frame.begin() + c.header));
  }
  const auto pong = serverFrame(Opcode::pong, Bytes{1, 2, 3});
  EXPECT_EQ(pong, (Bytes{0x8A, 3, 1, 2, 3}));
}

TEST(WebRemoteWire, WritesResponsesWithTheFixedHeadersInOrder) {
  EXPECT_EQ(textOf(response("404 Not Found", std::nullopt, {})),
            "HTTP/1.1 404 Not Found\r\nCache-Control: no-store\r\nContent-Length: 0\r\n"
            "X-Content-Type-Options: nosniff\r\n\r\n");
  const auto body = bytesOf("{}");
  EXPECT_EQ(textOf(response("200 OK", "application/json", body,
                            {{"Connection", "close"}, {"Content-Length", "99"}, {"a", "1"}})),
            "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nConnection: close\r\n"
            "Content-Length: 2\r\nContent-Type: application/json\r\n"
            "X-Content-Type-Options: nosniff\r\na: 1\r\n\r\n{}");
}

TEST(WebRemoteWire, AnswersTheUpgradeWithTheAcceptValue) {
  EXPECT_EQ(acceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(textOf(upgradeResponse("dGhlIHNhbXBsZSBub25jZQ==")),
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

}  // namespace wire_test
}  // namespace vorlantic
