#include "sources/framework/operator_source_runtime.h"

#include "platform/log.h"
#include "platform/main_queue.h"

namespace vorlantic {

std::shared_ptr<OperatorSourceRuntime> OperatorSourceRuntime::make(
    const Uuid& inputID, OperatorSourceSessionFactory sessionFactory,
    BlackmagicConnectorRefresh blackmagicConnectors) {
  return std::shared_ptr<OperatorSourceRuntime>(new OperatorSourceRuntime(
      inputID, std::move(sessionFactory), std::move(blackmagicConnectors)));
}

OperatorSourceRuntime::OperatorSourceRuntime(const Uuid& inputID,
                                             OperatorSourceSessionFactory sessionFactory,
                                             BlackmagicConnectorRefresh blackmagicConnectors)
    : id_(inputID),
      state_(OperatorSourceLifecycleState::stopped()),
      sessionFactory_(std::move(sessionFactory)),
      blackmagicConnectors_(std::move(blackmagicConnectors)) {}

void OperatorSourceRuntime::setAwaitingRetry(bool value) {
  if (isAwaitingRetry_.get() != value) isAwaitingRetry_.set(value);
}

void OperatorSourceRuntime::setState(OperatorSourceLifecycleState state) {
  const OperatorSourceLifecycleState old = state_.get();
  if (old == state) return;
  state_.set(state);
  if (lifecycleDidChange) lifecycleDidChange(old, state);
}

void OperatorSourceRuntime::setMediaLoudnessGainsByPath(std::map<std::string, double> gains) {
  mediaLoudnessGainsByPath_ = std::move(gains);
  if (session_) session_->updateMediaLoudnessGains(mediaLoudnessGainsByPath_);
}

void OperatorSourceRuntime::setTally(Tally tally) {
  tally_ = tally;
  if (session_) session_->setTally(tally.isProgram, tally.isPreview);
}

void OperatorSourceRuntime::setPhoneOnThisNetwork(bool value) {
  phoneOnThisNetwork_ = value;
  if (session_) session_->setPhoneOnThisNetwork(value);
}

void OperatorSourceRuntime::start(const ShowInput& input) {
  if (input.id != id_ || !state_.get().isStartable()) return;
  const Uuid generation = Uuid::random();
  generation_ = generation;
  setState(OperatorSourceLifecycleState::starting());
  std::weak_ptr<OperatorSourceRuntime> weak = weak_from_this();
  OperatorSourceStatusHandler handler = [weak, generation](const OperatorSourceLifecycleState& s) {
    MainQueue::shared().async([weak, generation, s] {
      if (auto runtime = weak.lock()) runtime->receive(generation, s);
    });
  };
  // The session may report from inside its start(); those reports are later jobs.
  std::shared_ptr<OperatorSourceSession> session = sessionFactory_(input, std::move(handler));
  session_ = session;
  if (!session) return;
  session->updateMediaLoudnessGains(mediaLoudnessGainsByPath_);
  session->start();
  if (tally_.isProgram || tally_.isPreview) session->setTally(tally_.isProgram, tally_.isPreview);
  if (phoneOnThisNetwork_) session->setPhoneOnThisNetwork(true);
}

void OperatorSourceRuntime::receive(const Uuid& generation, const OperatorSourceLifecycleState& s) {
  if (generation != generation_) return;
  using S = OperatorSourceLifecycleState;
  if (pendingRestartInput_ && !s.is<S::Stopped>()) return;
  setState(s);
  if (s.is<S::Offline>() || s.is<S::AwaitingOperator>()) {
    pendingRestartInput_.reset();
    session_.reset();
  }
  if (s.is<S::Running>() && pendingMediaProgramStart_) {
    pendingMediaProgramStart_ = false;
    if (session_) session_->mediaDidEnterProgram();
  }
  if (s.is<S::Stopped>()) {
    session_.reset();
    if (pendingRestartInput_) {
      const ShowInput input = std::move(*pendingRestartInput_);
      pendingRestartInput_.reset();
      start(input);
    }
  }
}

void OperatorSourceRuntime::stop() {
  if (isPreparingOperatorStart_) {
    isPreparingOperatorStart_ = false;
    generation_ = Uuid::random();
    setState(OperatorSourceLifecycleState::stopped());
    return;
  }
  if (state_.get().isActive() && session_) {
    pendingRestartInput_.reset();
    setState(OperatorSourceLifecycleState::stopping());
    session_->stop();
  }
}

bool OperatorSourceRuntime::restartIfActive(const ShowInput& input) {
  if (input.id != id_ || !state_.get().isActive() || !session_) return false;
  pendingRestartInput_ = input;
  setState(OperatorSourceLifecycleState::stopping());
  session_->stop();
  return true;
}

void OperatorSourceRuntime::stopByOperator() {
  if (operatorIntentDidChange) operatorIntentDidChange(true);
  // An operator Stop always wins: a restart that was waiting for the old session's
  // stop must not start the replacement.
  pendingRestartInput_.reset();
  if (state_.get().isActive())
    stop();
  else
    setState(OperatorSourceLifecycleState::stopped());
}

void OperatorSourceRuntime::startByOperator(const ShowInput& input) {
  if (operatorIntentDidChange) operatorIntentDidChange(false);
  if (input.id != id_ || !state_.get().isStartable()) return;
  if (!blackmagicConnectors_.isMissingConnector(input)) {
    start(input);
    return;
  }
  VorlanticLog::video().default_(
      "Reading the Blackmagic devices again before starting {}: its connector was not present "
      "at the last read",
      input.name);
  const Uuid generation = Uuid::random();
  generation_ = generation;
  isPreparingOperatorStart_ = true;
  setState(OperatorSourceLifecycleState::starting());
  std::weak_ptr<OperatorSourceRuntime> weak = weak_from_this();
  blackmagicConnectors_.refresh([weak, generation, input] {
    if (auto runtime = weak.lock()) runtime->finishOperatorStart(generation, input);
  });
}

void OperatorSourceRuntime::finishOperatorStart(const Uuid& generation, const ShowInput& input) {
  if (generation != generation_ || !isPreparingOperatorStart_) return;
  isPreparingOperatorStart_ = false;
  if (blackmagicConnectors_.isMissingConnector(input))
    VorlanticLog::video().default_(
        "The Blackmagic connector for {} is still not present after reading the devices again",
        input.name);
  setState(OperatorSourceLifecycleState::stopped());
  start(input);
}

void OperatorSourceRuntime::invalidate() {
  generation_ = Uuid::random();
  isPreparingOperatorStart_ = false;
  pendingRestartInput_.reset();
  if (session_) {
    // Let go on the main thread: the session's own threads never free it.
    std::shared_ptr<OperatorSourceSession> session = std::move(session_);
    session->stop();
  }
  setState(OperatorSourceLifecycleState::stopped());
}

}  // namespace vorlantic
