#pragma once

// One input's source runtime on the main thread: it owns the input's current session,
// makes a new one for every start, keeps the state shown on the card, and carries out
// Start, Stop and restarts. Reports of a session reach it as main-queue jobs and count
// only while they belong to its current start.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "model/input/show_input.h"
#include "platform/observation.h"
#include "platform/uuid.h"
#include "sources/decklink/blackmagic_connector_refresh.h"
#include "sources/framework/operator_source_lifecycle_state.h"
#include "sources/framework/operator_source_session.h"

namespace vorlantic {

class OperatorSourceRuntime : public std::enable_shared_from_this<OperatorSourceRuntime> {
 public:
  struct Tally {
    bool isProgram = false;
    bool isPreview = false;
    bool operator==(const Tally&) const = default;
  };

  static std::shared_ptr<OperatorSourceRuntime> make(
      const Uuid& inputID, OperatorSourceSessionFactory sessionFactory,
      BlackmagicConnectorRefresh blackmagicConnectors);

  const Uuid& id() const { return id_; }
  OperatorSourceLifecycleState state() const { return state_.get(); }
  const Observable<OperatorSourceLifecycleState>& observableState() const { return state_; }
  bool isAwaitingRetry() const { return isAwaitingRetry_.get(); }
  const Observable<bool>& observableIsAwaitingRetry() const { return isAwaitingRetry_; }
  void setAwaitingRetry(bool value);

  const std::shared_ptr<OperatorSourceSession>& session() const { return session_; }
  bool pendingMediaProgramStart() const { return pendingMediaProgramStart_; }
  void setPendingMediaProgramStart(bool value) { pendingMediaProgramStart_ = value; }
  bool isPreparingOperatorStart() const { return isPreparingOperatorStart_; }
  const std::optional<ShowInput>& pendingRestartInput() const { return pendingRestartInput_; }

  // Set by the coordinator.
  std::function<void(const OperatorSourceLifecycleState& from,
                     const OperatorSourceLifecycleState& to)>
      lifecycleDidChange;
  std::function<void(bool stoppedByOperator)> operatorIntentDidChange;

  const std::map<std::string, double>& mediaLoudnessGainsByPath() const {
    return mediaLoudnessGainsByPath_;
  }
  void setMediaLoudnessGainsByPath(std::map<std::string, double> gains);
  // Given by the live engine; passed at once to the current session.
  void setTally(Tally tally);
  void setPhoneOnThisNetwork(bool value);

  void start(const ShowInput& input);
  void startByOperator(const ShowInput& input);
  void stopByOperator();
  void stop();
  bool restartIfActive(const ShowInput& input);
  void invalidate();

 private:
  OperatorSourceRuntime(const Uuid& inputID, OperatorSourceSessionFactory sessionFactory,
                        BlackmagicConnectorRefresh blackmagicConnectors);
  void setState(OperatorSourceLifecycleState state);
  void receive(const Uuid& generation, const OperatorSourceLifecycleState& state);
  void finishOperatorStart(const Uuid& generation, const ShowInput& input);

  Uuid id_;
  Observable<OperatorSourceLifecycleState> state_;
  Observable<bool> isAwaitingRetry_{false};
  OperatorSourceSessionFactory sessionFactory_;
  std::shared_ptr<OperatorSourceSession> session_;
  std::map<std::string, double> mediaLoudnessGainsByPath_;
  std::optional<ShowInput> pendingRestartInput_;
  bool pendingMediaProgramStart_ = false;
  Uuid generation_ = Uuid::random();
  BlackmagicConnectorRefresh blackmagicConnectors_;
  bool isPreparingOperatorStart_ = false;
  Tally tally_;
  bool phoneOnThisNetwork_ = false;
};

}  // namespace vorlantic
