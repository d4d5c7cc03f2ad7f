#include "model/switcher/switcher_runtime_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace vorlantic {

namespace {

// Elapsed share of a span that starts at `start`: the two 64-bit counts divided in
// double, as the renderer and the audio engine both compute it.
double elapsedFraction(MediaTimestamp start, MediaDuration duration, MediaTimestamp at) noexcept {
  const std::int64_t elapsed = at.nanoseconds() - start.nanoseconds();  // both >= 0
  return static_cast<double>(elapsed) / static_cast<double>(duration.nanoseconds());
}

bool hasRun(MediaTimestamp start, MediaDuration duration, MediaTimestamp at) noexcept {
  return at > start && elapsedFraction(start, duration, at) >= 1;
}

// The nanoseconds of a command's duration, or the refusal.
MediaDuration checkedDuration(const std::optional<SwitcherFadeDuration>& own,
                              SwitcherFadeDuration fallback) {
  const std::int64_t milliseconds = own ? own->milliseconds : fallback.milliseconds;
  std::int64_t nanoseconds = 0;
  if (milliseconds < 1 ||
      __builtin_mul_overflow(milliseconds, std::int64_t{1'000'000}, &nanoseconds))
    throw SwitcherCommandError(SwitcherCommandError::InvalidFadeDuration{milliseconds});
  return MediaDuration(nanoseconds);
}

}  // namespace

SwitcherCommandError::SwitcherCommandError(Case value)
    : Error(fmt::format("Fade duration must be positive; received {} ms.",
                        std::get<InvalidFadeDuration>(value).milliseconds)),
      value_(value) {}

double SwitcherTransition::progress(MediaTimestamp at) const noexcept {
  if (const auto* manual = std::get_if<Manual>(&pacing)) return manual->progress;
  const auto& automatic = std::get<Automatic>(pacing);
  if (at <= automatic.startedAt) return 0;
  return std::min(elapsedFraction(automatic.startedAt, automatic.duration, at), 1.0);
}

double SwitcherBlackout::level(MediaTimestamp at) const noexcept {
  const double f = at > startedAt ? std::min(elapsedFraction(startedAt, duration, at), 1.0) : 0.0;
  return startLevel + (targetLevel - startLevel) * f;
}

void SwitcherRuntimeState::advance(MediaTimestamp to) noexcept {
  // A fade to black is never removed by time: once its ramp has run, Program stays black.
  if (blackout && blackout->targetLevel > 0 && hasRun(blackout->startedAt, blackout->duration, to))
    blackout.reset();
  if (transition) {
    const auto* automatic = std::get_if<SwitcherTransition::Automatic>(&transition->pacing);
    if (automatic && hasRun(automatic->startedAt, automatic->duration, to)) {
      programInputID = transition->targetInputID;
      previewInputID = transition->returnPreviewInputID;
      transition.reset();
    }
  }
}

