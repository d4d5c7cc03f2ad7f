#include "video/overlay/overlay_render_state_store.h"

#include "platform/media_host_clock.h"

#include <algorithm>
#include <cmath>

namespace vorlantic {

namespace overlay_render_state_detail {
namespace {

using Transition = LocalHTMLOverlayTransition;

InputTransform slid(InputTransform framing, Transition::Direction direction) {
  switch (direction) {
    case Transition::Direction::top:
      framing.centerY -= framing.height;
      break;
    case Transition::Direction::right:
      framing.centerX += framing.width;
      break;
    case Transition::Direction::bottom:
      framing.centerY += framing.height;
      break;
    case Transition::Direction::left:
      framing.centerX -= framing.width;
      break;
  }
  return framing;
}

double eased(Transition::Easing easing, double t) {
  const double u = 2 - 2 * t;
  switch (easing) {
    case Transition::Easing::linear:
      return t;
    case Transition::Easing::easeIn:
      return t * t;
    case Transition::Easing::easeOut:
      return 1 - (1 - t) * (1 - t);
    case Transition::Easing::easeInOut:
      return t < 0.5 ? 2 * t * t : 1 - u * u / 2;
    case Transition::Easing::easeInCubic:
      return t * t * t;
    case Transition::Easing::easeOutCubic:
      return 1 - (1 - t) * (1 - t) * (1 - t);
    case Transition::Easing::easeInOutCubic:
      return t < 0.5 ? 4 * t * t * t : 1 - u * u * u / 2;
  }
  return t;
}

// Milliseconds to nanoseconds, held at the ends of the range instead of wrapping.
std::int64_t nanosecondsOf(std::int64_t milliseconds) {
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1'000'000;
  return std::clamp(milliseconds, -limit, limit) * 1'000'000;
}

// now − startedAt − delay, without overflowing.
long double elapsedAfterDelay(const OverlayVisibilityTransition& t, MediaTimestamp at) {
  return static_cast<long double>(at.nanoseconds()) -
         static_cast<long double>(t.startedAt.nanoseconds()) -
         static_cast<long double>(t.delayNanoseconds);
}

}  // namespace
}  // namespace overlay_render_state_detail

using namespace overlay_render_state_detail;

OverlayPresentation OverlayPresentation::starting(bool isOnAir, const Transition& transition,
                                                  const InputTransform& framing) {
  const bool slides = transition.kind == Transition::Kind::slide && transition.direction;
  if (slides) return {1, isOnAir ? slid(framing, *transition.direction) : framing, std::nullopt};
  return {isOnAir ? 0.0 : 1.0, framing, std::nullopt};
}

OverlayPresentation OverlayPresentation::target(bool isOnAir, const Transition& transition,
                                                const InputTransform& framing) {
  const bool slides = transition.kind == Transition::Kind::slide && transition.direction;
  if (slides) return {1, isOnAir ? framing : slid(framing, *transition.direction), std::nullopt};
  if (transition.kind == Transition::Kind::page) return {1, framing, std::nullopt};
  return {isOnAir ? 1.0 : 0.0, framing, std::nullopt};
}

OverlayPresentation OverlayPresentation::interpolated(const OverlayPresentation& from,
                                                      const OverlayPresentation& to, double p) {
  const auto mix = [p](double a, double b) { return a + p * (b - a); };
  OverlayPresentation result{mix(from.opacity, to.opacity), to.transform, std::nullopt};
  result.transform.centerX = mix(from.transform.centerX, to.transform.centerX);
  result.transform.centerY = mix(from.transform.centerY, to.transform.centerY);
  result.transform.width = mix(from.transform.width, to.transform.width);
  result.transform.height = mix(from.transform.height, to.transform.height);
  return result;
}

double OverlayVisibilityTransition::easedProgress(MediaTimestamp at) const {
  const long double e = elapsedAfterDelay(*this, at);
  if (e <= 0) return 0;
  if (durationNanoseconds <= 0) return 1;
  const double t = std::min(static_cast<double>(e / durationNanoseconds), 1.0);
  return eased(easing, t);
}

bool OverlayVisibilityTransition::isRunning(MediaTimestamp at) const {
  const long double elapsed = static_cast<long double>(at.nanoseconds()) -
                              static_cast<long double>(startedAt.nanoseconds());
  return elapsed <
         static_cast<long double>(delayNanoseconds) + static_cast<long double>(durationNanoseconds);
}

void OverlayRenderStateStore::transition(const Uuid& inputID, bool to, const Transition& transition,
                                         const InputTransform& framing, MediaTimestamp at) {
  std::lock_guard guard(lock_);
  std::optional<OverlayPresentation> start;
  if (const auto found = transitions_.find(inputID); found != transitions_.end()) {
    const OverlayVisibilityTransition& running = found->second;
    if (running.isRunning(at)) {
      start = OverlayPresentation::interpolated(
          running.startingPresentation, running.targetPresentation, running.easedProgress(at));
    } else {
      transitions_.erase(found);
      start = OverlayPresentation{to ? 0.0 : 1.0, framing, std::nullopt};
    }
  } else {
    start = OverlayPresentation::starting(to, transition, framing);
  }
  const OverlayPresentation target = OverlayPresentation::target(to, transition, framing);
  if (transition.kind != Transition::Kind::page && *start == target &&
      transition.delayMilliseconds <= 0) {
    transitions_.erase(inputID);
    return;
  }
  transitions_[inputID] = {at,
                           nanosecondsOf(transition.delayMilliseconds),
                           nanosecondsOf(transition.durationMilliseconds),
                           *start,
                           target,
                           transition.easing};
}

void OverlayRenderStateStore::presentation(
    const std::vector<ShowInput>& inputs, MediaTimestamp at, const Framing& framing,
    std::vector<std::pair<Uuid, OverlayPresentation>>& into) {
  into.clear();
  for (const ShowInput& input : inputs) {
    if (!input.overlayPlacement) continue;
    const auto found = transitions_.find(input.id);
    if (found != transitions_.end()) {
      const OverlayVisibilityTransition& running = found->second;
      if (running.isRunning(at)) {
        OverlayPresentation shown = OverlayPresentation::interpolated(
            running.startingPresentation, running.targetPresentation, running.easedProgress(at));
        if (shown.opacity > 0) into.emplace_back(input.id, std::move(shown));
        continue;
      }
      transitions_.erase(found);
    }
    if (input.overlayPlacement->isOnAir)
      into.emplace_back(input.id, OverlayPresentation{1, framing(input), std::nullopt});
  }
}

std::map<Uuid, OverlayPresentation> OverlayRenderStateStore::presentation(
    const std::vector<ShowInput>& inputs, MediaTimestamp at, const Framing& framing) {
  std::vector<std::pair<Uuid, OverlayPresentation>> list;
  presentation(inputs, at, framing, list);
  return {list.begin(), list.end()};
}

std::optional<OverlayVisibilityTransition> OverlayRenderStateStore::runningTransition(
    const Uuid& inputID) {
  std::lock_guard guard(lock_);
  const auto found = transitions_.find(inputID);
  if (found == transitions_.end()) return std::nullopt;
  return found->second;
}

std::optional<LocalHTMLOverlayTransitionDefinition> OverlayTransitionStore::definition(
    const Uuid& inputID) const {
  const auto found = definitions_.find(inputID);
  if (found == definitions_.end()) return std::nullopt;
  return found->second;
}

void OverlayTransitionStore::setDefinition(
    const Uuid& inputID, std::optional<LocalHTMLOverlayTransitionDefinition> definition) {
  if (definition)
    definitions_[inputID] = *definition;
  else
    definitions_.erase(inputID);
}

void OverlayTransitionStore::removeDefinition(const Uuid& inputID) { definitions_.erase(inputID); }

std::optional<ImagePoint> OverlayRenderStateStore::scrollTranslation(const Uuid&, MediaTimestamp) {
  std::lock_guard guard(lock_);
  return std::nullopt;  // no scroll plans are kept yet
}

std::function<std::optional<MonitorInputFraming>(const Uuid&)>
OverlayRenderStateStore::scrollFraming(const VideoSettings& video) {
  return [this, video](const Uuid& inputID) -> std::optional<MonitorInputFraming> {
    std::optional<MediaTimestamp> now;
    try {
      now = MediaHostClock::currentTimestamp();
    } catch (const std::exception&) {
      return std::nullopt;
    }
    const std::optional<ImagePoint> translation = scrollTranslation(inputID, *now);
    if (!translation) return std::nullopt;
    return MonitorInputFraming{InputTransform::default_(), static_cast<double>(video.width),
                               static_cast<double>(video.height),
                               video.inputConversion.presentationMode, translation};
  };
}

}  // namespace vorlantic
