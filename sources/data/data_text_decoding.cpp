#include "sources/data/data_text_decoding.h"

#include <cstdint>

#include "model/text/unicode_text.h"

namespace vorlantic::DataTextDecoding {

namespace {

void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::uint32_t byteAt(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

std::optional<std::string> fromUTF16(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  const auto unit = [&](std::size_t at) -> char32_t {
    return bigEndian ? (byteAt(bytes, at) << 8 | byteAt(bytes, at + 1))
                     : (byteAt(bytes, at + 1) << 8 | byteAt(bytes, at));
  };
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    char32_t c = unit(at);
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (at + 2 >= bytes.size()) return std::nullopt;
      const char32_t low = unit(at + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    appendUTF8(out, c);
  }
  return out;
}

std::optional<std::string> fromUTF32(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); at += 4) {
    const char32_t c = bigEndian ? (byteAt(bytes, at) << 24 | byteAt(bytes, at + 1) << 16 |
                                    byteAt(bytes, at + 2) << 8 | byteAt(bytes, at + 3))
                                 : (byteAt(bytes, at + 3) << 24 | byteAt(bytes, at + 2) << 16 |
                                    byteAt(bytes, at + 1) << 8 | byteAt(bytes, at));
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    appendUTF8(out, c);
  }
  return out;
}

}  // namespace

std::optional<std::string> wideToUTF8(std::string_view bytes) {
  if (bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\x00\x00\xFE\xFF", 4))
    return fromUTF32(bytes.substr(4), true);
  if (bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\xFF\xFE\x00\x00", 4))
    return fromUTF32(bytes.substr(4), false);
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF")
    return fromUTF16(bytes.substr(2), true);
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE")
    return fromUTF16(bytes.substr(2), false);
  return std::nullopt;
}

std::string decodeText(std::string_view bytes) {
  if (isWellFormedUTF8(bytes)) return std::string(bytes);
  if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFE\xFF" || bytes.substr(0, 2) == "\xFF\xFE")) {
    const bool bigEndian = bytes[0] == '\xFE';
    if (auto text = fromUTF16(bytes.substr(2), bigEndian)) return *std::move(text);
  }
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) appendUTF8(out, static_cast<unsigned char>(c));
  return out;
}

}  // namespace vorlantic::DataTextDecoding
