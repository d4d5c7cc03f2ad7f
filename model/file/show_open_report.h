#pragma once

// What opening a show changed and what it still lacks, for the show window to present.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/uuid.h"

namespace vorlantic {

struct Show;

struct ShowOpenReport {
  Uuid id;  // new for every report, so that two reports with the same lines differ
  std::vector<std::string> changes;  // the repair's lines as it made them
  // The unfinished data sources, then the unfinished enabled stream destinations.
  std::vector<std::string> unfinished;

  bool operator==(const ShowOpenReport&) const = default;

  // None when nothing changed and nothing is unfinished. `keyIsStored` tells whether the
  // keyring holds an RTMP destination's stream key; without it none is.
  static std::optional<ShowOpenReport> make(
      std::vector<std::string> changes, const Show& show,
      const std::function<bool(const Uuid& destinationID)>& keyIsStored = {});
};

// The journal line about a show's notes, written when it opens.
struct ShowNotesJournalEntries {
  ShowNotesJournalEntries() = delete;

  // "Notes: " and the number of characters as a reader counts them; none for no notes.
  static std::optional<std::string> snapshotLine(std::string_view notes);
};

}  // namespace vorlantic