void SwitcherRuntimeState::send(const SwitcherCommand& command,
                                SwitcherFadeDuration defaultFadeDuration,
                                SwitcherFadeDuration defaultDipDuration, MediaTimestamp at,
                                Uuid transitionID) {
  const bool hadTransition = transition.has_value();
  advance(at);
  const bool justCompleted = hadTransition && !transition;

  using Command = SwitcherCommand;
  const auto startAutomatic = [&](MediaDuration duration, SwitcherTransition::Style style,
                                  SwitcherTransition::Button button) {
    SwitcherTransition next;
    next.id = transitionID;
    next.targetInputID = previewInputID;
    next.returnPreviewInputID = transition && transition->returnPreviewInputID
                                    ? transition->returnPreviewInputID
                                    : programInputID;
    next.usesOutgoingSnapshot = transition.has_value();
    next.outgoingAudioWeights = audioFollowWeights(at);
    next.pacing = SwitcherTransition::Automatic{at, duration};
    next.style = style;
    next.button = button;
    transition = std::move(next);
  };
  const auto take = [&] {
    programInputID = transition->targetInputID;
    previewInputID = transition->returnPreviewInputID;
    transition.reset();
  };

  if (const auto* select = command.as<Command::SelectPreview>()) {
    previewInputID = select->inputID;
  } else if (const auto* fade = command.as<Command::Fade>()) {
    startAutomatic(checkedDuration(fade->duration, defaultFadeDuration),
                   SwitcherTransition::Style::crossfade, fade->button);
  } else if (const auto* dip = command.as<Command::Dip>()) {
    startAutomatic(checkedDuration(dip->duration, defaultDipDuration),
                   SwitcherTransition::Style::dipToBlack, SwitcherTransition::Button::dip);
  } else if (const auto* move = command.as<Command::MoveTBar>()) {
    if (justCompleted) return;
    // Negative and not-a-number positions both give 0.
    const double p = std::min(move->position >= 0 ? move->position : 0.0, 1.0);
    if (!transition) {
      if (!(p > 0)) return;
      SwitcherTransition next;
      next.id = transitionID;
      next.targetInputID = previewInputID;
      next.returnPreviewInputID = programInputID;
      next.usesOutgoingSnapshot = false;
      next.outgoingAudioWeights = audioFollowWeights(at);
      next.pacing = SwitcherTransition::Manual{p};
      next.style = SwitcherTransition::Style::crossfade;
      next.button = SwitcherTransition::Button::manual;
      transition = std::move(next);
    } else if (std::holds_alternative<SwitcherTransition::Manual>(transition->pacing)) {
      transition->pacing = SwitcherTransition::Manual{p};
    }
  } else if (command.as<Command::ReleaseTBar>()) {
    if (!transition) return;
    const auto* manual = std::get_if<SwitcherTransition::Manual>(&transition->pacing);
    if (!manual) return;
    if (manual->progress >= 1)
      take();
    else if (manual->progress <= 0)
      transition.reset();
  } else if (const auto* toggle = command.as<Command::ToggleFadeToBlack>()) {
    const MediaDuration duration = checkedDuration(toggle->duration, defaultFadeDuration);
    double startLevel = 1;
    double targetLevel = 0;
    if (blackout) {
      startLevel = blackout->level(at);
      targetLevel = blackout->targetLevel <= 0 ? 1 : 0;
    }
    blackout = SwitcherBlackout{at, duration, startLevel, targetLevel};
  } else if (command.as<Command::Cut>()) {
    const std::optional<Uuid> formerProgram = programInputID;
    programInputID = previewInputID;
    previewInputID = transition && transition->returnPreviewInputID
                         ? transition->returnPreviewInputID
                         : formerProgram;
    transition.reset();
  }
}

void SwitcherRuntimeState::letGo(const Uuid& inputID, bool fromPreview, bool fromProgram) noexcept {
  if (!fromPreview && !fromProgram) return;
  if (fromPreview && previewInputID == inputID) previewInputID.reset();
  if (fromProgram && programInputID == inputID) programInputID.reset();
  if (transition &&
      (transition->targetInputID == inputID || transition->returnPreviewInputID == inputID ||
       transition->outgoingAudioWeights.contains(inputID)))
    transition.reset();
}

double SwitcherRuntimeState::audioFollowWeight(const Uuid& inputID,
                                               MediaTimestamp at) const noexcept {
  if (!transition) return programInputID == inputID ? 1 : 0;
  const double u = transition->progress(at);
  const auto found = transition->outgoingAudioWeights.find(inputID);
  const double w = found == transition->outgoingAudioWeights.end() ? 0 : found->second;
  return w * (1 - u) + (transition->targetInputID == inputID ? u : 0);
}

std::map<Uuid, double> SwitcherRuntimeState::audioFollowWeights(MediaTimestamp at) const {
  std::map<Uuid, double> weights;
  if (!transition) {
    if (programInputID) weights.emplace(*programInputID, 1.0);
    return weights;
  }
  const double u = transition->progress(at);
  for (const auto& [id, w] : transition->outgoingAudioWeights) weights.emplace(id, w * (1 - u));
  if (transition->targetInputID) weights[*transition->targetInputID] += u;
  std::erase_if(weights, [](const auto& entry) { return !(entry.second > 0); });
  return weights;
}

SwitcherTally SwitcherRuntimeState::tally(const Uuid& inputID) const noexcept {
  return {previewInputID == inputID,
          programInputID == inputID || (transition && transition->targetInputID == inputID)};
}

bool SwitcherRuntimeState::isFadedToBlack() const noexcept {
  return blackout && blackout->targetLevel <= 0;
}

double SwitcherRuntimeState::blackoutLevel(MediaTimestamp at) const noexcept {
  return blackout ? blackout->level(at) : 1.0;
}

}  // namespace vorlantic
