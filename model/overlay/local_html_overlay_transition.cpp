#include "model/overlay/local_html_overlay_transition.h"

namespace vorlantic {

LocalHTMLOverlayTransition Coding<LocalHTMLOverlayTransition>::decode(const Decoder& d) {
  using T = LocalHTMLOverlayTransition;
  const auto c = d.keyed();
  T transition;
  transition.kind = c.require<T::Kind>("type");
  transition.direction = c.optional<T::Direction>("direction");
  transition.durationMilliseconds = transition.kind == T::Kind::page
                                        ? c.read<std::int64_t>("durationMs", 0)
                                        : c.require<std::int64_t>("durationMs");
  transition.delayMilliseconds = c.read<std::int64_t>("delayMs", 0);
  transition.easing = c.read<T::Easing>("easing", T::Easing::easeInOut);
  return transition;
}

void Coding<LocalHTMLOverlayTransition>::encode(Encoder& e,
                                                const LocalHTMLOverlayTransition& transition) {
  auto c = e.keyed();
  c.put("type", transition.kind);
  c.put("direction", transition.direction);
  c.put("durationMs", transition.durationMilliseconds);
  c.put("delayMs", transition.delayMilliseconds);
  c.put("easing", transition.easing);
}

LocalHTMLOverlayTransitionDefinition Coding<LocalHTMLOverlayTransitionDefinition>::decode(
    const Decoder& d) {
  using T = LocalHTMLOverlayTransition;
  const auto c = d.keyed();
  // "exit" is only looked at when "enter" is there; a malformed one of either fails the
  // read rather than falling back to the short form.
  std::optional<T> enter = c.optional<T>("enter");
  std::optional<T> exit;
  if (enter) exit = c.optional<T>("exit");
  if (enter && exit) return {*enter, *exit};
  const auto fade = [](std::int64_t milliseconds) {
    T transition;
    transition.kind = T::Kind::fade;
    transition.durationMilliseconds = milliseconds;
    return transition;
  };
  const std::int64_t show = c.require<std::int64_t>("showDurationMs");
  const std::int64_t hide = c.require<std::int64_t>("hideDurationMs");
  return {fade(show), fade(hide)};
}

void Coding<LocalHTMLOverlayTransitionDefinition>::encode(
    Encoder& e, const LocalHTMLOverlayTransitionDefinition& definition) {
  auto c = e.keyed();
  c.put("enter", definition.enter);
  c.put("exit", definition.exit);
}

}  // namespace vorlantic
