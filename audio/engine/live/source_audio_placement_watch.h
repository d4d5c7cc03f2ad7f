#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "audio/engine/live/live_audio_worker.h"
#include "model/journal/journal_line.h"
#include "platform/host_clock.h"
#include "platform/uuid.h"

namespace vorlantic {

// Decides, from the worker's cumulative per-strip placement counts, when a source's sound
// stopped reaching the mix and when it reaches it again. Two consecutive windows with
// frames that contradict the current state are needed to flip it.
struct SourceAudioPlacementWatch {
  using Date = HostClock::time_point;

  enum class Reason { late, early };

  struct SourceState {
    SourceAudioPlacementCounts previous;
    bool isUnheard = false;
    std::optional<Date> unheardSince;
    std::int64_t agreeingWindows = 0;
    std::uint64_t late = 0;
    std::uint64_t early = 0;
    bool operator==(const SourceState&) const = default;
  };

  struct StoppedReachingMix {
    Uuid inputID;
    Reason reason = Reason::late;
    bool operator==(const StoppedReachingMix&) const = default;
  };
  struct ReachingMixAgain {
    Uuid inputID;
    std::int64_t unheardSeconds = 0;
    bool operator==(const ReachingMixAgain&) const = default;
  };
  using Change = std::variant<StoppedReachingMix, ReachingMixAgain>;

  std::map<Uuid, SourceState> sources;

  // The changes, ordered by the text of their input ids.
  std::vector<Change> observe(const std::map<Uuid, SourceAudioPlacementCounts>& counts, Date at);

  static const Uuid& inputID(const Change& change);
  bool operator==(const SourceAudioPlacementWatch&) const = default;
};

// Which inputs are asked to place their sound again: at once when they stop being heard,
// and again every 5 s while they stay unheard.
struct SourcePlacementRestarts {
  using Date = HostClock::time_point;

  std::map<Uuid, Date> unheard;

  // The ids to restart, ordered by their text.
  std::vector<Uuid> restarts(const std::vector<SourceAudioPlacementWatch::Change>& after,
                             const std::set<Uuid>& present, Date at);
  bool operator==(const SourcePlacementRestarts&) const = default;
};

// The journal line of one placement change.
struct SourceAudioPlacementJournalEntry {
  JournalLevel level = JournalLevel::info;
  std::string text;

  SourceAudioPlacementJournalEntry(const SourceAudioPlacementWatch::Change& change,
                                   const std::string& inputName);
  bool operator==(const SourceAudioPlacementJournalEntry&) const = default;
};

}  // namespace vorlantic
