#include "model/journal/multiview_journal_entries.h"

#include <map>

#include "model/input/show_input.h"
#include "model/journal/journal_text.h"
#include "model/multiview/show_multiview.h"

namespace vorlantic::MultiviewJournalEntries {

namespace {

std::string_view clickText(MultiviewClickAction action) {
  switch (action) {
    case MultiviewClickAction::none:
      return "Do nothing";
    case MultiviewClickAction::preview:
      return "Put in Preview";
    case MultiviewClickAction::cut:
      return "Cut to Program";
    case MultiviewClickAction::fade:
      return "Fade 1 to Program";
    case MultiviewClickAction::fade2:
      return "Fade 2 to Program";
    case MultiviewClickAction::dip:
      return "Dip to Program";
  }
  return {};
}

std::string windowCount(std::size_t count) { return std::to_string(count) + " window(s)"; }

// With equal click actions.
void windowLines(std::vector<std::string>& lines, const ShowMultiview& from,
                 const ShowMultiview& to, const std::vector<ShowInput>& inputs) {
  if (from.windows == to.windows) return;
  bool sameFrames = from.windows.size() == to.windows.size();
  for (std::size_t i = 0; sameFrames && i < to.windows.size(); ++i)
    sameFrames = from.windows[i].frame == to.windows[i].frame;
  if (!sameFrames) {
    lines.push_back("Multiview layout: " + windowCount(to.windows.size()));
    return;
  }
  std::map<Uuid, const std::optional<MultiviewSource>*> sources;
  for (const MultiviewWindow& window : from.windows) sources.emplace(window.id, &window.source);
  for (std::size_t k = 0; k < to.windows.size(); ++k) {
    const MultiviewWindow& window = to.windows[k];
    const auto found = sources.find(window.id);
    if (found == sources.end() || *found->second == window.source) continue;
    lines.push_back("Multiview window " + std::to_string(k + 1) + ": " +
                    name(*found->second, inputs) + " \u2192 " + name(window.source, inputs));
  }
}

}  // namespace

std::string name(const std::optional<MultiviewSource>& of, const std::vector<ShowInput>& inputs) {
  if (!of) return "nothing";
  if (std::holds_alternative<MultiviewSource::Program>(of->value)) return "Program";
  if (std::holds_alternative<MultiviewSource::Preview>(of->value)) return "Preview";
  const Uuid& id = std::get<MultiviewSource::Input>(of->value).id;
  for (const ShowInput& input : inputs)
    if (input.id == id) return "\"" + input.name + "\"";
  return "a removed input";
}

std::optional<std::string> snapshotLine(const ShowMultiview& multiview) {
  const std::string click =
      multiview.clickAction == MultiviewClickAction::none
          ? std::string()
          : "; clicking a source: " + std::string(clickText(multiview.clickAction));
  if (!multiview.windows.empty())
    return "Multiview: " + windowCount(multiview.windows.size()) + click;
  if (click.empty()) return std::nullopt;
  return "Multiview: the standard layout" + click;
}

std::vector<std::string> changes(const ShowMultiview& from, const ShowMultiview& to,
                                 const std::vector<ShowInput>& inputs) {
  std::vector<std::string> lines;
  if (from == to) return lines;
  if (from.clickAction != to.clickAction)
    lines.push_back("Multiview, clicking a source: " + std::string(clickText(to.clickAction)));
  windowLines(lines, from, to, inputs);
  return lines;
}

}  // namespace vorlantic::MultiviewJournalEntries
