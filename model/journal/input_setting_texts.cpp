// The phrases of single input settings.

#include <algorithm>
#include <string_view>
#include <variant>

#include "model/automation/automation_action_verb.h"
#include "model/automation/source_automation.h"
#include "model/input/input_kind_change.h"
#include "model/input/input_transform.h"
#include "model/input/show_input.h"
#include "model/journal/input_list_journal_entries.h"
#include "model/overlay/overlay_colour.h"
#include "model/picture/input_color_adjustment.h"
#include "model/sources/overlay_text_font.h"
#include "model/sources/relay_settings.h"
#include "model/sources/statistics_input_settings.h"
#include "model/sources/window_capture_settings.h"
#include "model/text/text_trimming.h"

namespace vorlantic::InputListJournalEntries {

namespace {

using journal_text::joined;
using journal_text::percent;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string droppedText(const ShowInputTypeChange::Dropped& dropped) {
  using D = ShowInputTypeChange::Dropped;
  return std::visit(
      Overloaded{
          [](const D::PairedSound& sound) { return "its sound from " + sound.from; },
          [](const D::Framing&) { return std::string("its size and position"); },
          [](const D::Animation&) { return std::string("its zoom and position animation"); },
          [](const D::Colour&) { return std::string("its colour correction"); },
          [](const D::ChromaKey&) { return std::string("its chroma key"); },
          [](const D::VideoEffects&) { return std::string("its Video FX"); },
          [](const D::OverlayPlacement&) { return std::string("placing it over Program"); },
          [](const D::InputRecording&) { return std::string("arming it for input recording"); },
          [](const D::LeavesPreview&) { return std::string("it leaves Preview"); },
          [](const D::LeavesProgram&) { return std::string("it leaves Program"); },
      },
      dropped.value);
}

std::string_view triggerSentence(AutomationTrigger trigger) {
  switch (trigger) {
    case AutomationTrigger::reachedProgram:
      return "This source reaches Program";
    case AutomationTrigger::leftProgram:
      return "This source leaves Program";
    case AutomationTrigger::overlayIn:
      return "This source's overlay goes on air";
    case AutomationTrigger::overlayOut:
      return "This source's overlay goes off air";
    case AutomationTrigger::mediaPlaybackFinished:
      return "An item finishes playing";
    case AutomationTrigger::playlistFinished:
      return "The playlist finishes";
    case AutomationTrigger::carouselFinished:
      return "The carousel finishes";
    case AutomationTrigger::replayPlayoutFinished:
      return "A replay finishes playing";
  }
  return {};
}

std::string_view sectionLabel(StatisticsSection section) {
  switch (section) {
    case StatisticsSection::streams:
      return "stream destinations";
    case StatisticsSection::system:
      return "system";
    case StatisticsSection::recording:
      return "recording";
    case StatisticsSection::disk:
      return "disk space";
    case StatisticsSection::meters:
      return "bus meters";
  }
  return {};
}

// The file's name with its extension; a folder path's last folder.
std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::string typeChangeText(const ShowInput& of, const ShowInput& from, const NameLookup& name) {
  std::string text = "Input type changed: " + of.name + " [" +
                     std::string(from.source.operatorTypeLabel()) + "] \u2192 [" +
                     std::string(of.source.operatorTypeLabel()) + "]";
  const auto dropped = ShowInputTypeChange::droppedSettings(from, of, name);
  if (!dropped.empty()) {
    std::vector<std::string> parts;
    for (const auto& item : dropped) parts.push_back(droppedText(item));
    text += "; dropped " + joined(parts, ", ");
  }
  return text;
}

std::string ruleText(const SourceAutomation& rule) {
  std::vector<std::string> actions;
  for (const AutomationAction& action : rule.actions)
    actions.emplace_back(action.awaitsVerb ? std::string_view("no action chosen")
                                           : operatorLabel(action.kind.verb()));
  const std::string actionsPart = actions.empty() ? "nothing" : joined(actions, ", ");
  std::string sentence(triggerSentence(rule.trigger));
  if (!sentence.empty() && sentence[0] >= 'A' && sentence[0] <= 'Z')
    sentence[0] = static_cast<char>(sentence[0] - 'A' + 'a');
  std::string text = "when " + sentence + ": " + actionsPart;
  const std::string_view name = trimmingSpacesAndTabs(rule.name);
  if (!name.empty()) text = "\"" + std::string(name) + "\", " + text;
  return text;
}

std::string lookText(const InputColorLook& look) {
  return "LUT \u201C" + lastPathComponent(look.filePath) + "\u201D at " + percent(look.strength) +
         "%";
}

bool isVisible(const InputFrameShape& shape) {
  InputTransform transform;
  transform.shape = shape;
  return transform.visibleShape().has_value();
}

std::string shapeText(const InputFrameShape& shape) {
  std::vector<std::string> parts;
  if (shape.cornerRadius > 0)
    parts.push_back(shape.cornerRadius >= 1 ? "fully round"
                                            : "corners " + percent(shape.cornerRadius) + "%");
  if (shape.borderWidth > 0) {
    const double width =
        static_cast<double>(journal_text::rounded(shape.borderWidth * 10000)) / 100;
    const OverlayColour colour =
        OverlayColour::fromHex(shape.borderColor).value_or(OverlayColour{255, 255, 255, 255});
    parts.push_back("border " + journal_text::shortestWithFraction(width) + "% of the height " +
                    colour.hex());
  }
  return joined(parts, ", ");
}

std::string statisticsText(const StatisticsInputSettings& settings) {
  if (settings.sections.empty()) return "showing nothing";
  std::vector<std::string> labels;
  for (StatisticsSection section : settings.sections) labels.emplace_back(sectionLabel(section));
  return "showing " + joined(labels, ", ");
}

std::string windowText(const WindowCaptureSettings& settings) {
  const std::string& application =
      settings.applicationName.empty() ? settings.applicationBundleID : settings.applicationName;
  return "a window of " + application + ", sound " + (settings.capturesAudio ? "on" : "off") +
         ", pointer " + (settings.showsCursor ? "shown" : "hidden");
}

std::string relayText(const NetworkRelaySettings& relay) {
  std::string text = "over the internet, " + std::string(displayName(relay.region)) + ", ";
  if (relay.address) {
    // Only the start of the public id: the rest of the address carries its secrets.
    text += "address " +
            relay.address->id.substr(0, std::min<std::size_t>(8, relay.address->id.size()));
  } else {
    text += "no address yet";
  }
  return text;
}

std::string overlayFontText(const std::map<std::string, OverlayTextFont>& fonts) {
  std::vector<std::string> items;
  for (const auto& [key, font] : fonts) {
    std::string item = key + " " + font.family;
    if (font.face) item += " (" + *font.face + ")";
    items.push_back(std::move(item));
  }
  return "text fonts: " + joined(items, ", ");
}

}  // namespace vorlantic::InputListJournalEntries
