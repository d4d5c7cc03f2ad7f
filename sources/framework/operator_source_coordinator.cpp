#include "sources/framework/operator_source_coordinator.h"

#include <algorithm>
#include <cctype>

#include "model/journal/input_list_journal_entries.h"
#include "model/journal/show_journal.h"
#include "platform/host_clock.h"
#include "platform/main_queue.h"
#include "sources/framework/program_source_membership_resolver.h"

namespace vorlantic {

namespace {

using State = OperatorSourceLifecycleState;

// The live coordinators, one per open show; read and changed on the main thread only.
std::vector<std::weak_ptr<OperatorSourceCoordinator>>& registry() {
  static std::vector<std::weak_ptr<OperatorSourceCoordinator>> coordinators;
  return coordinators;
}

bool isInternetInput(const ShowInput& input) {
  const auto* network = input.source.as<NetworkInputSettings>();
  return network && network->direction == NetworkInputDirection::internet;
}

const NetworkRelayAddress* relayAddress(const ShowInput& input) {
  const auto* network = input.source.as<NetworkInputSettings>();
  if (!network || !network->relay || !network->relay->address) return nullptr;
  return &*network->relay->address;
}

bool isMediaLike(const ShowInput& input) {
  return input.source.as<ImageInputSettings>() || input.source.as<MediaFileInputSettings>() ||
         input.source.as<ReplayInputSettings>();
}

}  // namespace

std::shared_ptr<OperatorSourceCoordinator> OperatorSourceCoordinator::make(
    OperatorSourceSessionFactory sessionFactory, BlackmagicConnectorRefresh blackmagicConnectors,
    NDISenderNames ndiSenderNames) {
  std::shared_ptr<OperatorSourceCoordinator> coordinator(new OperatorSourceCoordinator(
      std::move(sessionFactory), std::move(blackmagicConnectors), std::move(ndiSenderNames)));
  auto& list = registry();
  list.erase(
      std::remove_if(list.begin(), list.end(), [](const auto& weak) { return weak.expired(); }),
      list.end());
  list.push_back(coordinator);
  return coordinator;
}

OperatorSourceCoordinator::OperatorSourceCoordinator(
    OperatorSourceSessionFactory sessionFactory, BlackmagicConnectorRefresh blackmagicConnectors,
    NDISenderNames ndiSenderNames)
    : journal([](JournalLevel level, std::string text) {
        ShowJournal::record(level, std::move(text));
      }),
      sessionFactory_(std::move(sessionFactory)),
      blackmagicConnectors_(std::move(blackmagicConnectors)),
      ndiSenderNames_(std::move(ndiSenderNames)) {}

OperatorSourceCoordinator::~OperatorSourceCoordinator() {
  if (retryTimer_) retryTimer_->cancel();
  for (const TimerHandle& timer : verdictTimers_) timer.cancel();
  auto& list = registry();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [this](const auto& weak) {
                              auto strong = weak.lock();
                              return !strong || strong.get() == this;
                            }),
             list.end());
}

void OperatorSourceCoordinator::record(JournalLevel level, std::string text) {
  if (journal) journal(level, std::move(text));
}

