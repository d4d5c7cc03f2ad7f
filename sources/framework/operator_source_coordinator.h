#pragma once

// The sources of one open show, on the main thread: one runtime per input, matched to the
// show's inputs; starts the sources that should run and restarts failed ones on a
// schedule; remembers the operator's Start and Stop; forwards commands to the sessions;
// keeps the looks and relay addresses in use; tells media inputs when they reach or leave
// Program; and journals every change of a source's state.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/input/show_input.h"
#include "model/journal/journal_line.h"
#include "platform/task_queue.h"
#include "platform/uuid.h"
#include "sources/decklink/blackmagic_connector_refresh.h"
#include "sources/framework/operator_source_runtime.h"
#include "sources/framework/show_source_commands.h"
#include "sources/framework/source_lifecycle_journal.h"
#include "sources/framework/source_retry_schedule.h"
#include "sources/ndi/ndi_sender_names.h"

namespace vorlantic {

class OperatorSourceCoordinator : public ShowSourceCommands,
                                  public std::enable_shared_from_this<OperatorSourceCoordinator> {
 public:
  using JournalSink = std::function<void(JournalLevel, std::string)>;

  static constexpr std::chrono::seconds retryLookInterval{1};
  static constexpr std::chrono::seconds verdictWait{2};

  // Registers the coordinator; it leaves the registry when released.
  static std::shared_ptr<OperatorSourceCoordinator> make(
      OperatorSourceSessionFactory sessionFactory, BlackmagicConnectorRefresh blackmagicConnectors,
      NDISenderNames ndiSenderNames);
  ~OperatorSourceCoordinator() override;

  // Set by the show window: saves the operator's choice in the show.
  std::function<void(const Uuid&, bool stopped)> operatorIntentDidChange;
  // Set by the live engine: gives a relay address back to the relay service.
  std::function<void(const NetworkRelayAddress&)> releaseRelayAddress;
  std::function<void()> replayDidEnterProgram;
  std::function<void()> replayDidLeaveProgram;
  // Keeps only these looks in the shared look store.
  std::function<void(const std::set<std::string>&)> keepLooks;
  // Where lines go: the show journal unless a test says otherwise.
  JournalSink journal;

  void synchronize(const std::vector<ShowInput>& inputs);
  void startEligibleSources(std::uint64_t now);
  void startRetryTimerIfNeeded();
  bool restartIfActive(const ShowInput& input);
  void startChangedType(const ShowInput& input);
  void stopAll();

  std::shared_ptr<OperatorSourceRuntime> runtime(const Uuid& for_) const override;
  std::optional<std::string> inputName(const Uuid& for_) const;

  std::set<Uuid>& operatorStartedIDs() { return operatorStartedIDs_; }
  std::set<Uuid>& operatorStoppedIDs() { return operatorStoppedIDs_; }
  const std::map<Uuid, SourceRetrySchedule>& retries() const { return retries_; }
  bool isRetryTimerRunning() const { return retryTimer_.has_value(); }
  const std::map<Uuid, std::uint64_t>& reconnectingSince() const { return reconnectingSince_; }
  const NDISignalLossEpisode& ndiSignalLoss() const { return ndiSignalLoss_; }

  // Forwarding to the input's current session; nothing without one.
  void updateSynchronizationDelay(const Uuid& inputID, const InputSynchronizationDelay& delay);
  void updateOverlayParameters(const Uuid& inputID,
                               const std::map<std::string, OverlayParameterValue>& values);
  void updateOverlayFonts(const Uuid& inputID, const std::map<std::string, OverlayTextFont>& fonts);
  void setOverlayOnAir(const Uuid& inputID, bool isOnAir);
  void reloadOverlayPackage(const Uuid& inputID) override;
  void refreshOverlayParameters(const Uuid& inputID);
  void setCaptureDemand(const Uuid& inputID, OverlaySourceCaptureDemand demand);
  void goToMediaItem(const Uuid& inputID, int index);
  void updateMediaSettings(const Uuid& inputID, const MediaFileInputSettings& settings);
  void updateImageSettings(const Uuid& inputID, const ImageInputSettings& settings);
  void refreshImages(const Uuid& inputID) override;
  void reloadWebPage(const Uuid& inputID, bool fromOrigin) override;
  void showReplayIdle(const Uuid& inputID, const ReplayPlaybackClip* clip);
  void showReplayIdle(const Uuid& inputID, const std::optional<ReplayPlaybackClip>& clip) override {
    showReplayIdle(inputID, clip ? &*clip : nullptr);
  }
  void playReplay(const Uuid& inputID, const ReplayPlaybackSequence& sequence) override;
  void stopReplay(const Uuid& inputID) override;

  void updateMediaLoudnessGains(const std::map<std::string, double>& gains);
  void updateStatistics(const StatisticsSnapshot& snapshot);
  void presentationMayHaveChanged();

  void mediaProgramRootsDidChange(const std::set<Uuid>& entered, const std::set<Uuid>& exited);
  void mediaDidEnterProgram(const Uuid& inputID);
  void mediaDidExitProgram(const Uuid& inputID);

  void keepProgramLook(const std::optional<std::string>& path);
  void noteDraftRelayAddress(const NetworkRelayAddress& address, const Uuid& madeBy);
  void settleDraftRelayAddresses(const Uuid& madeBy, const std::vector<ShowInput>& keeping);
  // Over every live coordinator.
  static std::set<std::string> relayAddressIDsInUse();
  static std::vector<NetworkRelayAddress> relayAddressesLetGo(const std::vector<ShowInput>& from,
                                                              const std::vector<ShowInput>& to);

  // The journal steps, open for tests.
  SourceLifecycleJournalEntry lifecycleJournalEntry(const Uuid& id,
                                                    const OperatorSourceLifecycleState& from,
                                                    const OperatorSourceLifecycleState& to,
                                                    std::uint64_t at);
  void journalLifecycleTransition(const Uuid& id, const OperatorSourceLifecycleState& from,
                                  const OperatorSourceLifecycleState& to);

 private:
  OperatorSourceCoordinator(OperatorSourceSessionFactory sessionFactory,
                            BlackmagicConnectorRefresh blackmagicConnectors,
                            NDISenderNames ndiSenderNames);
  OperatorSourceSession* sessionOf(const Uuid& inputID) const;
  void operatorIntent(const Uuid& id, bool stopped);
  void lifecycleChanged(const Uuid& id, const OperatorSourceLifecycleState& to);
  void retryLook();
  bool mayStartByItself(const ShowInput& input, const OperatorSourceRuntime& runtime) const;
  void keepLooksInUse();
  void ndiSignalLost(const Uuid& id, std::uint64_t at);
  void record(JournalLevel level, std::string text);

  OperatorSourceSessionFactory sessionFactory_;
  std::map<Uuid, std::shared_ptr<OperatorSourceRuntime>> runtimes_;
  std::map<Uuid, ShowInput> inputsByID_;
  std::vector<Uuid> orderedInputIDs_;
  bool hasSynchronized_ = false;
  std::set<Uuid> operatorStoppedIDs_;
  std::map<Uuid, SourceRetrySchedule> retries_;
  std::optional<RepeatingTimer> retryTimer_;
  bool isStoppingAll_ = false;
  std::map<std::string, double> loudnessGainsByPath_;
  BlackmagicConnectorRefresh blackmagicConnectors_;
  NDISenderNames ndiSenderNames_;
  std::optional<std::string> programLookPath_;
  std::map<Uuid, std::vector<NetworkRelayAddress>> draftRelayAddresses_;
  std::set<Uuid> operatorStartedIDs_;
  std::map<Uuid, std::uint64_t> reconnectingSince_;
  NDISignalLossEpisode ndiSignalLoss_;
  std::vector<TimerHandle> verdictTimers_;
};

}  // namespace vorlantic
