#include "model/text/text_comparison.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>

#include "model/text/unicode_text.h"

namespace vorlantic {

namespace {

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

int byteOrder(std::string_view a, std::string_view b) {
  const int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// One collator per thread: a collator is not safe to share between threads.
icu::Collator* collator() {
  thread_local std::unique_ptr<icu::Collator> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The C and POSIX locales name no language, and ICU's collation for them is the
    // byte order, which sorts every capital before every small letter: the root
    // collation serves there.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()).starts_with("en_US_POSIX"))
      locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) made.reset();
    if (made) made->setStrength(icu::Collator::SECONDARY);
    return made;
  }();
  return instance.get();
}

}  // namespace

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
  icu::Collator* c = collator();
  if (!c || !isWellFormedUTF8(a) || !isWellFormedUTF8(b)) return byteOrder(a, b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      c->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                     icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
  if (U_FAILURE(status)) return byteOrder(a, b);
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

bool localizedStandardContains(std::string_view text, std::string_view term) {
  if (term.empty()) return false;
  if (!isWellFormedUTF8(text) || !isWellFormedUTF8(term))
    return text.find(term) != std::string_view::npos;
  const icu::Collator* base = collator();
  if (!base) return text.find(term) != std::string_view::npos;
  UErrorCode status = U_ZERO_ERROR;
  // The search takes a collator of its own, at primary strength: "e" finds "É".
  thread_local std::unique_ptr<icu::RuleBasedCollator> primary;
  if (!primary) {
    primary.reset(dynamic_cast<icu::RuleBasedCollator*>(base->clone()));
    if (!primary) return text.find(term) != std::string_view::npos;
    primary->setStrength(icu::Collator::PRIMARY);
  }
  const icu::UnicodeString haystack = unicode(text);
  icu::StringSearch search(unicode(term), haystack, primary.get(), nullptr, status);
  if (U_FAILURE(status)) return text.find(term) != std::string_view::npos;
  const std::int32_t found = search.first(status);
  return U_SUCCESS(status) && found != USEARCH_DONE;
}

bool caseInsensitiveEquals(std::string_view a, std::string_view b) {
  if (!isWellFormedUTF8(a) || !isWellFormedUTF8(b)) return a == b;
  return unicode(a).foldCase() == unicode(b).foldCase();
}

}  // namespace vorlantic
