#include "video/switcher_controller.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "model/document/show_document.h"
#include "model/input/input_kind_change.h"
#include "model/journal/show_journal.h"
#include "platform/log.h"
#include "platform/media_host_clock.h"
#include "video/overlay/overlay_render_state_store.h"
#include "video/picture/input_picture_join.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic {

namespace switcher_controller_detail {
namespace {

const std::string kStopped = "Program renderer stopped";
const std::string kActive = "Program renderer active";

template <class Case>
bool is(const SwitcherCommand& command) {
  return command.as<Case>() != nullptr;
}

// What the overlay layer provider keeps between frames, so that a frame allocates
// nothing once its lists have grown.
struct OverlayLayerSource {
  std::shared_ptr<CompositeRenderConfigurationStore> configuration;
  std::shared_ptr<OverlayRenderStateStore> renderState;
  std::weak_ptr<LiveVideoFrameStore> hub;
  std::vector<std::pair<Uuid, OverlayPresentation>> presentations;
  const CompositeRenderConfiguration* current = nullptr;
  MediaTimestamp at;
  OverlayRenderStateStore::Framing framing;

  OverlayLayerSource() {
    presentations.reserve(32);
    framing = [this](const ShowInput& input) {
      const auto glide = current->glides.find(FramingGlide::Target{input.id, std::nullopt});
      if (glide != current->glides.end()) return glide->second.framing(at);
      return input.transform.value_or(InputTransform::default_());
    };
  }

  void layers(MediaTimestamp t, std::vector<ProgramOverlayLayer>& into) {
    if (!configuration) return;
    std::lock_guard configurationGuard(configuration->lock());
    const CompositeRenderConfiguration& config = configuration->configurationLocked();
    presentations.clear();
    if (renderState) {
      current = &config;
      at = t;
      std::lock_guard stateGuard(renderState->lock());
      renderState->presentation(config.inputs, t, framing, presentations);
    }
    if (presentations.empty()) return;
    const std::shared_ptr<LiveVideoFrameStore> store = hub.lock();
    if (!store) return;
    for (std::size_t i = 0; i < config.inputs.size(); ++i) {
      const ShowInput& input = config.inputs[i];
      if (!input.overlayPlacement) continue;
      const auto presentation =
          std::find_if(presentations.begin(), presentations.end(),
                       [&](const auto& entry) { return entry.first == input.id; });
      if (presentation == presentations.end()) continue;
      std::optional<LiveVideoRenderSnapshot> snapshot = store->renderSnapshot(input.id, t);
      if (!snapshot) continue;
      ProgramOverlayLayer layer;
      layer.surface = std::move(snapshot->surface);
      layer.priority = input.overlayPlacement->priority;
      layer.inputOrder = static_cast<std::int64_t>(i);
      layer.opacity = presentation->second.opacity;
      layer.transform = presentation->second.transform;
      layer.scrollTranslation = presentation->second.scrollTranslation;
      layer.color =
          InputPictureJoin::join(input.colorAdjustment, input.chromaKey, input.videoEffects);
      layer.presentationMode = input.videoConversionOverride
                                   ? input.videoConversionOverride->presentationMode
                                   : config.video.inputConversion.presentationMode;
      layer.frame = LiveVideoFrameIdentity{input.id, snapshot->revision};
      into.push_back(std::move(layer));
    }
  }
};

}  // namespace
}  // namespace switcher_controller_detail

using namespace switcher_controller_detail;

std::string SwitcherProgramChangeJournalEntry::text(const std::optional<std::string>& previous,
                                                    const std::optional<std::string>& current) {
  return "Program: " + previous.value_or("nothing") + " \u2192 " + current.value_or("nothing");
}

std::shared_ptr<SwitcherController> SwitcherController::make(const SwitcherSettings& settings,
                                                             EngineFactory makeEngine) {
  std::shared_ptr<SwitcherController> controller(new SwitcherController(settings));
  if (!makeEngine)
    makeEngine = [](std::shared_ptr<ProgramOutputTap> tap,
                    std::shared_ptr<ProgramOutputTap> clean) {
      return ProgramCadenceEngine::make(std::move(tap), std::move(clean));
    };
  try {
    controller->engine_ =
        makeEngine(controller->programOutputTap_, controller->cleanProgramOutputTap_);
  } catch (const std::exception& error) {
    controller->engine_.reset();
    controller->setStatus(error.what());
  }
  return controller;
}