void OperatorSourceCoordinator::synchronize(const std::vector<ShowInput>& inputs) {
  if (hasSynchronized_) {
    std::vector<ShowInput> previous;
    previous.reserve(orderedInputIDs_.size());
    for (const Uuid& id : orderedInputIDs_) previous.push_back(inputsByID_.at(id));
    for (JournalEntry& entry : InputListJournalEntries::changes(previous, inputs))
      record(entry.level, std::move(entry.text));
    for (const NetworkRelayAddress& address : relayAddressesLetGo(previous, inputs))
      if (releaseRelayAddress) releaseRelayAddress(address);
  }
  hasSynchronized_ = true;
  inputsByID_.clear();
  orderedInputIDs_.clear();
  for (const ShowInput& input : inputs) {
    inputsByID_.insert_or_assign(input.id, input);
    orderedInputIDs_.push_back(input.id);
  }
  keepLooksInUse();
  for (auto it = runtimes_.begin(); it != runtimes_.end();) {
    if (inputsByID_.count(it->first) != 0) {
      ++it;
      continue;
    }
    const Uuid id = it->first;
    std::shared_ptr<OperatorSourceRuntime> runtime = std::move(it->second);
    it = runtimes_.erase(it);
    runtime->invalidate();
    operatorStoppedIDs_.erase(id);
    operatorStartedIDs_.erase(id);
    retries_.erase(id);
  }
  operatorStoppedIDs_.clear();
  for (const ShowInput& input : inputs)
    if (input.isStoppedByOperator.value_or(false)) operatorStoppedIDs_.insert(input.id);
  std::weak_ptr<OperatorSourceCoordinator> weak = weak_from_this();
  for (const ShowInput& input : inputs) {
    if (runtimes_.count(input.id) != 0) continue;
    auto runtime = OperatorSourceRuntime::make(input.id, sessionFactory_, blackmagicConnectors_);
    const Uuid id = input.id;
    runtime->operatorIntentDidChange = [weak, id](bool stopped) {
      if (auto coordinator = weak.lock()) coordinator->operatorIntent(id, stopped);
    };
    runtime->lifecycleDidChange = [weak, id](const State& from, const State& to) {
      if (auto coordinator = weak.lock()) {
        coordinator->lifecycleChanged(id, to);
        coordinator->journalLifecycleTransition(id, from, to);
      }
    };
    runtime->setMediaLoudnessGainsByPath(loudnessGainsByPath_);
    runtimes_.emplace(input.id, std::move(runtime));
  }
}

bool OperatorSourceCoordinator::mayStartByItself(const ShowInput& input,
                                                 const OperatorSourceRuntime& runtime) const {
  if (!isInternetInput(input)) return true;
  return !runtime.state().is<State::AwaitingOperator>() && operatorStartedIDs_.count(input.id) != 0;
}

void OperatorSourceCoordinator::startEligibleSources(std::uint64_t now) {
  bool askedForNames = false;
  std::optional<std::set<std::string>> names;
  for (const Uuid& id : std::vector<Uuid>(orderedInputIDs_)) {
    const auto input = inputsByID_.find(id);
    const auto found = runtimes_.find(id);
    if (input == inputsByID_.end() || found == runtimes_.end()) continue;
    if (operatorStoppedIDs_.count(id) != 0) continue;
    const std::shared_ptr<OperatorSourceRuntime> runtime = found->second;
    if (!mayStartByItself(input->second, *runtime)) {
      runtime->setAwaitingRetry(false);
      continue;
    }
    const State state = runtime->state();
    if (state.is<State::Running>()) {
      retries_.erase(id);
      runtime->setAwaitingRetry(false);
    } else if (state.isActive() || state.is<State::Stopping>()) {
      runtime->setAwaitingRetry(false);
    }
    if (!state.isStartable()) continue;
    std::optional<bool> listed;
    if (const auto* ndi = input->second.source.as<NDIInputSettings>();
        ndi && !ndi->manualDialAddress()) {
      if (!askedForNames) {
        askedForNames = true;
        if (ndiSenderNames_.current) names = ndiSenderNames_.current();
      }
      if (names) listed = names->count(ndi->sourceName) != 0;
    }
    const auto schedule = retries_.find(id);
    const SourceRetrySchedule current =
        schedule == retries_.end() ? SourceRetrySchedule() : schedule->second;
    const SourceRetrySchedule::Decision decision = current.advance(now, listed);
    if (!decision.startNow) {
      runtime->setAwaitingRetry(true);
      continue;
    }
    retries_[id] = decision.schedule;
    runtime->setAwaitingRetry(false);
    const ShowInput startInput = input->second;
    runtime->start(startInput);
  }
}

void OperatorSourceCoordinator::startRetryTimerIfNeeded() {
  if (retryTimer_) return;
  std::weak_ptr<OperatorSourceCoordinator> weak = weak_from_this();
  retryTimer_ =
      MainQueue::shared().every(retryLookInterval, std::chrono::milliseconds(100), [weak] {
        if (auto coordinator = weak.lock()) coordinator->retryLook();
      });
}

