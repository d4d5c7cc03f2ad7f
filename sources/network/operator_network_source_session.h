#pragma once

// The running form of one network input: a stream that arrives over SRT (listening for a
// caller on a port shared by stream ID, or calling a sender), RTMP (a sender pushes to the
// input's port) or RTSP (the input pulls a URL). Every connection is a new receiver; each
// picture and block of sound is put on the host clock (by the sender's timestamps or by
// arrival), the catch-up burst of a fresh connection is dropped, the playout delay added,
// and the sample held in the input's delay line; released pictures go to input recording,
// the sync check and the live-picture hub, sound to the live audio worker. When a stream
// ends the session writes why, clears the input's picture and sound, and opens a new
// receiver after 1, 2, 4, then 8 s (at once when a listening SRT input's caller left).
//
// An input received over the internet first has a relay session keeper keep its relay
// session open; the keeper's events say when the stream may be read from the relay.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "model/input/show_input.h"
#include "model/journal/journal_line.h"
#include "model/sources/network_input_settings.h"
#include "platform/serial_queue.h"
#include "platform/uuid.h"
#include "sources/framework/live_capture_audio_placement.h"
#include "sources/framework/network_captured_sample.h"
#include "sources/framework/operator_source_session.h"
#include "sources/framework/source_delay_configuration.h"
#include "sources/ndi/ndi_timestamp_mapper.h"
#include "sources/network/network_stream_ending.h"
#include "sources/network/vorlantic_network_receiver_stream_info.h"
#include "sources/relay/stream_relay_session_keeper.h"