SwitcherController::SwitcherController(const SwitcherSettings& settings)
    : statusText_(kStopped),
      programOutputTap_(std::make_shared<ProgramOutputTap>()),
      cleanProgramOutputTap_(std::make_shared<ProgramOutputTap>()),
      generation_(Uuid::random()) {
  SwitcherRuntimeState initial;
  initial.previewInputID = settings.previewInputID;
  initial.programInputID = settings.programInputID;
  state_.set(initial);
}

SwitcherController::~SwitcherController() {
  if (engine_) engine_->stop();
}

std::set<Uuid> SwitcherController::programMemberRoots(const SwitcherRuntimeState& state) {
  std::set<Uuid> roots;
  if (state.programInputID) roots.insert(*state.programInputID);
  if (state.transition && state.transition->targetInputID)
    roots.insert(*state.transition->targetInputID);
  return roots;
}

void SwitcherController::setStatus(const std::string& text) {
  if (statusText_.get() != text) statusText_.set(text);
}

void SwitcherController::setState(const SwitcherRuntimeState& state) { state_.set(state); }

void SwitcherController::pushState() {
  if (engine_) engine_->updateState(state_.get(), generation_);
}

const ShowInput* SwitcherController::showInput(const std::optional<Uuid>& id) const {
  if (!id) return nullptr;
  const std::shared_ptr<ShowDocument> doc = document.lock();
  if (!doc) return nullptr;
  for (const ShowInput& input : doc->show().inputs)
    if (input.id == *id) return &input;
  return nullptr;
}

void SwitcherController::send(const SwitcherCommand& command, SwitcherCommandOrigin origin) {
  if (commandWasSent) commandWasSent(origin);
  const std::shared_ptr<ShowDocument> doc = document.lock();
  if (!doc) {
    setStatus("Program renderer is not attached to a Show");
    return;
  }
  const SwitcherRuntimeState old = state_.get();
  const ShowInput* preview = showInput(old.previewInputID);
  const bool previewIsOverlay = preview && preview->overlayPlacement;
  if (is<SwitcherCommand::Fade>(command) || is<SwitcherCommand::Dip>(command) ||
      is<SwitcherCommand::Cut>(command)) {
    if (previewIsOverlay) {
      sendOverlayTake(preview->id, command);
      return;
    }
  } else if (is<SwitcherCommand::MoveTBar>(command) || is<SwitcherCommand::ReleaseTBar>(command)) {
    if (previewIsOverlay) return;
  }
  MediaTimestamp now;
  try {
    now = MediaHostClock::currentTimestamp();
  } catch (const Error& error) {
    setStatus(error.description());
    return;
  }
  const std::set<Uuid> oldRoots = programMemberRoots(old);
  const SwitcherSettings& settings = doc->show().switcher;
  SwitcherRuntimeState next = old;
  try {
    next.send(command, settings.defaultFadeDuration, settings.dipDuration, now, Uuid::random());
  } catch (const Error& error) {
    setStatus(error.description());
    return;
  }
  setState(next);
  notifyProgramMembershipChange(oldRoots, programMemberRoots(next));
  notifyProgramChange(old.programInputID, next.programInputID);
  notifyTallyChange(old, next);
  pushState();
  persistSelections();
  if (!next.transition)
    setStatus(kActive);
  else if (std::holds_alternative<SwitcherTransition::Manual>(next.transition->pacing))
    setStatus("T-bar active");
  else if (next.transition->style == SwitcherTransition::Style::dipToBlack)
    setStatus("Dip active");
  else
    setStatus("Fade active");
  if (is<SwitcherCommand::ToggleFadeToBlack>(command)) journalFadeToBlack(next.isFadedToBlack());
  if (next.isFadedToBlack()) setStatus("Program faded to black");
}