void OperatorSourceCoordinator::retryLook() {
  startEligibleSources(hostClockNanoseconds());
  for (const Uuid& id : orderedInputIDs_) {
    if (operatorStoppedIDs_.count(id) != 0) continue;
    const auto input = inputsByID_.find(id);
    const auto runtime = runtimes_.find(id);
    if (input == inputsByID_.end() || runtime == runtimes_.end()) continue;
    if (!mayStartByItself(input->second, *runtime->second)) continue;
    if (runtime->second->state().isStartable()) return;  // still waiting: look again
  }
  // Cancelled from its own tick: the scheduler releases the task once this run ends.
  retryTimer_.reset();
}

void OperatorSourceCoordinator::operatorIntent(const Uuid& id, bool stopped) {
  if (stopped) {
    operatorStartedIDs_.erase(id);
    operatorStoppedIDs_.insert(id);
    retries_.erase(id);
    if (auto r = runtime(id)) r->setAwaitingRetry(false);
  } else {
    operatorStartedIDs_.insert(id);
    operatorStoppedIDs_.erase(id);
    retries_.erase(id);
  }
  if (auto input = inputsByID_.find(id); input != inputsByID_.end()) {
    if (stopped)
      input->second.isStoppedByOperator = true;
    else
      input->second.isStoppedByOperator.reset();
  }
  if (operatorIntentDidChange) operatorIntentDidChange(id, stopped);
}

void OperatorSourceCoordinator::lifecycleChanged(const Uuid& id, const State& to) {
  if (isStoppingAll_) return;
  const auto found = runtimes_.find(id);
  if (found == runtimes_.end()) return;
  if (to.is<State::AwaitingOperator>()) {
    operatorStartedIDs_.erase(id);
    retries_.erase(id);
    found->second->setAwaitingRetry(false);
  } else if (to.is<State::Running>()) {
    retries_.erase(id);
    found->second->setAwaitingRetry(false);
  } else if ((to.is<State::Offline>() || to.is<State::Stopped>()) &&
             operatorStoppedIDs_.count(id) == 0) {
    startRetryTimerIfNeeded();
  }
}

bool OperatorSourceCoordinator::restartIfActive(const ShowInput& input) {
  const auto r = runtime(input.id);
  if (!r) return false;
  if (isInternetInput(input) && operatorStartedIDs_.count(input.id) == 0) {
    if (!r->state().isActive()) return false;
    r->stop();
    return true;
  }
  return r->restartIfActive(input);
}

void OperatorSourceCoordinator::startChangedType(const ShowInput& input) {
  retries_.erase(input.id);
  if (restartIfActive(input)) return;
  const auto r = runtime(input.id);
  if (!r || operatorStoppedIDs_.count(input.id) != 0) return;
  if (r->state().isStartable() && mayStartByItself(input, *r)) {
    r->setAwaitingRetry(false);
    r->start(input);
  }
}

void OperatorSourceCoordinator::stopAll() {
  if (retryTimer_) retryTimer_->cancel();
  retryTimer_.reset();
  retries_.clear();
  isStoppingAll_ = true;
  for (auto& [id, runtime] : runtimes_) runtime->invalidate();
  isStoppingAll_ = false;
  operatorStoppedIDs_.clear();
}

std::shared_ptr<OperatorSourceRuntime> OperatorSourceCoordinator::runtime(const Uuid& id) const {
  const auto found = runtimes_.find(id);
  return found == runtimes_.end() ? nullptr : found->second;
}

std::optional<std::string> OperatorSourceCoordinator::inputName(const Uuid& id) const {
  const auto found = inputsByID_.find(id);
  if (found == inputsByID_.end()) return std::nullopt;
  return found->second.name;
}

OperatorSourceSession* OperatorSourceCoordinator::sessionOf(const Uuid& inputID) const {
  const auto found = runtimes_.find(inputID);
  if (found == runtimes_.end()) return nullptr;
  return found->second->session().get();
}

