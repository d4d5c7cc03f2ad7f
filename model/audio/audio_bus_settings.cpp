#include "model/audio/audio_bus_settings.h"

#include <cstdint>
#include <string_view>

namespace vorlantic {

namespace {

// White space and line breaks as Unicode defines them: the separators (Zs, Zl, Zp),
// the tab, line feed, vertical tab, form feed, carriage return and next line.
bool isWhitespaceOrNewline(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The code point that starts at `at` and its length; malformed bytes count as one
// non-space character each, so that they are kept as they are.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  return {c, length};
}

std::string_view trimmed(std::string_view text) {
  // Leading characters, one code point at a time.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [c, length] = codePointAt(text, begin);
    if (!isWhitespaceOrNewline(c)) break;
    begin += length;
  }
  // Trailing characters: find the start of the last code point by skipping
  // continuation bytes.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const auto [c, length] = codePointAt(text, start);
    if (start + length != end || !isWhitespaceOrNewline(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::string name(AudioMix mix, const std::optional<std::vector<AudioBusSettings>>& in) {
  if (mix != AudioMix::master && in) {
    for (const AudioBusSettings& bus : *in) {
      if (bus.mix != mix) continue;
      const std::string_view text = trimmed(bus.name);
      if (!text.empty()) return std::string(text);
      break;
    }
  }
  return std::string(label(mix));
}

AudioBusSettings Coding<AudioBusSettings>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  AudioBusSettings bus;
  bus.mix = c.require<AudioMix>("mix");
  bus.name = c.read<std::string>("name", "");
  bus.color = c.optional<ControlColor>("color");
  return bus;
}

void Coding<AudioBusSettings>::encode(Encoder& e, const AudioBusSettings& bus) {
  KeyedEncoder c = e.keyed();
  c.put("mix", bus.mix);
  c.put("name", bus.name);
  c.put("color", bus.color);
}

}  // namespace vorlantic
