#include "control/wire/web_remote_wire.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vorlantic::WebRemoteWire {

namespace {

constexpr std::string_view webSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  const auto n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t point = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      point = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      point = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      point = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      point = (point << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
    if ((extra == 2 && point < 0x800) || (extra == 3 && point < 0x10000) || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

const std::string* Request::header(std::string_view name) const {
  const auto found = headers.find(std::string(name));
  return found == headers.end() ? nullptr : &found->second;
}

bool Request::isWebSocketUpgrade() const {
  const auto* upgrade = header("upgrade");
  const auto* connection = header("connection");
  return upgrade && connection && header("sec-websocket-key") && lowered(*upgrade) == "websocket" &&
         lowered(*connection).find("upgrade") != std::string::npos;
}

ParseResult parseRequest(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 4> end{'\r', '\n', '\r', '\n'};
  // Only the head's limit plus its end is ever searched, so a flood costs no more.
  const auto window = bytes.first(std::min(bytes.size(), maximumHeadLength + end.size()));
  const auto found = std::search(window.begin(), window.end(), end.begin(), end.end());
  if (found == window.end()) {
    if (bytes.size() > maximumHeadLength) return Invalid{};
    return Incomplete{};
  }
  const auto headLength = static_cast<std::size_t>(found - window.begin());
  if (headLength > maximumHeadLength) return Invalid{};
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), headLength);
  if (!isValidUtf8(head)) return Invalid{};

  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const auto next = head.find("\r\n", start);
    if (next == std::string_view::npos) {
      lines.push_back(head.substr(start));
      break;
    }
    lines.push_back(head.substr(start, next - start));
    start = next + 2;
  }

  std::vector<std::string_view> words;
  const auto requestLine = lines.front();
  for (std::size_t start = 0; start <= requestLine.size();) {
    auto next = requestLine.find(' ', start);
    if (next == std::string_view::npos) next = requestLine.size();
    if (next > start) words.push_back(requestLine.substr(start, next - start));
    start = next + 1;
  }
  if (words.size() != 3 || !words[2].starts_with("HTTP/1.")) return Invalid{};

  ParsedRequest parsed;
  parsed.request.method = std::string(words[0]);
  parsed.request.path = std::string(words[1]);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto colon = lines[i].find(':');
    if (colon == std::string_view::npos) return Invalid{};
    parsed.request.headers[lowered(trim(lines[i].substr(0, colon)))] =
        std::string(trim(lines[i].substr(colon + 1)));
  }
  parsed.length = headLength + end.size();
  return parsed;
}

FrameResult parseClientFrame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return Incomplete{};
  const auto b0 = bytes[0];
  const auto b1 = bytes[1];
  if (b0 & 0x70) return Invalid{};
  const auto raw = static_cast<std::uint8_t>(b0 & 0x0F);
  if (!(raw <= 2 || (raw >= 8 && raw <= 10))) return Invalid{};
  if (!(b1 & 0x80)) return Invalid{};
  std::uint64_t length = b1 & 0x7F;
  std::size_t header = 2;
  if (length == 126) {
    if (bytes.size() < 4) return Incomplete{};
    length = (std::uint64_t{bytes[2]} << 8) | bytes[3];
    header = 4;
  } else if (length == 127) {
    if (bytes.size() < 10) return Incomplete{};
    length = 0;
    for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | bytes[i];
    if (length > maximumFramePayload) return Invalid{};
    header = 10;
  }
  const auto total = header + 4 + static_cast<std::size_t>(length);
  if (bytes.size() < total) return Incomplete{};
  Frame frame;
  frame.fin = (b0 & 0x80) != 0;
  frame.opcode = static_cast<Opcode>(raw);
  const std::uint8_t* key = bytes.data() + header;
  const std::uint8_t* data = key + 4;
  frame.payload.resize(static_cast<std::size_t>(length));
  // Whole words first: unmasking is the one step that touches every byte.
  std::uint32_t word;
  std::memcpy(&word, key, 4);
  const std::uint64_t wide = (std::uint64_t{word} << 32) | word;
  std::size_t i = 0;
  for (; i + 8 <= frame.payload.size(); i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, data + i, 8);
    chunk ^= wide;
    std::memcpy(frame.payload.data() + i, &chunk, 8);
  }
  for (; i < frame.payload.size(); ++i) frame.payload[i] = data[i] ^ key[i % 4];
  frame.length = total;
  return frame;
}

Bytes serverFrame(Opcode opcode, std::span<const std::uint8_t> payload) {
  Bytes out;
  const auto n = payload.size();
  out.reserve(n + 10);
  out.push_back(static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(opcode)));
  if (n <= 125) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n <= 65535) {
    out.push_back(126);
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    out.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(n) >> shift));
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes response(std::string_view status, const std::optional<std::string>& contentType,
               std::span<const std::uint8_t> body,
               const std::map<std::string, std::string>& headers) {
  auto all = headers;  // std::map orders names by their bytes, as the answer needs
  if (contentType) all["Content-Type"] = *contentType;
  all["Content-Length"] = std::to_string(body.size());
  all["Cache-Control"] = "no-store";
  all["X-Content-Type-Options"] = "nosniff";
  Bytes out;
  append(out, "HTTP/1.1 ");
  append(out, status);
  append(out, "\r\n");
  for (const auto& [name, value] : all) {
    append(out, name);
    append(out, ": ");
    append(out, value);
    append(out, "\r\n");
  }
  append(out, "\r\n");
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes upgradeResponse(std::string_view key) {
  Bytes out;
  append(out,
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
         "Upgrade\r\nSec-WebSocket-Accept: ");
  append(out, acceptValue(key));
  append(out, "\r\n\r\n");
  return out;
}

std::string acceptValue(std::string_view forKey) {
  std::string input(forKey);
  input += webSocketGuid;
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
  std::array<unsigned char, 32> encoded{};
  const int written = EVP_EncodeBlock(encoded.data(), digest.data(), digest.size());
  return std::string(reinterpret_cast<const char*>(encoded.data()),
                     static_cast<std::size_t>(written));
}

}  // namespace vorlantic::WebRemoteWire
