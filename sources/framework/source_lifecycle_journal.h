#pragma once

// The journal's words for changes of a source's state, and the episodes in which several
// NDI inputs lose their signal at once.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "model/journal/journal_line.h"
#include "platform/uuid.h"

namespace vorlantic {

struct SourceLifecycleJournalEntry {
  JournalLevel level = JournalLevel::info;
  std::string text;

  // "after 3.3 s": rounded to the nearest tenth of a second.
  static std::string outage(std::uint64_t nanoseconds);

  bool operator==(const SourceLifecycleJournalEntry&) const = default;
};

struct NDISignalLossEpisode {
  static constexpr std::uint64_t window = 2'000'000'000ull;

  std::optional<std::uint64_t> startedAt;
  std::set<Uuid> lost;
  int liveAtStart = 0;

  // The start of a new episode when this loss begins one, else none.
  std::optional<std::uint64_t> lostSignal(const Uuid& id, std::uint64_t at, int liveNDIInputs);
  // The verdict of the episode begun at `forEpisodeStartedAt`, closing it; none when a
  // newer episode has begun or fewer than two inputs lost their signal.
  std::optional<std::string> verdict(std::uint64_t forEpisodeStartedAt);

  bool operator==(const NDISignalLossEpisode&) const = default;
};

}  // namespace vorlantic
