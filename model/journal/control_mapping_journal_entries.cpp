#include "model/journal/control_mapping_journal_entries.h"

#include <algorithm>
#include <map>
#include <set>

#include "model/control/show_control_mapping.h"
#include "model/input/show_input.h"

namespace vorlantic::ControlMappingJournalEntries {

namespace {

using journal_text::decimal;

std::string keyText(const ShowControlMapping& mapping) {
  if (!mapping.trigger.isKeyboard()) return "no key";
  if (mapping.learnedLabel && !mapping.learnedLabel->empty()) return *mapping.learnedLabel;
  return "a key";
}

// The colour's name with a capital first letter: "Red", "Emerald".
std::string colourName(const std::optional<ControlColor>& color) {
  if (!color) return "none";
  std::string name(rawValue(*color));
  if (!name.empty()) name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

bool sameTrigger(const ControlTriggerIdentity& a, const ControlTriggerIdentity& b) {
  return a == b;
}

// How one step's action reads: the spoken name of a mapping of that step alone.
std::string actionDescription(const HotkeyStep& step, const std::vector<ShowInput>& inputs) {
  ShowControlMapping alone;
  alone.steps = {HotkeyStep{step.action, 0}};
  return alone.spokenName(inputs);
}

bool sameAction(const AutomationAction& a, const AutomationAction& b) {
  return a.id == b.id && a.targetInputID == b.targetInputID && a.kind == b.kind &&
         a.awaitsVerb == b.awaitsVerb && a.awaitsSource == b.awaitsSource;
}

std::string secondsText(std::int64_t milliseconds) {
  return journal_text::oneDecimal(static_cast<double>(milliseconds) / 1000) + " s";
}

}  // namespace

std::optional<std::string> snapshotLine(const std::vector<ShowControlMapping>& mappings) {
  if (mappings.empty()) return std::nullopt;
  std::int64_t keyed = 0;
  std::int64_t off = 0;
  std::int64_t several = 0;
  for (const ShowControlMapping& mapping : mappings) {
    keyed += mapping.trigger.isKeyboard() ? 1 : 0;
    off += mapping.isEnabled ? 0 : 1;
    several += mapping.steps.size() >= 2 ? 1 : 0;
  }
  const auto all = static_cast<std::int64_t>(mappings.size());
  std::string line = "Controls: " + decimal(all) + " hotkey(s) \u2014 " + decimal(keyed) +
                     " on a key, " + decimal(all - keyed) + " without one";
  if (off > 0) line += ", " + decimal(off) + " switched off";
  if (several > 0) line += ", " + decimal(several) + " with several steps";
  return line;
}

std::vector<std::string> stepChanges(const std::vector<HotkeyStep>& from,
                                     const std::vector<HotkeyStep>& to,
                                     const std::vector<ShowInput>& inputs) {
  std::vector<std::string> items;
  if (from.size() != to.size())
    items.push_back("steps " + std::to_string(from.size()) + " \u2192 " +
                    std::to_string(to.size()));
  const bool single = from.size() == 1 && to.size() == 1;
  for (std::size_t i = 0; i < std::min(from.size(), to.size()); ++i) {
    const std::string prefix = single ? std::string() : "step " + std::to_string(i + 1) + ": ";
    if (!sameAction(from[i].action, to[i].action)) {
      const std::string before = actionDescription(from[i], inputs);
      const std::string after = actionDescription(to[i], inputs);
      items.push_back(before == after ? prefix + after + " settings changed"
                                      : prefix + "action " + before + " \u2192 " + after);
    }
    if (from[i].delayMilliseconds != to[i].delayMilliseconds)
      items.push_back(prefix + "wait " + secondsText(from[i].delayMilliseconds) + " \u2192 " +
                      secondsText(to[i].delayMilliseconds));
  }
  return items;
}

std::vector<ShowControlMapping> movedMappings(const std::vector<ShowControlMapping>& from,
                                              const std::vector<ShowControlMapping>& to) {
  bool sameOrder = from.size() == to.size();
  for (std::size_t i = 0; sameOrder && i < to.size(); ++i) sameOrder = from[i].id == to[i].id;
  if (sameOrder) return {};
  std::map<Uuid, std::int64_t> positions;
  for (std::size_t i = 0; i < from.size(); ++i)
    positions.emplace(from[i].id, static_cast<std::int64_t>(i) + 1);
  std::vector<std::int64_t> position(to.size());
  for (std::size_t i = 0; i < to.size(); ++i) {
    const auto found = positions.find(to[i].id);
    position[i] = found == positions.end() ? 0 : found->second;
  }
  // Patience sorting: the top of each pile, and each element's predecessor on the run.
  std::vector<std::size_t> piles;
  std::vector<std::optional<std::size_t>> predecessor(to.size());
  for (std::size_t i = 0; i < to.size(); ++i) {
    const auto pile = std::lower_bound(
        piles.begin(), piles.end(), position[i],
        [&](std::size_t top, std::int64_t value) { return position[top] < value; });
    if (pile != piles.begin()) predecessor[i] = *(pile - 1);
    if (pile == piles.end()) {
      piles.push_back(i);
    } else {
      *pile = i;
    }
  }
  std::vector<bool> onRun(to.size(), false);
  if (!piles.empty())
    for (std::optional<std::size_t> at = piles.back(); at; at = predecessor[*at]) onRun[*at] = true;
  std::vector<ShowControlMapping> moved;
  for (std::size_t i = 0; i < to.size(); ++i)
    if (!onRun[i]) moved.push_back(to[i]);
  return moved;
}

std::vector<JournalEntry> changes(const std::vector<ShowControlMapping>& from,
                                  const std::vector<ShowControlMapping>& to,
                                  const std::vector<ShowInput>& inputs) {
  std::vector<JournalEntry> lines;
  if (from == to) return lines;
  std::map<Uuid, const ShowControlMapping*> old;
  for (const ShowControlMapping& mapping : from) old.emplace(mapping.id, &mapping);
  std::set<Uuid> newIDs;
  for (const ShowControlMapping& mapping : to) newIDs.insert(mapping.id);
  auto line = [&](std::string text) { lines.push_back({JournalLevel::info, std::move(text)}); };

  for (const ShowControlMapping& mapping : from)
    if (!newIDs.contains(mapping.id)) line("Hotkey removed: " + mapping.spokenName(inputs));
  for (const ShowControlMapping& mapping : to) {
    const auto found = old.find(mapping.id);
    if (found == old.end()) {
      ShowControlMapping unnamed = mapping;
      unnamed.name.clear();
      line("Hotkey added: " + mapping.spokenName(inputs) + " \u2014 " + keyText(mapping) +
           " \u2192 " + unnamed.spokenName(inputs));
      continue;
    }
    const ShowControlMapping& before = *found->second;
    std::vector<std::string> items;
    if (before.name != mapping.name)
      items.push_back(before.name.empty() ? std::string("named") : "renamed from " + before.name);
    if (!sameTrigger(before.trigger, mapping.trigger))
      items.push_back("key " + keyText(before) + " \u2192 " + keyText(mapping));
    if (before.steps != mapping.steps)
      for (std::string& item : stepChanges(before.steps, mapping.steps, inputs))
        items.push_back(std::move(item));
    if (before.isEnabled != mapping.isEnabled)
      items.emplace_back(mapping.isEnabled ? "switched on" : "switched off");
    if (before.color != mapping.color) items.push_back("colour " + colourName(mapping.color));
    if (!items.empty())
      line("Hotkey " + mapping.spokenName(inputs) + ": " + journal_text::joined(items, ", "));
  }

  std::set<Uuid> oldIDs;
  for (const ShowControlMapping& mapping : from) oldIDs.insert(mapping.id);
  std::vector<ShowControlMapping> before;
  for (const ShowControlMapping& mapping : from)
    if (newIDs.contains(mapping.id)) before.push_back(mapping);
  std::vector<ShowControlMapping> after;
  for (const ShowControlMapping& mapping : to)
    if (oldIDs.contains(mapping.id)) after.push_back(mapping);
  for (const ShowControlMapping& mapping : movedMappings(before, after)) {
    std::size_t position = 0;
    while (position < after.size() && after[position].id != mapping.id) ++position;
    line("Hotkey " + mapping.spokenName(inputs) + ": moved to " + std::to_string(position + 1) +
         " of " + std::to_string(after.size()));
  }
  return lines;
}

}  // namespace vorlantic::ControlMappingJournalEntries