namespace vorlantic {

class LiveAudioMediaScheduling;
class LiveAudioOutputController;
class LiveVideoFrameStore;
class SystemError;
class VorlanticNetworkReceiver;
class VorlanticSRTSharedListener;
struct VorlanticNetworkReceiverAudioBlock;
struct VorlanticNetworkReceiverVideoFrame;

struct NetworkPlayoutChoice {
  std::optional<std::int64_t> nanoseconds;
  bool operator==(const NetworkPlayoutChoice&) const = default;
};

struct NetworkArrivalJudge {
  struct Totals {
    std::int64_t pictures = 0;
    std::int64_t refusedPackets = 0;
    std::int64_t bytes = 0;
    bool operator==(const Totals&) const = default;
  };
  std::optional<Totals> previous;
  int seconds = 0;
  bool operator==(const NetworkArrivalJudge&) const = default;
};

class OperatorNetworkSourceSession final
    : public OperatorSourceSession,
      public std::enable_shared_from_this<OperatorNetworkSourceSession> {
 public:
  static constexpr std::int64_t outputSampleRate = 48000;
  static constexpr double readTimeoutSeconds = 3.0;
  static constexpr const char* reconnectQueueLabel =
      "fi.quolbaxen.Vorlantic.operator.network.reconnect";
  static constexpr const char* notANetworkInput = "The configured source is not a network input.";
  static constexpr const char* internetUnavailable =
      "Receiving over the internet is not available here.";

  using Journal = std::function<void(JournalLevel, std::string)>;

  struct Collaborators {
    ShowInput input;
    std::weak_ptr<LiveVideoFrameStore> liveVideoFrames;
    std::weak_ptr<LiveAudioOutputController> liveAudioOutput;
    OperatorSourceStatusHandler statusHandler;
    SourceDelayProofConfiguration delayConfiguration;
    // Told the kilobits per second that arrived when a stream arrives short; none without
    // a phone far end.
    std::function<void(std::int64_t kbps)> farEnd;
    // The show journal's lines; empty: the shared show journal.
    Journal journal;
    // The scheduling values the sound goes by; empty: those of liveAudioOutput. For tests.
    std::weak_ptr<const LiveAudioMediaScheduling> mediaScheduling;
    // Makes the relay keeper of an internet input; without one such an input is refused.
    StreamRelayKeeperFactory relayKeeperFactory;
  };

  struct DeliveryCounts {
    std::int64_t picturesReceived = 0;
    std::int64_t soundReceived = 0;
    std::int64_t soundQueued = 0;
    std::int64_t picturesReleased = 0;
    std::int64_t soundReleased = 0;
    std::int64_t soundSubmitted = 0;
    std::int64_t soundRefused = 0;
    std::int64_t soundSkipped = 0;
    std::optional<std::string> firstDelayError;
    bool operator==(const DeliveryCounts&) const = default;
  };

  static std::shared_ptr<OperatorNetworkSourceSession> make(Collaborators collaborators);
  explicit OperatorNetworkSourceSession(Collaborators collaborators);
  ~OperatorNetworkSourceSession() override;

  void start() override;
  void stop() override;
  void updateSynchronizationDelay(const InputSynchronizationDelay& delay) override;
  void setTally(bool isProgram, bool isPreview) override;
  void setPhoneOnThisNetwork(bool value) override;

  // The process-wide journal of refused SRT callers; empty: the shared show journal.
  static void setRefusalJournalForTesting(Journal journal);
  // Testing and measurement: the counts since the last end of a connection.
  DeliveryCounts deliveryCountsForTesting();

  // Measurement: a picture or a block as the receiver hands it on, on the caller's thread.
  void receivedForMeasurement(const VorlanticNetworkReceiverVideoFrame& frame,
                              const NetworkInputSettings& settings);
  void receivedForMeasurement(const VorlanticNetworkReceiverAudioBlock& block,
                              const NetworkInputSettings& settings);
  void receivedForMeasurement(const VorlanticNetworkReceiverStreamInfo& info,
                              const NetworkInputSettings& settings);
  // Measurement: builds the delay line as start() does, without opening a receiver.
  bool prepareForMeasurement();

 private:
  using DelayLine = SourceDelayRuntime<NetworkCapturedSample>;

  std::shared_ptr<DelayLine> makeDelayRuntime(const SourceDelayConfiguration& configuration);
  void openReceiver(const NetworkInputSettings& settings);
  std::shared_ptr<VorlanticSRTSharedListener> sharedListener(const NetworkInputSettings& settings);
  void received(const VorlanticNetworkReceiverStreamInfo& info,
                const std::optional<NDISourceTiming>& timing);
  void received(const VorlanticNetworkReceiverVideoFrame& frame,
                const NetworkInputSettings& settings);
  void received(const VorlanticNetworkReceiverAudioBlock& block,
                const NetworkInputSettings& settings);
  void recordPendingStreamInfo(std::int64_t width, std::int64_t height,
                               std::optional<std::uint64_t> generation);
  std::optional<std::int64_t> presentationNanoseconds(std::int64_t stream, std::int64_t arrival,
                                                      const NetworkInputSettings& settings,
                                                      bool isVideo);
  void wentLive();
  void logDelivery(const std::string& after);
  void scheduleArrivalJudgement(std::uint64_t generation, std::uint64_t since);
  void judgeArrivals(std::uint64_t generation, std::uint64_t since);
  void ended(const SystemError* error, bool opened, const NetworkInputSettings& settings);
  void relayDid(const StreamRelaySessionKeeper::Event& event, const NetworkInputSettings& settings);
  void finishRelay();
  void delayed(SourceDelayBufferedSample<NetworkCapturedSample>& sample);
  void resetAudioPresentationSchedule();
  void clearInputState();
  void report(const OperatorSourceLifecycleState& state);
  void journal(JournalLevel level, std::string text);
  const LiveAudioMediaScheduling* scheduling(std::shared_ptr<const void>& keepAlive) const;

  const ShowInput input_;
  const std::weak_ptr<LiveVideoFrameStore> liveVideoFrames_;
  const std::weak_ptr<LiveAudioOutputController> liveAudioOutput_;
  const std::weak_ptr<const LiveAudioMediaScheduling> mediaScheduling_;
  const OperatorSourceStatusHandler statusHandler_;
  const SourceDelayProofConfiguration delayConfiguration_;
  const std::function<void(std::int64_t)> farEnd_;
  const Journal journal_;
  const StreamRelayKeeperFactory relayKeeperFactory_;

  std::mutex stateLock_;
  std::shared_ptr<VorlanticNetworkReceiver> receiver_;
  std::shared_ptr<VorlanticSRTSharedListener> sharedSRTListener_;
  std::shared_ptr<StreamRelaySessionKeeper> relayKeeper_;
  // The session cancelled the receiver for a relay event: its end is no failure.
  bool closingForRelay_ = false;
  bool hasSaidCouldNotListen_ = false;
  std::shared_ptr<DelayLine> delayRuntime_;
  std::int64_t synchronizationDelayMilliseconds_ = 0;
  bool isStopped_ = false;
  int attempt_ = 0;
  bool isLive_ = false;
  double framesPerSecond_ = 30.0;
  std::optional<double> statedFramesPerSecond_;
  NetworkArrivalJudge arrivalJudge_;
  bool followsSenderClock_ = true;
  bool phoneOnThisNetwork_ = false;
  NetworkPlayoutChoice playout_;
  NDITimestampMapper mapper_;
  OpeningBurst openingBurst_;
  std::uint64_t videoSequence_ = 0;
  std::uint64_t audioSequence_ = 0;
  std::optional<std::uint64_t> liveSinceUptime_;
  std::optional<VorlanticNetworkReceiverStreamInfo> pendingStreamInfo_;
  std::uint64_t connectionGeneration_ = 0;
  bool carriesPicture_ = true;
  DeliveryCounts delivery_;

  std::mutex audioPresentationLock_;
  LiveCaptureAudioPlacement audioPlacement_;

  SerialQueue reconnectQueue_;
};

}  // namespace vorlantic