void SwitcherController::takeOverlay(const Uuid& inputID, const SwitcherCommand& command) {
  const ShowInput* input = showInput(inputID);
  if (input && input->overlayPlacement)
    sendOverlayTake(inputID, command);
  else
    setStatus("The selected input is not set to play as an overlay");
}

void SwitcherController::sendOverlayTake(const Uuid& inputID, const SwitcherCommand& command) {
  const std::shared_ptr<ShowDocument> doc = document.lock();
  const ShowInput* found = showInput(inputID);
  if (!doc || !found || !found->overlayPlacement || !overlayRenderState) {
    setStatus("The selected Overlay is no longer available");
    return;
  }
  const ShowInput input = *found;  // the document changes below
  MediaTimestamp now;
  try {
    now = MediaHostClock::currentTimestamp();
  } catch (const Error& error) {
    setStatus(error.description());
    return;
  }
  const bool onAir = !input.overlayPlacement->isOnAir;
  if (const auto* select = command.as<SwitcherCommand::SelectPreview>()) {
    (void)select;
    const SwitcherRuntimeState old = state_.get();
    SwitcherRuntimeState next = old;
    next.previewInputID = inputID;
    setState(next);
    notifyTallyChange(old, next);
    pushState();
    persistSelections();
    return;
  }
  const bool isCut = is<SwitcherCommand::Cut>(command);
  const auto* fade = command.as<SwitcherCommand::Fade>();
  const auto* dip = command.as<SwitcherCommand::Dip>();
  if (!isCut && !fade && !dip) return;

  LocalHTMLOverlayTransition transition;
  const std::optional<LocalHTMLOverlayTransitionDefinition> definition =
      overlayTransitions ? overlayTransitions->definition(inputID) : std::nullopt;
  if (definition) {
    transition = onAir ? definition->enter : definition->exit;
  } else {
    const SwitcherSettings& settings = doc->show().switcher;
    transition.kind = LocalHTMLOverlayTransition::Kind::fade;
    transition.delayMilliseconds = 0;
    if (isCut) {
      transition.durationMilliseconds = 0;
      transition.easing = LocalHTMLOverlayTransition::Easing::linear;
    } else {
      const std::optional<SwitcherFadeDuration> given = fade ? fade->duration : dip->duration;
      const SwitcherFadeDuration fallback =
          fade ? settings.defaultFadeDuration : settings.dipDuration;
      transition.durationMilliseconds =
          std::max<std::int64_t>(given.value_or(fallback).milliseconds, 0);
      transition.easing = LocalHTMLOverlayTransition::Easing::easeInOut;
    }
  }
  const InputTransform framing = input.transform.value_or(InputTransform::default_());
  overlayRenderState->transition(inputID, onAir, transition, framing, now);
  ShowInput changed = input;
  changed.overlayPlacement->isOnAir = onAir;
  doc->updateInput(changed);
  setStatus(onAir ? "Overlay on air" : "Overlay off air");
  ShowJournal::record(JournalLevel::info,
                      (onAir ? "Overlay on air: " : "Overlay off air: ") + input.name);
  if (onAir && input.source.as<ReplayInputSettings>()) {
    if (replayOverlayDidGoOnAir) replayOverlayDidGoOnAir();
  } else if (!onAir && overlayDidGoOffAir) {
    overlayDidGoOffAir(inputID);
  }
  if (overlayOnAirDidChange) overlayOnAirDidChange(inputID, onAir);
  if (automationEventPublisher)
    automationEventPublisher(onAir ? AutomationTrigger::overlayIn : AutomationTrigger::overlayOut,
                             inputID);
}

bool SwitcherController::removeInput(const Uuid& inputID) {
  SwitcherRuntimeState next = state_.get();
  next.letGo(inputID, true, true);
  if (next != state_.get()) {
    setState(next);
    pushState();
    setStatus(kActive);
  }
  const std::shared_ptr<ShowDocument> doc = document.lock();
  return doc ? doc->removeInput(inputID) : false;
}

