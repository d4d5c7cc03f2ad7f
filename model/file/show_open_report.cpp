#include "model/file/show_open_report.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "model/file/unfinished_settings.h"
#include "model/show/show.h"

namespace vorlantic {

namespace {

// User-perceived characters (extended grapheme clusters): an emoji of several code
// points is one. Text that ICU cannot take is counted in bytes rather than not at all.
std::size_t characterCount(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()))
    return text.size();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return text.size();
  UText* utext =
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    utext_close(utext);
    return text.size();
  }
  characters->setText(utext, status);
  std::size_t count = 0;
  if (U_SUCCESS(status)) {
    characters->first();
    while (characters->next() != icu::BreakIterator::DONE) ++count;
  } else {
    count = text.size();
  }
  utext_close(utext);
  return count;
}

}  // namespace

std::optional<ShowOpenReport> ShowOpenReport::make(
    std::vector<std::string> changes, const Show& show,
    const std::function<bool(const Uuid& destinationID)>& keyIsStored) {
  ShowOpenReport report{Uuid::random(), std::move(changes),
                        UnfinishedSettings::dataSources(show.dataSources)};
  for (std::string& line : UnfinishedSettings::streamDestinations(show.outputs.stream.destinations,
                                                                     keyIsStored))
    report.unfinished.push_back(std::move(line));
  if (report.changes.empty() && report.unfinished.empty()) return std::nullopt;
  return report;
}

std::optional<std::string> ShowNotesJournalEntries::snapshotLine(std::string_view notes) {
  if (notes.empty()) return std::nullopt;
  const std::size_t count = characterCount(notes);
  if (count == 1) return "Notes: 1 character";
  return "Notes: " + std::to_string(count) + " characters";
}

}  // namespace vorlantic
