#include "sources/framework/source_lifecycle_journal.h"

#include <fmt/format.h>

namespace vorlantic {

std::string SourceLifecycleJournalEntry::outage(std::uint64_t nanoseconds) {
  const std::uint64_t tenths = (nanoseconds + 50'000'000ull) / 100'000'000ull;
  return fmt::format("after {}.{} s", tenths / 10, tenths % 10);
}

std::optional<std::uint64_t> NDISignalLossEpisode::lostSignal(const Uuid& id, std::uint64_t at,
                                                              int liveNDIInputs) {
  // An earlier time than the start wraps to a huge difference and begins a new episode.
  if (startedAt && at - *startedAt <= window) {
    lost.insert(id);
    return std::nullopt;
  }
  startedAt = at;
  lost = {id};
  liveAtStart = liveNDIInputs < 2 ? 1 : liveNDIInputs;
  return at;
}

std::optional<std::string> NDISignalLossEpisode::verdict(std::uint64_t forEpisodeStartedAt) {
  if (!startedAt || *startedAt != forEpisodeStartedAt) return std::nullopt;
  const std::size_t n = lost.size();
  std::optional<std::string> text;
  if (n >= 2 && n < static_cast<std::size_t>(liveAtStart))
    text = fmt::format(
        "{} of {} NDI sources lost their signal within 2 seconds of each other: the network "
        "those sources share may have stopped delivering.",
        n, liveAtStart);
  else if (n >= 2)
    text = fmt::format(
        "All {} NDI sources lost their signal within 2 seconds of each other. When every source "
        "goes at once, it is almost always this computer's network connection, or the switch or "
        "Wi-Fi the sources share, not the sources.",
        n);
  startedAt.reset();
  lost.clear();
  return text;
}

}  // namespace vorlantic
