#include "model/journal/media_panel_journal_entry.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "model/journal/journal_text.h"
#include "model/sources/input_source_settings.h"

namespace vorlantic::MediaPanelJournalEntry {

namespace {

using journal_text::decimal;

struct Toggle {
  const char* name;
  bool from;
  bool to;
};

void appendToggles(std::vector<std::string>& parts, const std::vector<Toggle>& toggles) {
  for (const Toggle& toggle : toggles)
    if (toggle.from != toggle.to)
      parts.push_back(std::string(toggle.name) + (toggle.to ? " on" : " off"));
}

// Rounded to hundredths; a value that is not finite reads 0 s.
std::string seconds(double value) {
  double hundredths = std::round(value * 100) / 100;
  if (!std::isfinite(hundredths)) hundredths = 0;
  return journal_text::shortest(hundredths) + " s";
}

template <class Item>
std::vector<Uuid> idsOf(const std::vector<Item>& items) {
  std::vector<Uuid> ids;
  ids.reserve(items.size());
  for (const Item& item : items) ids.push_back(item.id);
  return ids;
}

}  // namespace

std::string itemMadeCurrent(const std::string& inputName, std::int64_t number, std::int64_t count) {
  return inputName + ": item " + decimal(number) + " of " + decimal(count) + " made current";
}

std::vector<std::string> listChange(const std::vector<Uuid>& from, const std::vector<Uuid>& to) {
  std::vector<std::string> parts;
  if (from == to) return parts;
  const std::set<Uuid> oldIDs(from.begin(), from.end());
  const std::set<Uuid> newIDs(to.begin(), to.end());
  std::int64_t added = 0;
  for (const Uuid& id : to) added += oldIDs.contains(id) ? 0 : 1;
  std::vector<std::string> removed;
  for (std::size_t i = 0; i < from.size(); ++i)
    if (!newIDs.contains(from[i])) removed.push_back(std::to_string(i + 1));

  if (added == 1) parts.emplace_back("1 item added");
  if (added > 1) parts.push_back(decimal(added) + " items added");
  if (removed.size() == 1) parts.push_back("item " + removed[0] + " removed");
  if (removed.size() > 1)
    parts.push_back("items " + journal_text::joined(removed, ", ") + " removed");
  if (added == 0 && removed.empty()) {
    std::optional<std::pair<std::size_t, std::size_t>> move;
    for (std::size_t i = 0; i < from.size() && !move; ++i) {
      const auto at = std::find(to.begin(), to.end(), from[i]);
      if (at == to.end()) continue;
      const auto j = static_cast<std::size_t>(at - to.begin());
      if (j == i) continue;
      std::vector<Uuid> moved = from;
      const Uuid id = moved[i];
      moved.erase(moved.begin() + static_cast<std::ptrdiff_t>(i));
      moved.insert(moved.begin() + static_cast<std::ptrdiff_t>(std::min(j, moved.size())), id);
      if (moved == to) move = std::pair{i, j};
    }
    parts.push_back(move ? "item " + std::to_string(move->first + 1) + " moved to " +
                               std::to_string(move->second + 1)
                         : std::string("reordered"));
  }
  parts.push_back(std::to_string(to.size()) + " now");
  return parts;
}

std::optional<std::string> change(const std::string& inputName, const InputSourceSettings& from,
                                  const InputSourceSettings& to) {
  std::vector<std::string> parts;
  if (const auto* a = from.as<ImageInputSettings>()) {
    const auto* b = to.as<ImageInputSettings>();
    if (!b) return std::nullopt;
    parts = listChange(idsOf(a->items), idsOf(b->items));
    appendToggles(parts,
                  {
                      {"Advance continuously", a->advancesContinuously, b->advancesContinuously},
                      {"Advance on Program in", a->advancesOnProgramIn, b->advancesOnProgramIn},
                      {"Loop", a->loops, b->loops},
                      {"Restart on Program in", a->restartsOnProgramIn, b->restartsOnProgramIn},
                      {"Pause on Program out", a->pausesOnProgramOut, b->pausesOnProgramOut},
                      {"Shuffle", a->shufflesImages, b->shufflesImages},
                  });
    if (a->slideDuration != b->slideDuration)
      parts.push_back("each image " + seconds(b->slideDuration));
    if (a->transitionDuration != b->transitionDuration)
      parts.push_back("crossfade " + seconds(b->transitionDuration));
  } else if (const auto* a = from.as<MediaFileInputSettings>()) {
    const auto* b = to.as<MediaFileInputSettings>();
    if (!b) return std::nullopt;
    parts = listChange(idsOf(a->items), idsOf(b->items));
    appendToggles(parts, {
                             {"Always play", a->playsContinuously, b->playsContinuously},
                             {"Play on Program in", a->playsOnProgramIn, b->playsOnProgramIn},
                             {"Loop playlist", a->loopsPlaylist, b->loopsPlaylist},
                             {"Auto next", a->advancesToNextItem, b->advancesToNextItem},
                             {"Restart on Program in", a->restartsPlaylistOnProgramIn,
                              b->restartsPlaylistOnProgramIn},
                             {"Pause on Program out", a->pausesOnProgramOut, b->pausesOnProgramOut},
                             {"Shuffle", a->shufflesFiles, b->shufflesFiles},
                             {"Level loudness", a->normalizesLoudness, b->normalizesLoudness},
                         });
    if (a->crossfadeDuration != b->crossfadeDuration)
      parts.push_back(b->crossfadeDuration > 0 ? "crossfade " + seconds(b->crossfadeDuration)
                                               : std::string("crossfade off"));
  } else {
    return std::nullopt;
  }
  if (parts.empty()) return std::nullopt;
  return inputName + ": " + journal_text::joined(parts, ", ");
}

}  // namespace vorlantic::MediaPanelJournalEntry
