#include "app/services/issue_report/issue_report_draft.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>

#include "model/text/text_trimming.h"

namespace vorlantic {

const char* toString(IssueReportItem item) {
  switch (item) {
    case IssueReportItem::journal:
      return "journal";
    case IssueReportItem::log:
      return "log";
    case IssueReportItem::crashes:
      return "crashes";
    case IssueReportItem::summary:
      return "summary";
  }
  return "";
}

std::optional<IssueReportItem> issueReportItemFromString(std::string_view text) {
  for (IssueReportItem item : IssueReportItems::allCases)
    if (text == toString(item)) return item;
  return std::nullopt;
}

namespace {

// Walks the grapheme clusters of `utf8`; stops after `limit` of them and gives the count
// and the byte offset reached.
std::pair<std::size_t, std::size_t> walkCharacters(std::string_view utf8, std::size_t limit) {
  if (utf8.empty()) return {0, 0};
  UErrorCode status = U_ZERO_ERROR;
  UText* text =
      utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status);
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !breaks) {
    utext_close(text);
    // Without ICU's data every byte counts: the limits still hold, only more strictly.
    const std::size_t count = std::min(limit, utf8.size());
    return {count, count};
  }
  breaks->setText(text, status);
  std::size_t count = 0;
  std::int32_t offset = breaks->first();
  while (count < limit) {
    const std::int32_t next = breaks->next();
    if (next == icu::BreakIterator::DONE) break;
    offset = next;
    ++count;
  }
  breaks.reset();
  utext_close(text);
  return {count, static_cast<std::size_t>(offset)};
}

bool allIn(std::string_view text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

}  // namespace

std::size_t characterCount(std::string_view utf8) {
  return walkCharacters(utf8, utf8.size()).first;
}

std::string_view firstCharacters(std::string_view utf8, std::size_t count) {
  return utf8.substr(0, walkCharacters(utf8, count).second);
}

std::optional<IssueReportDraft::Problem> IssueReportDraft::problem() const {
  const std::string_view trimmed = trimmingWhitespaceAndNewlines(description);
  if (trimmed.empty()) return Problem::missingDescription;
  if (walkCharacters(trimmed, IssueReportLimits::maximumDescriptionCharacters + 1).first >
      IssueReportLimits::maximumDescriptionCharacters)
    return Problem::descriptionTooLong;
  if (!IssueReportEmail::normalized(email)) return Problem::invalidEmail;
  if (screenshots.size() > IssueReportLimits::maximumScreenshots)
    return Problem::tooManyScreenshots;
  return std::nullopt;
}

namespace IssueReportEmail {

std::optional<std::string> normalized(std::string_view typed) {
  const std::string_view trimmed = trimmingWhitespaceAndNewlines(typed);
  // Full Unicode lower-casing: a letter outside a to z that lowers into it (the Kelvin sign)
  // is then judged as what it became.
  std::string candidate;
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(trimmed.data(), static_cast<std::int32_t>(trimmed.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(candidate);
  if (walkCharacters(candidate, 255).first > 254) return std::nullopt;
  const std::size_t at = candidate.find('@');
  if (at == std::string::npos || at == 0 || candidate.find('@', at + 1) != std::string::npos)
    return std::nullopt;
  const std::string_view local = std::string_view(candidate).substr(0, at);
  const std::string_view domain = std::string_view(candidate).substr(at + 1);

  if (walkCharacters(local, 65).first > 64) return std::nullopt;
  if (!allIn(local, "abcdefghijklmnopqrstuvwxyz0123456789.!#$%&'*+/=?^_`{|}~-"))
    return std::nullopt;
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
    return std::nullopt;

  std::vector<std::string_view> labels;
  for (std::size_t start = 0;;) {
    const std::size_t dot = domain.find('.', start);
    labels.push_back(domain.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (labels.size() < 2) return std::nullopt;
  for (std::string_view label : labels) {
    if (label.empty() || label.size() > 63) return std::nullopt;
    if (!allIn(label, "abcdefghijklmnopqrstuvwxyz0123456789-")) return std::nullopt;
    if (label.front() == '-' || label.back() == '-') return std::nullopt;
  }
  if (allIn(labels.back(), "0123456789")) return std::nullopt;
  return candidate;
}

}  // namespace IssueReportEmail

}  // namespace vorlantic
