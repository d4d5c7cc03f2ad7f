#include "audio/engine/live/source_audio_placement_watch.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vorlantic::source_audio_placement_watch {
namespace {

bool byIDText(const Uuid& a, const Uuid& b) { return a.string() < b.string(); }

}  // namespace
}  // namespace vorlantic::source_audio_placement_watch

namespace vorlantic {

const Uuid& SourceAudioPlacementWatch::inputID(const Change& change) {
  return std::visit([](const auto& c) -> const Uuid& { return c.inputID; }, change);
}

std::vector<SourceAudioPlacementWatch::Change> SourceAudioPlacementWatch::observe(
    const std::map<Uuid, SourceAudioPlacementCounts>& counts, Date at) {
  std::erase_if(sources, [&](const auto& entry) { return !counts.contains(entry.first); });
  std::vector<Change> changes;
  for (const auto& [id, now] : counts) {
    SourceState& state = sources[id];
    SourceAudioPlacementCounts previous = state.previous;
    if (now.keptFrameCount < previous.keptFrameCount ||
        now.lateFrameCount < previous.lateFrameCount ||
        now.earlyFrameCount < previous.earlyFrameCount)
      previous = {};
    const std::uint64_t kept = now.keptFrameCount - previous.keptFrameCount;
    const std::uint64_t late = now.lateFrameCount - previous.lateFrameCount;
    const std::uint64_t early = now.earlyFrameCount - previous.earlyFrameCount;
    state.previous = now;
    if (kept == 0 && late == 0 && early == 0) continue;
    // Compared without a sum that could wrap.
    const bool saysUnheard = late > kept || (late <= kept && early > kept - late);
    if (saysUnheard == state.isUnheard) {
      state.agreeingWindows = 0;
      state.late = 0;
      state.early = 0;
      continue;
    }
    ++state.agreeingWindows;
    state.late += late;
    state.early += early;
    if (state.agreeingWindows < 2) continue;
    state.agreeingWindows = 0;
    if (saysUnheard) {
      state.isUnheard = true;
      state.unheardSince = at;
      changes.push_back(
          StoppedReachingMix{id, state.early > state.late ? Reason::early : Reason::late});
    } else {
      state.isUnheard = false;
      std::int64_t seconds = 0;
      if (state.unheardSince) {
        const double elapsed = std::chrono::duration<double>(at - *state.unheardSince).count();
        seconds = static_cast<std::int64_t>(std::round(elapsed));
      }
      changes.push_back(ReachingMixAgain{id, seconds});
      state.unheardSince.reset();
    }
    state.late = 0;
    state.early = 0;
  }
  std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
    return source_audio_placement_watch::byIDText(inputID(a), inputID(b));
  });
  return changes;
}

std::vector<Uuid> SourcePlacementRestarts::restarts(
    const std::vector<SourceAudioPlacementWatch::Change>& after, const std::set<Uuid>& present,
    Date at) {
  std::vector<Uuid> listed;
  for (const auto& change : after) {
    if (const auto* again = std::get_if<SourceAudioPlacementWatch::ReachingMixAgain>(&change)) {
      unheard.erase(again->inputID);
    } else {
      const Uuid& id = std::get<SourceAudioPlacementWatch::StoppedReachingMix>(change).inputID;
      unheard[id] = at;
      if (std::find(listed.begin(), listed.end(), id) == listed.end()) listed.push_back(id);
    }
  }
  std::erase_if(unheard, [&](const auto& entry) { return !present.contains(entry.first); });
  for (auto& [id, date] : unheard) {
    if (std::find(listed.begin(), listed.end(), id) != listed.end()) continue;
    if (at - date >= std::chrono::seconds(5)) {
      date = at;
      listed.push_back(id);
    }
  }
  std::sort(listed.begin(), listed.end(), source_audio_placement_watch::byIDText);
  return listed;
}

SourceAudioPlacementJournalEntry::SourceAudioPlacementJournalEntry(
    const SourceAudioPlacementWatch::Change& change, const std::string& inputName) {
  if (const auto* stopped = std::get_if<SourceAudioPlacementWatch::StoppedReachingMix>(&change)) {
    level = JournalLevel::error;
    text = inputName +
           (stopped->reason == SourceAudioPlacementWatch::Reason::late
                ? ": its sound is not reaching the mix: it arrives too late to be placed, so no "
                  "bus hears it; placing it again"
                : ": its sound is not reaching the mix: it arrives further ahead than the mix "
                  "holds, so no bus hears it; placing it again");
    return;
  }
  const auto& again = std::get<SourceAudioPlacementWatch::ReachingMixAgain>(change);
  level = JournalLevel::notice;
  text = inputName + ": its sound is reaching the mix again, after " +
         std::to_string(again.unheardSeconds) + " s unheard";
}

}  // namespace vorlantic