void SwitcherController::changeInputType(const ShowInputTypeChange::Plan& plan) {
  const auto drops = [&](auto tag) {
    return std::any_of(plan.dropped.begin(), plan.dropped.end(), [](const auto& dropped) {
      return std::holds_alternative<decltype(tag)>(dropped.value);
    });
  };
  SwitcherRuntimeState next = state_.get();
  next.letGo(plan.input.id, drops(ShowInputTypeChange::Dropped::LeavesPreview{}),
             drops(ShowInputTypeChange::Dropped::LeavesProgram{}));
  if (next != state_.get()) {
    setState(next);
    pushState();
  }
  if (const std::shared_ptr<ShowDocument> doc = document.lock()) doc->changeInputType(plan);
}

void SwitcherController::notifyProgramMembershipChange(const std::set<Uuid>& from,
                                                       const std::set<Uuid>& to) {
  std::set<Uuid> entered, exited;
  std::set_difference(to.begin(), to.end(), from.begin(), from.end(),
                      std::inserter(entered, entered.end()));
  std::set_difference(from.begin(), from.end(), to.begin(), to.end(),
                      std::inserter(exited, exited.end()));
  if ((!entered.empty() || !exited.empty()) && programMembershipHandler)
    programMembershipHandler(entered, exited);
}

void SwitcherController::notifyProgramChange(const std::optional<Uuid>& from,
                                             const std::optional<Uuid>& to) {
  if (from == to) return;
  if (automationEventPublisher) {
    if (from) automationEventPublisher(AutomationTrigger::leftProgram, *from);
    if (to) automationEventPublisher(AutomationTrigger::reachedProgram, *to);
  }
  const auto nameOf = [&](const std::optional<Uuid>& id) -> std::optional<std::string> {
    const ShowInput* input = showInput(id);
    if (!input) return std::nullopt;
    return input->name;
  };
  ShowJournal::record(JournalLevel::info,
                      SwitcherProgramChangeJournalEntry::text(nameOf(from), nameOf(to)));
}

void SwitcherController::notifyTallyChange(const SwitcherRuntimeState& from,
                                           const SwitcherRuntimeState& to) {
  std::set<Uuid> candidates = programMemberRoots(from);
  candidates.merge(programMemberRoots(to));
  if (from.previewInputID) candidates.insert(*from.previewInputID);
  if (to.previewInputID) candidates.insert(*to.previewInputID);
  std::set<Uuid> changed;
  for (const Uuid& id : candidates)
    if (from.tally(id) != to.tally(id)) changed.insert(id);
  if (!changed.empty() && tallyDidChange) tallyDidChange(changed, to);
}

void SwitcherController::announceTally() {
  const SwitcherRuntimeState current = state_.get();
  std::set<Uuid> ids = programMemberRoots(current);
  if (current.previewInputID) ids.insert(*current.previewInputID);
  if (!ids.empty() && tallyDidChange) tallyDidChange(ids, current);
}

void SwitcherController::persistSelections() {
  if (const std::shared_ptr<ShowDocument> doc = document.lock()) {
    const SwitcherRuntimeState current = state_.get();
    doc->updateSwitcherSelections(current.previewInputID, current.programInputID);
  }
}

void SwitcherController::journalFadeToBlack(bool isBlack) {
  ShowJournal::record(JournalLevel::info,
                      isBlack ? "Program: fading to black" : "Program: returning from black");
}

// ---- the program renderer

ProgramCadenceEngine::Providers SwitcherController::providers() {
  ProgramCadenceEngine::Providers providers;
  providers.surfaceProvider = [hub = liveVideoFrames](
                                  const Uuid& id,
                                  MediaTimestamp at) -> std::optional<LiveVideoRenderSnapshot> {
    if (const auto store = hub.lock()) return store->renderSnapshot(id, at);
    return std::nullopt;
  };
  const std::shared_ptr<CompositeRenderConfigurationStore> configuration =
      overlayConfigurationStore;
  auto overlays = std::make_shared<OverlayLayerSource>();
  overlays->configuration = configuration;
  overlays->renderState = overlayRenderState;
  overlays->hub = liveVideoFrames;
  providers.overlayLayerProvider = [overlays](MediaTimestamp at,
                                              std::vector<ProgramOverlayLayer>& into) {
    overlays->layers(at, into);
  };
  if (configuration) {
    // Read under the store's lock in place: a copy per frame would allocate.
    providers.appearanceProvider = [configuration](const Uuid& id, MediaTimestamp at) {
      std::lock_guard guard(configuration->lock());
      return ProgramInputAppearance::make(id, configuration->configurationLocked(), at);
    };
    providers.programPictureProvider = [configuration] {
      std::lock_guard guard(configuration->lock());
      return configuration->configurationLocked().programPicture;
    };
  }
  return providers;
}

