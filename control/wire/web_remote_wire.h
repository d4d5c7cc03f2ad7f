#pragma once

// HTTP/1.1 request heads and RFC 6455 frames, read from and written to plain byte buffers.
// Pure functions: no state, no input or output, never blocking, callable from any thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlantic {

namespace WebRemoteWire {

using Bytes = std::vector<std::uint8_t>;

// What a head may hold before its closing empty line, and what one frame may carry.
inline constexpr std::size_t maximumHeadLength = 16384;
inline constexpr std::uint64_t maximumFramePayload = 65536;

struct Request {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;

  bool isWebSocketUpgrade() const;
  // The value of a header by its lower-cased name, if present.
  const std::string* header(std::string_view name) const;

  bool operator==(const Request&) const = default;
};

struct ParsedRequest {
  Request request;
  std::size_t length = 0;
  bool operator==(const ParsedRequest&) const = default;
};
struct Incomplete {
  bool operator==(const Incomplete&) const = default;
};
struct Invalid {
  bool operator==(const Invalid&) const = default;
};
using ParseResult = std::variant<ParsedRequest, Incomplete, Invalid>;

enum class Opcode : std::uint8_t {
  continuation = 0,
  text = 1,
  binary = 2,
  close = 8,
  ping = 9,
  pong = 10,
};

struct Frame {
  bool fin = false;
  Opcode opcode = Opcode::continuation;
  Bytes payload;
  std::size_t length = 0;
  bool operator==(const Frame&) const = default;
};
using FrameResult = std::variant<Frame, Incomplete, Invalid>;

ParseResult parseRequest(std::span<const std::uint8_t> bytes);
FrameResult parseClientFrame(std::span<const std::uint8_t> bytes);
Bytes serverFrame(Opcode opcode, std::span<const std::uint8_t> payload);
Bytes response(std::string_view status, const std::optional<std::string>& contentType,
               std::span<const std::uint8_t> body,
               const std::map<std::string, std::string>& headers = {});
Bytes upgradeResponse(std::string_view key);
std::string acceptValue(std::string_view forKey);

}  // namespace WebRemoteWire

}  // namespace vorlantic