void OperatorSourceCoordinator::updateSynchronizationDelay(const Uuid& inputID,
                                                           const InputSynchronizationDelay& delay) {
  if (auto* s = sessionOf(inputID)) s->updateSynchronizationDelay(delay);
}
void OperatorSourceCoordinator::updateOverlayParameters(
    const Uuid& inputID, const std::map<std::string, OverlayParameterValue>& values) {
  if (auto* s = sessionOf(inputID)) s->updateOverlayParameters(values);
}
void OperatorSourceCoordinator::updateOverlayFonts(
    const Uuid& inputID, const std::map<std::string, OverlayTextFont>& fonts) {
  if (auto* s = sessionOf(inputID)) s->updateOverlayFonts(fonts);
}
void OperatorSourceCoordinator::setOverlayOnAir(const Uuid& inputID, bool isOnAir) {
  setCaptureDemand(inputID, OverlaySourceCaptureDemand::full);
  if (auto* s = sessionOf(inputID)) s->setOverlayOnAir(isOnAir);
}
void OperatorSourceCoordinator::reloadOverlayPackage(const Uuid& inputID) {
  if (auto* s = sessionOf(inputID)) s->reloadOverlayPackage();
}
void OperatorSourceCoordinator::refreshOverlayParameters(const Uuid& inputID) {
  if (auto* s = sessionOf(inputID)) s->refreshOverlayParameters();
}
void OperatorSourceCoordinator::setCaptureDemand(const Uuid& inputID,
                                                 OverlaySourceCaptureDemand demand) {
  if (auto* s = sessionOf(inputID)) s->setCaptureDemand(demand);
}
void OperatorSourceCoordinator::goToMediaItem(const Uuid& inputID, int index) {
  if (auto* s = sessionOf(inputID)) s->goToMediaItem(index);
}
void OperatorSourceCoordinator::updateMediaSettings(const Uuid& inputID,
                                                    const MediaFileInputSettings& settings) {
  if (auto* s = sessionOf(inputID)) s->updateMediaSettings(settings);
}
void OperatorSourceCoordinator::updateImageSettings(const Uuid& inputID,
                                                    const ImageInputSettings& settings) {
  if (auto* s = sessionOf(inputID)) s->updateImageSettings(settings);
}
void OperatorSourceCoordinator::refreshImages(const Uuid& inputID) {
  if (auto* s = sessionOf(inputID)) s->refreshImages();
}
void OperatorSourceCoordinator::reloadWebPage(const Uuid& inputID, bool fromOrigin) {
  if (auto* s = sessionOf(inputID)) s->reloadWebPage(fromOrigin);
}
void OperatorSourceCoordinator::showReplayIdle(const Uuid& inputID,
                                               const ReplayPlaybackClip* clip) {
  if (auto* s = sessionOf(inputID)) s->showReplayIdle(clip);
}
void OperatorSourceCoordinator::playReplay(const Uuid& inputID,
                                           const ReplayPlaybackSequence& sequence) {
  if (auto* s = sessionOf(inputID)) s->playReplay(sequence);
}
void OperatorSourceCoordinator::stopReplay(const Uuid& inputID) {
  if (auto* s = sessionOf(inputID)) s->stopReplay();
}

void OperatorSourceCoordinator::updateMediaLoudnessGains(
    const std::map<std::string, double>& gains) {
  loudnessGainsByPath_ = gains;
  for (auto& [id, runtime] : runtimes_) runtime->setMediaLoudnessGainsByPath(gains);
}

void OperatorSourceCoordinator::updateStatistics(const StatisticsSnapshot& snapshot) {
  for (const Uuid& id : orderedInputIDs_)
    if (inputsByID_.at(id).source.as<StatisticsInputSettings>())
      if (auto* s = sessionOf(id)) s->updateStatistics(snapshot);
}

void OperatorSourceCoordinator::presentationMayHaveChanged() {
  for (const Uuid& id : orderedInputIDs_)
    if (inputsByID_.at(id).source.as<ImageInputSettings>())
      if (auto* s = sessionOf(id)) s->presentationMayHaveChanged();
}

