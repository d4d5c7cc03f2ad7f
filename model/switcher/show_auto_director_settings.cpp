#include "model/switcher/show_auto_director_settings.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "model/input/show_input.h"

namespace vorlantic {

namespace {

std::optional<SwitcherFadeDuration> duration(const std::optional<std::int64_t>& milliseconds) {
  if (!milliseconds) return std::nullopt;
  return SwitcherFadeDuration{*milliseconds};
}

}  // namespace

SwitcherCommand ShowAutoDirectorTransition::command() const {
  if (const auto* fade = as<Fade>())
    return SwitcherCommand::Fade{duration(fade->milliseconds), SwitcherTransitionButton::fade};
  if (const auto* dip = as<Dip>()) return SwitcherCommand::Dip{duration(dip->milliseconds)};
  return SwitcherCommand::Cut{};
}

const ShowAutoDirectorSettings& ShowAutoDirectorSettings::default_() {
  static const ShowAutoDirectorSettings settings;
  return settings;
}

ShowAutoDirectorSettings ShowAutoDirectorSettings::resolving(
    const std::vector<ShowInput>& against) const {
  std::unordered_set<Uuid> eligible;
  for (const ShowInput& input : against)
    if (!input.overlayPlacement && input.expectsPicture()) eligible.insert(input.id);
  ShowAutoDirectorSettings resolved;
  std::copy_if(
      steps.begin(), steps.end(), std::back_inserter(resolved.steps),
      [&eligible](const ShowAutoDirectorStep& step) { return eligible.contains(step.inputID); });
  return resolved;
}

ShowAutoDirectorTransition Coding<ShowAutoDirectorTransition>::decode(const Decoder& d) {
  const auto [index, values] = d.oneOf({"cut", "fade", "dip"});
  switch (index) {
    case 1:
      return ShowAutoDirectorTransition::Fade{values.optional<std::int64_t>("milliseconds")};
    case 2:
      return ShowAutoDirectorTransition::Dip{values.optional<std::int64_t>("milliseconds")};
    default:
      return ShowAutoDirectorTransition::Cut{};
  }
}

void Coding<ShowAutoDirectorTransition>::encode(Encoder& e,
                                                const ShowAutoDirectorTransition& transition) {
  if (const auto* fade = transition.as<ShowAutoDirectorTransition::Fade>())
    e.oneOf("fade").put("milliseconds", fade->milliseconds);
  else if (const auto* dip = transition.as<ShowAutoDirectorTransition::Dip>())
    e.oneOf("dip").put("milliseconds", dip->milliseconds);
  else
    e.oneOf("cut");
}

ShowAutoDirectorStep Coding<ShowAutoDirectorStep>::decode(const Decoder& d) {
  const auto c = d.keyed();
  ShowAutoDirectorStep step;
  step.id = c.require<Uuid>("id");
  step.inputID = c.require<Uuid>("inputID");
  step.dwellMilliseconds = c.require<std::int64_t>("dwellMilliseconds");
  step.transition = c.require<ShowAutoDirectorTransition>("transition");
  return step;
}

void Coding<ShowAutoDirectorStep>::encode(Encoder& e, const ShowAutoDirectorStep& step) {
  auto c = e.keyed();
  c.put("id", step.id);
  c.put("inputID", step.inputID);
  c.put("dwellMilliseconds", step.dwellMilliseconds);
  c.put("transition", step.transition);
}

ShowAutoDirectorSettings Coding<ShowAutoDirectorSettings>::decode(const Decoder& d) {
  return ShowAutoDirectorSettings{d.keyed().require<std::vector<ShowAutoDirectorStep>>("steps")};
}

void Coding<ShowAutoDirectorSettings>::encode(Encoder& e,
                                              const ShowAutoDirectorSettings& settings) {
  e.keyed().put("steps", settings.steps);
}

}  // namespace vorlantic
