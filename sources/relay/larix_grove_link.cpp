#include "sources/relay/larix_grove_link.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vorlantic::LarixGroveLink {
namespace {

constexpr std::size_t nameCharacters = 60;

const std::array<bool, 256>& unescaped() {
  static const std::array<bool, 256> set = [] {
    std::array<bool, 256> s{};
    for (const unsigned char c :
         std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/"))
      s[c] = true;
    return s;
  }();
  return set;
}

std::string encoded(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (unescaped()[c]) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

// The first `count` user-perceived characters (grapheme clusters), so that an emoji or
// an accented letter is never cut in two; bytes where ICU cannot read the text.
std::string_view firstCharacters(std::string_view text, std::size_t count) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return text.substr(0, count);
  UText* utext =
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  std::string_view prefix = text.substr(0, count);
  if (U_SUCCESS(status)) {
    characters->setText(utext, status);
    if (U_SUCCESS(status)) {
      characters->first();
      std::size_t seen = 0;
      std::int32_t end = 0;
      while (seen < count) {
        const std::int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
        ++seen;
      }
      // Offsets of a UTF-8 UText are byte offsets.
      prefix = text.substr(0, static_cast<std::size_t>(end));
    }
  }
  utext_close(utext);
  return prefix;
}

std::string_view trimmed(std::string_view text) {
  // White space and line breaks, ASCII and the Unicode ones a pasted name may carry.
  static constexpr std::string_view spaces[] = {
      " ",      "\t",     "\n",     "\r",     "\v",     "\f",     "\u0085", "\u00A0", "\u1680",
      "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
      "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  bool changed = true;
  while (changed && !text.empty()) {
    changed = false;
    for (const std::string_view space : spaces) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        changed = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        changed = true;
      }
    }
  }
  return text;
}

}  // namespace

std::string connectionName(std::string_view inputName, std::string_view distinguishedBy) {
  const std::string_view name = trimmed(inputName);
  std::string text(name.empty() ? std::string_view("Vorlantic") : name);
  text += " \u00B7 ";
  text += distinguishedBy;
  return text;
}

std::string connection(std::string_view name, std::string_view url,
                       const std::optional<std::string>& srtStreamID,
                       const std::optional<std::string>& srtPassphrase) {
  std::vector<std::pair<std::string_view, std::string_view>> pairs{
      {"url", url}, {"name", firstCharacters(name, nameCharacters)}, {"overwrite", "on"}};
  if (url.starts_with("srt://")) {
    pairs.emplace_back("srtmode", "c");
    pairs.emplace_back("srtlatency", "500");
    if (srtStreamID && !srtStreamID->empty()) pairs.emplace_back("srtstreamid", *srtStreamID);
    if (srtPassphrase && !srtPassphrase->empty()) pairs.emplace_back("srtpass", *srtPassphrase);
  }
  std::string link = "larix://set/v1?";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) link += '&';
    link += "conn[][";
    link += pairs[i].first;
    link += "]=";
    link += encoded(pairs[i].second);
  }
  return link;
}

}  // namespace vorlantic::LarixGroveLink