void OperatorSourceCoordinator::mediaProgramRootsDidChange(const std::set<Uuid>& entered,
                                                           const std::set<Uuid>& exited) {
  std::vector<ShowInput> inputs;
  inputs.reserve(inputsByID_.size());
  for (const auto& [id, input] : inputsByID_) inputs.push_back(input);
  const ProgramSourceMembershipResolver resolver(inputs);
  for (const Uuid& id : resolver.members(entered)) mediaDidEnterProgram(id);
  for (const Uuid& id : resolver.members(exited)) mediaDidExitProgram(id);
}

void OperatorSourceCoordinator::mediaDidEnterProgram(const Uuid& inputID) {
  const auto input = inputsByID_.find(inputID);
  const auto r = runtime(inputID);
  if (input == inputsByID_.end() || !isMediaLike(input->second) || !r) return;
  if (input->second.source.as<ReplayInputSettings>() && replayDidEnterProgram)
    replayDidEnterProgram();
  if (r->session())
    r->session()->mediaDidEnterProgram();
  else
    r->setPendingMediaProgramStart(true);
  if (r->state().isStartable()) r->start(ShowInput(input->second));
}

void OperatorSourceCoordinator::mediaDidExitProgram(const Uuid& inputID) {
  const auto input = inputsByID_.find(inputID);
  if (input != inputsByID_.end() && input->second.source.as<ReplayInputSettings>() &&
      replayDidLeaveProgram)
    replayDidLeaveProgram();
  const auto r = runtime(inputID);
  if (!r) return;
  // An input that leaves Program before its session runs must not be told later that
  // it is on Program: it would play off air.
  r->setPendingMediaProgramStart(false);
  if (r->session()) r->session()->mediaDidExitProgram();
}

void OperatorSourceCoordinator::keepLooksInUse() {
  std::set<std::string> paths;
  for (const Uuid& id : orderedInputIDs_) {
    const ShowInput& input = inputsByID_.at(id);
    if (input.colorAdjustment && input.colorAdjustment->look)
      paths.insert(input.colorAdjustment->look->filePath);
  }
  if (programLookPath_) paths.insert(*programLookPath_);
  if (keepLooks) keepLooks(paths);
}

void OperatorSourceCoordinator::keepProgramLook(const std::optional<std::string>& path) {
  if (path == programLookPath_) return;
  programLookPath_ = path;
  keepLooksInUse();
}

void OperatorSourceCoordinator::noteDraftRelayAddress(const NetworkRelayAddress& address,
                                                      const Uuid& madeBy) {
  draftRelayAddresses_[madeBy].push_back(address);
}

void OperatorSourceCoordinator::settleDraftRelayAddresses(const Uuid& madeBy,
                                                          const std::vector<ShowInput>& keeping) {
  const auto found = draftRelayAddresses_.find(madeBy);
  if (found == draftRelayAddresses_.end()) return;
  const std::vector<NetworkRelayAddress> drafts = std::move(found->second);
  draftRelayAddresses_.erase(found);
  std::set<std::string> kept;
  for (const ShowInput& input : keeping)
    if (const auto* address = relayAddress(input)) kept.insert(address->id);
  for (const NetworkRelayAddress& address : drafts)
    if (kept.count(address.id) == 0 && releaseRelayAddress) releaseRelayAddress(address);
}

std::set<std::string> OperatorSourceCoordinator::relayAddressIDsInUse() {
  std::set<std::string> ids;
  for (const auto& weak : registry()) {
    const auto coordinator = weak.lock();
    if (!coordinator) continue;
    for (const auto& [id, input] : coordinator->inputsByID_)
      if (const auto* address = relayAddress(input)) ids.insert(address->id);
    for (const auto& [editor, addresses] : coordinator->draftRelayAddresses_)
      for (const NetworkRelayAddress& address : addresses) ids.insert(address.id);
  }
  return ids;
}

