#pragma once

// The switcher of one open show at run time: the one road of every command that
// switches Program. It keeps the switcher state, applies commands to it at the host
// time, and tells the program renderer, the sources, tally, automation, the journal and
// the show document. It owns the program renderer and receives its events. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "model/automation/automation_trigger.h"
#include "model/switcher/switcher_command.h"
#include "model/switcher/switcher_runtime_state.h"
#include "model/switcher/switcher_settings.h"
#include "platform/observation.h"
#include "platform/uuid.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/program_cadence_engine.h"

namespace vorlantic {

class CompositeRenderConfigurationStore;
class OverlayRenderStateStore;
class OverlayTransitionStore;
class ShowDocument;
struct ShowInput;
namespace ShowInputTypeChange {
struct Plan;
}

namespace SwitcherProgramChangeJournalEntry {
// "Program: A → B", a missing name written "nothing".
std::string text(const std::optional<std::string>& previous,
                 const std::optional<std::string>& current);
}  // namespace SwitcherProgramChangeJournalEntry

class SwitcherController : public std::enable_shared_from_this<SwitcherController> {
 public:
  using ProgramMembershipHandler =
      std::function<void(const std::set<Uuid>& entered, const std::set<Uuid>& exited)>;
  using TallyDidChange = std::function<void(const std::set<Uuid>&, const SwitcherRuntimeState&)>;
  using ReplayOverlayDidGoOnAir = std::function<void()>;
  using OverlayDidGoOffAir = std::function<void(const Uuid&)>;
  using OverlayOnAirDidChange = std::function<void(const Uuid&, bool)>;
  using AutomationEventPublisher = std::function<void(AutomationTrigger, const Uuid&)>;
  using CommandWasSent = std::function<void(SwitcherCommandOrigin)>;
  // Makes the program renderer around the two taps; may throw.
  using EngineFactory = std::function<std::shared_ptr<ProgramCadenceEngine>(
      std::shared_ptr<ProgramOutputTap>, std::shared_ptr<ProgramOutputTap>)>;

  static std::shared_ptr<SwitcherController> make(const SwitcherSettings& settings,
                                                  EngineFactory makeEngine = {});
  ~SwitcherController();
  SwitcherController(const SwitcherController&) = delete;
  SwitcherController& operator=(const SwitcherController&) = delete;

  // ---- observable state ----
  const Observable<SwitcherRuntimeState>& state() const { return state_; }
  const Observable<std::uint64_t>& renderedFrameCount() const { return renderedFrameCount_; }
  const Observable<std::uint64_t>& droppedFrameCount() const { return droppedFrameCount_; }
  const Observable<std::string>& statusText() const { return statusText_; }
  SwitcherRuntimeState currentState() const { return state_.get(); }
  std::string currentStatus() const { return statusText_.get(); }

  // The heartbeat takes it every minute and sets it back to zero.
  ProgramTimerReading& timerSinceTaken() { return timerSinceTaken_; }
  VideoMonitorSource& programMonitorSource() { return programMonitorSource_; }
  const std::shared_ptr<ProgramOutputTap>& programOutputTap() const { return programOutputTap_; }
  const std::shared_ptr<ProgramOutputTap>& cleanProgramOutputTap() const {
    return cleanProgramOutputTap_;
  }
  ProgramCadenceEngine* engine() const { return engine_.get(); }
  const Uuid& generation() const { return generation_; }

  // ---- set by the show window and the live engine ----
  std::weak_ptr<ShowDocument> document;
  std::weak_ptr<LiveVideoFrameStore> liveVideoFrames;
  std::shared_ptr<CompositeRenderConfigurationStore> overlayConfigurationStore;
  std::shared_ptr<OverlayRenderStateStore> overlayRenderState;
  std::shared_ptr<OverlayTransitionStore> overlayTransitions;
  // Each holds its target weakly; unset ones are skipped.
  ProgramMembershipHandler programMembershipHandler;
  TallyDidChange tallyDidChange;
  ReplayOverlayDidGoOnAir replayOverlayDidGoOnAir;
  OverlayDidGoOffAir overlayDidGoOffAir;
  OverlayOnAirDidChange overlayOnAirDidChange;
  AutomationEventPublisher automationEventPublisher;
  CommandWasSent commandWasSent;

  // ---- commands ----
  void send(const SwitcherCommand& command, SwitcherCommandOrigin origin);
  void takeOverlay(const Uuid& inputID, const SwitcherCommand& command);
  bool removeInput(const Uuid& inputID);
  void changeInputType(const ShowInputTypeChange::Plan& plan);
  void announceTally();
  // From empty to the given roots: what the show window announces when it comes up.
  void notifyProgramMembershipChange(const std::set<Uuid>& from, const std::set<Uuid>& to);

  // ---- the program renderer ----
  void configure(const VideoSettings& videoSettings);
  void stop();
  std::optional<LiveVideoFrame> programSwitchedPictureFrame();
  void handle(const ProgramCadenceEvent& event, const Uuid& generation);

  // The four providers a renderer run is started with, over the hub and stores as they
  // are now.
  ProgramCadenceEngine::Providers providers();

  // The inputs on Program: Program and a running transition's target.
  static std::set<Uuid> programMemberRoots(const SwitcherRuntimeState& state);

 private:
  explicit SwitcherController(const SwitcherSettings& settings);

  void sendOverlayTake(const Uuid& inputID, const SwitcherCommand& command);
  void notifyProgramChange(const std::optional<Uuid>& from, const std::optional<Uuid>& to);
  void notifyTallyChange(const SwitcherRuntimeState& from, const SwitcherRuntimeState& to);
  void persistSelections();
  void journalFadeToBlack(bool isBlack);
  void setStatus(const std::string& text);
  void setState(const SwitcherRuntimeState& state);
  void pushState();
  const ShowInput* showInput(const std::optional<Uuid>& id) const;

  Observable<SwitcherRuntimeState> state_;
  Observable<std::uint64_t> renderedFrameCount_{0};
  Observable<std::uint64_t> droppedFrameCount_{0};
  Observable<std::string> statusText_;
  ProgramTimerReading timerSinceTaken_;
  VideoMonitorSource programMonitorSource_;
  std::shared_ptr<ProgramOutputTap> programOutputTap_;
  std::shared_ptr<ProgramOutputTap> cleanProgramOutputTap_;
  std::shared_ptr<ProgramCadenceEngine> engine_;
  Uuid generation_;
};

}  // namespace vorlantic