void SwitcherController::configure(const VideoSettings& videoSettings) {
  VorlanticLog::video().default_("Configuring the Program renderer at {}/{}",
                                 videoSettings.frameRate.numerator,
                                 videoSettings.frameRate.denominator);
  if (!engine_ || liveVideoFrames.expired()) return;
  generation_ = Uuid::random();
  renderedFrameCount_.set(0);
  droppedFrameCount_.set(0);
  setStatus("Warming Program renderer\u2026");
  const Uuid run = generation_;
  engine_->start(run, state_.get(), videoSettings, providers(),
                 [weak = weak_from_this(), run](const ProgramCadenceEvent& event) {
                   if (const auto self = weak.lock()) self->handle(event, run);
                 });
}

void SwitcherController::handle(const ProgramCadenceEvent& event, const Uuid& generation) {
  if (generation != generation_) return;
  if (event.output) {
    LiveVideoFrame frame{
        {event.output->sourceID,
         MediaStreamKind::video,
         {event.output->timestamp, event.output->duration, event.output->sequenceNumber}},
        LiveVideoFrameSurface::texture(event.output->texture),
        std::nullopt};
    programMonitorSource_.publish(std::move(frame));
  }
  if (event.state && *event.state != state_.get()) {
    const SwitcherRuntimeState old = state_.get();
    setState(*event.state);
    notifyProgramMembershipChange(programMemberRoots(old), programMemberRoots(*event.state));
    notifyProgramChange(old.programInputID, event.state->programInputID);
    notifyTallyChange(old, *event.state);
    if (event.persistSelections) persistSelections();
  }
  if (event.diagnostics) {
    const ProgramCadenceDiagnostics& d = *event.diagnostics;
    if (renderedFrameCount_.get() != d.rendered) renderedFrameCount_.set(d.rendered);
    if (droppedFrameCount_.get() != d.dropped) droppedFrameCount_.set(d.dropped);
    timerSinceTaken_.latestWakeLatenessNanoseconds = std::max(
        timerSinceTaken_.latestWakeLatenessNanoseconds, d.timer.latestWakeLatenessNanoseconds);
    timerSinceTaken_.longestTickNanoseconds =
        std::max(timerSinceTaken_.longestTickNanoseconds, d.timer.longestTickNanoseconds);
    timerSinceTaken_.ticksOverAFrame += d.timer.ticksOverAFrame;
    timerSinceTaken_.ticks += d.timer.ticks;
  }
  if (event.status) setStatus(*event.status);
}

void SwitcherController::stop() {
  generation_ = Uuid::random();
  if (engine_) engine_->stop();
  programMonitorSource_.publish(std::nullopt);
  setStatus(kStopped);
}

std::optional<LiveVideoFrame> SwitcherController::programSwitchedPictureFrame() {
  if (!engine_) return std::nullopt;
  std::shared_ptr<const StillImage> still = engine_->switchedPictureImage();
  if (!still) return std::nullopt;
  MediaTimestamp now;
  try {
    now = MediaHostClock::currentTimestamp();
  } catch (const Error&) {
    return std::nullopt;
  }
  return LiveVideoFrame{{ProgramRenderWorker::unassignedSourceID(),
                         MediaStreamKind::video,
                         {now, MediaDuration(), 0}},
                        LiveVideoFrameSurface::image(std::move(still)),
                        std::nullopt};
}

}  // namespace vorlantic