std::vector<NetworkRelayAddress> OperatorSourceCoordinator::relayAddressesLetGo(
    const std::vector<ShowInput>& from, const std::vector<ShowInput>& to) {
  std::set<std::string> kept;
  for (const ShowInput& input : to)
    if (const auto* address = relayAddress(input)) kept.insert(address->id);
  std::vector<NetworkRelayAddress> letGo;
  for (const ShowInput& input : from)
    if (const auto* address = relayAddress(input); address && kept.count(address->id) == 0)
      letGo.push_back(*address);
  return letGo;
}

SourceLifecycleJournalEntry OperatorSourceCoordinator::lifecycleJournalEntry(const Uuid& id,
                                                                             const State& from,
                                                                             const State& to,
                                                                             std::uint64_t at) {
  const auto input = inputsByID_.find(id);
  const std::string name = input == inputsByID_.end() ? "input" : input->second.name;
  const std::string kind =
      input == inputsByID_.end() ? "?" : std::string(input->second.source.operatorTypeLabel());
  const OperatorSourceSession* session = sessionOf(id);
  std::vector<std::string> details;
  if (to.is<State::Reconnecting>()) {
    reconnectingSince_[id] = at;
    if (session)
      if (auto reason = session->signalLossReason()) details.push_back(*reason);
  } else {
    if (from.is<State::Reconnecting>()) {
      const auto since = reconnectingSince_.find(id);
      if (since != reconnectingSince_.end()) {
        if (to.is<State::Running>())
          details.push_back(SourceLifecycleJournalEntry::outage(at - since->second));
        reconnectingSince_.erase(since);
      }
    }
    if (to.is<State::Running>() && session)
      if (auto detail = session->connectionDetail()) details.push_back(*detail);
  }
  std::string text = name + " [" + kind + "]: " + std::string(from.journalWord()) + " → " +
                     std::string(to.journalWord());
  if (!details.empty()) {
    text += " (";
    for (std::size_t i = 0; i < details.size(); ++i) text += (i ? ", " : "") + details[i];
    text += ")";
  }
  const auto notable = [](const State& s) {
    return s.is<State::Offline>() || s.is<State::AwaitingOperator>();
  };
  return SourceLifecycleJournalEntry{
      notable(from) || notable(to) ? JournalLevel::notice : JournalLevel::info, std::move(text)};
}

void OperatorSourceCoordinator::journalLifecycleTransition(const Uuid& id, const State& from,
                                                           const State& to) {
  const std::uint64_t now = hostClockNanoseconds();
  SourceLifecycleJournalEntry entry = lifecycleJournalEntry(id, from, to, now);
  record(entry.level, std::move(entry.text));
  const auto input = inputsByID_.find(id);
  if (to.is<State::Reconnecting>() && input != inputsByID_.end() &&
      input->second.source.as<NDIInputSettings>())
    ndiSignalLost(id, now);
}

void OperatorSourceCoordinator::ndiSignalLost(const Uuid& id, std::uint64_t at) {
  int live = 0;
  for (const auto& [inputID, input] : inputsByID_) {
    if (!input.source.as<NDIInputSettings>()) continue;
    const auto r = runtime(inputID);
    if (!r) continue;
    const State state = r->state();
    const auto since = reconnectingSince_.find(inputID);
    if (state.is<State::Running>() ||
        (state.is<State::Reconnecting>() && since != reconnectingSince_.end() &&
         at - since->second <= NDISignalLossEpisode::window))
      ++live;
  }
  const std::optional<std::uint64_t> start = ndiSignalLoss_.lostSignal(id, at, live);
  if (!start) return;
  std::weak_ptr<OperatorSourceCoordinator> weak = weak_from_this();
  verdictTimers_.erase(std::remove_if(verdictTimers_.begin(), verdictTimers_.end(),
                                      [](const TimerHandle& t) { return t.isCancelled(); }),
                       verdictTimers_.end());
  verdictTimers_.push_back(MainQueue::shared().after(verdictWait, [weak, started = *start] {
    auto coordinator = weak.lock();
    if (!coordinator) return;
    if (auto verdict = coordinator->ndiSignalLoss_.verdict(started))
      coordinator->record(JournalLevel::notice, std::move(*verdict));
  }));
}

}  // namespace vorlantic
