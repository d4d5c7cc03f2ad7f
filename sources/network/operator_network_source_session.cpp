#include "sources/network/operator_network_source_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "audio/engine/live/live_audio_output_controller.h"
#include "audio/engine/live/live_audio_worker.h"
#include "audio/meters/input_audio_activity_meter_store.h"
#include "model/journal/show_journal.h"
#include "model/sources/network_listening.h"
#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/media_host_clock.h"
#include "sources/network/vorlantic_network_receiver.h"
#include "sources/network/vorlantic_srt_shared_listener.h"
#include "video/hub/live_video_frame_store.h"
#include "video/picture/input_noise_reduction.h"

namespace vorlantic {
namespace {

constexpr std::chrono::milliseconds pendingInfoWait{2000};
constexpr std::chrono::seconds deliveryLogAfter{5};
constexpr std::chrono::seconds judgementPace{1};
constexpr double shortShare = 0.9;
constexpr std::int64_t videoReleaseLeadNanoseconds = 25'000'000;

std::mutex& refusalJournalLock() {
  static std::mutex* const lock = new std::mutex;
  return *lock;
}

OperatorNetworkSourceSession::Journal& refusalJournal() {
  static auto* const journal = new OperatorNetworkSourceSession::Journal;
  return *journal;
}

// The process-wide journal of callers the shared SRT listener refused, set once.
void journalsRefusedCallers() {
  static std::once_flag once;
  std::call_once(once, [] {
    VorlanticSRTSharedListener::setRefusalHandler([](std::int32_t port) {
      std::string line =
          fmt::format("SRT port {}: a sender with a stream ID no input expects was refused", port);
      OperatorNetworkSourceSession::Journal journal;
      {
        std::lock_guard guard(refusalJournalLock());
        journal = refusalJournal();
      }
      if (journal)
        journal(JournalLevel::notice, std::move(line));
      else
        ShowJournal::record(JournalLevel::notice, std::move(line));
    });
  });
}

std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto first = text->find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return std::nullopt;
  const auto last = text->find_last_not_of(" \t\r\n\v\f");
  return text->substr(first, last - first + 1);
}

std::vector<std::string> secretsOf(const NetworkInputSettings& settings) {
  std::vector<std::string> secrets;
  for (const auto& text : {settings.streamKey, settings.srtPassphrase, settings.srtStreamID})
    if (const auto trimmed = trimmedOrNone(text)) secrets.push_back(*trimmed);
  if (settings.relay && settings.relay->address) {
    secrets.push_back(settings.relay->address->readPassword);
    secrets.push_back(settings.relay->address->readPassphrase);
  }
  return secrets;
}

std::int64_t toward(std::int64_t value, std::int64_t divisor) { return value / divisor; }

}  // namespace

std::shared_ptr<OperatorNetworkSourceSession> OperatorNetworkSourceSession::make(
    Collaborators collaborators) {
  return std::make_shared<OperatorNetworkSourceSession>(std::move(collaborators));
}

OperatorNetworkSourceSession::OperatorNetworkSourceSession(Collaborators c)
    : input_(std::move(c.input)),
      liveVideoFrames_(std::move(c.liveVideoFrames)),
      liveAudioOutput_(std::move(c.liveAudioOutput)),
      mediaScheduling_(std::move(c.mediaScheduling)),
      statusHandler_(std::move(c.statusHandler)),
      delayConfiguration_(c.delayConfiguration),
      farEnd_(std::move(c.farEnd)),
      journal_(std::move(c.journal)),
      relayKeeperFactory_(std::move(c.relayKeeperFactory)),
      synchronizationDelayMilliseconds_(input_.synchronizationDelay.milliseconds),
      reconnectQueue_(reconnectQueueLabel) {}

OperatorNetworkSourceSession::~OperatorNetworkSourceSession() = default;

void OperatorNetworkSourceSession::setRefusalJournalForTesting(Journal journal) {
  std::lock_guard guard(refusalJournalLock());
  refusalJournal() = std::move(journal);
}

OperatorNetworkSourceSession::DeliveryCounts
OperatorNetworkSourceSession::deliveryCountsForTesting() {
  std::lock_guard guard(stateLock_);
  return delivery_;
}

void OperatorNetworkSourceSession::report(const OperatorSourceLifecycleState& state) {
  if (statusHandler_) statusHandler_(state);
}

void OperatorNetworkSourceSession::journal(JournalLevel level, std::string text) {
  if (journal_)
    journal_(level, std::move(text));
  else
    ShowJournal::record(level, std::move(text));
}

const LiveAudioMediaScheduling* OperatorNetworkSourceSession::scheduling(
    std::shared_ptr<const void>& keepAlive) const {
  if (auto override = mediaScheduling_.lock()) {
    const LiveAudioMediaScheduling* values = override.get();
    keepAlive = std::move(override);
    return values;
  }
  if (auto controller = liveAudioOutput_.lock()) {
    const LiveAudioMediaScheduling* values = controller.get();
    keepAlive = std::move(controller);
    return values;
  }
  return nullptr;
}

// Delay

void OperatorNetworkSourceSession::updateSynchronizationDelay(
    const InputSynchronizationDelay& delay) {
  const SourceDelayConfiguration configuration = SourceDelayConfiguration::make(
      input_.id, delay.milliseconds, delayConfiguration_.makeLimits());
  std::shared_ptr<DelayLine> line;
  {
    std::lock_guard guard(stateLock_);
    synchronizationDelayMilliseconds_ = delay.milliseconds;
    line = delayRuntime_;
  }
  if (line) line->update(configuration);
}

std::shared_ptr<OperatorNetworkSourceSession::DelayLine>
OperatorNetworkSourceSession::makeDelayRuntime(const SourceDelayConfiguration& configuration) {
  std::weak_ptr<OperatorNetworkSourceSession> weak = weak_from_this();
  std::weak_ptr<LiveAudioOutputController> output = liveAudioOutput_;
  return std::make_shared<DelayLine>(
      SourceDelayBuffer<NetworkCapturedSample>(configuration),
      std::string(SourceDelayQueueLabel::networkStream) + input_.id.string(),
      std::chrono::milliseconds(delayConfiguration_.pollIntervalMilliseconds),
      delayConfiguration_.statisticsIntervalMilliseconds,
      [] { return MediaHostClock::currentTimestamp(); }, liveSchedulingLead(output),
      livePresentationHold(output), MediaDuration(videoReleaseLeadNanoseconds),
      &SourceDelayMemoryLedger::shared(),
      [weak](SourceDelayBufferedSample<NetworkCapturedSample>& sample) {
        if (const auto self = weak.lock()) self->delayed(sample);
      },
      [](const SourceDelayBufferStatistics&) {},
      [weak](const std::optional<std::string>& error) {
        const auto self = weak.lock();
        if (!self || !error) return;
        std::lock_guard guard(self->stateLock_);
        if (!self->delivery_.firstDelayError) self->delivery_.firstDelayError = *error;
      });
}

// Start and stop

void OperatorNetworkSourceSession::start() {
  std::int64_t milliseconds;
  {
    std::lock_guard guard(stateLock_);
    if (receiver_ || delayRuntime_ || isStopped_) return;
    milliseconds = synchronizationDelayMilliseconds_;
  }
  const auto* settings = input_.source.as<NetworkInputSettings>();
  if (!settings) {
    report(OperatorSourceLifecycleState::offline(notANetworkInput));
    return;
  }
  if (const std::optional<std::string> problem = settings->problem()) {
    report(OperatorSourceLifecycleState::offline(*problem));
    return;
  }
  std::shared_ptr<StreamRelaySessionKeeper> keeper;
  if (settings->direction == NetworkInputDirection::internet) {
    if (!relayKeeperFactory_ || !settings->relay || !settings->relay->address) {
      report(OperatorSourceLifecycleState::offline(internetUnavailable));
      return;
    }
    std::weak_ptr<OperatorNetworkSourceSession> weak = weak_from_this();
    keeper = relayKeeperFactory_(
        *settings->relay->address, settings->relay->region,
        [weak, settings = *settings](const StreamRelaySessionKeeper::Event& event) {
          if (const auto self = weak.lock()) self->relayDid(event, settings);
        });
    if (!keeper) {
      report(OperatorSourceLifecycleState::offline(internetUnavailable));
      return;
    }
  }
  std::optional<SourceDelayConfiguration> configuration;
  try {
    configuration =
        SourceDelayConfiguration::make(input_.id, milliseconds, delayConfiguration_.makeLimits());
  } catch (const std::exception& error) {
    report(OperatorSourceLifecycleState::offline(error.what()));
    return;
  }
  std::shared_ptr<DelayLine> line = makeDelayRuntime(*configuration);
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_) return;
    delayRuntime_ = std::move(line);
    relayKeeper_ = keeper;
  }
  // An internet input opens no receiver until its keeper says a phone sends.
  if (keeper)
    keeper->start();
  else
    openReceiver(*settings);
}

bool OperatorNetworkSourceSession::prepareForMeasurement() {
  std::optional<SourceDelayConfiguration> configuration;
  try {
    configuration = SourceDelayConfiguration::make(input_.id, synchronizationDelayMilliseconds_,
                                                   delayConfiguration_.makeLimits());
  } catch (const std::exception&) {
    return false;
  }
  std::shared_ptr<DelayLine> line = makeDelayRuntime(*configuration);
  std::lock_guard guard(stateLock_);
  delayRuntime_ = std::move(line);
  return true;
}

void OperatorNetworkSourceSession::clearInputState() {
  resetAudioPresentationSchedule();
  if (const auto output = liveAudioOutput_.lock()) {
    if (const auto worker = output->worker()) worker->reset(input_.id);
    if (const auto& meters = output->inputActivityMeters()) meters->reset(input_.id);
  }
  MainQueue::shared().async([hub = liveVideoFrames_, id = input_.id] {
    if (const auto frames = hub.lock()) {
      frames->noiseReduction().discardPending(id);
      frames->removeFrame(id);
    }
  });
}

void OperatorNetworkSourceSession::stop() {
  std::shared_ptr<VorlanticNetworkReceiver> receiver;
  std::shared_ptr<DelayLine> line;
  std::shared_ptr<StreamRelaySessionKeeper> keeper;
  {
    std::lock_guard guard(stateLock_);
    if (!isStopped_) {
      isStopped_ = true;
      receiver = std::move(receiver_);
      line = std::move(delayRuntime_);
      keeper = std::move(relayKeeper_);
    }
  }
  // It ends the relay session too.
  if (keeper) keeper->stop();
  // Its end is ignored: the session is stopped.
  if (receiver) receiver->cancel();
  std::shared_ptr<VorlanticSRTSharedListener> listener;
  {
    std::lock_guard guard(stateLock_);
    listener = std::move(sharedSRTListener_);
  }
  if (listener) listener->close();
  if (line) line->stop();
  clearInputState();
  report(OperatorSourceLifecycleState::stopped());
}

void OperatorNetworkSourceSession::setTally(bool isProgram, bool isPreview) {
  // Only inputs over the internet pass their tally on, through the relay keeper.
  std::shared_ptr<StreamRelaySessionKeeper> keeper;
  {
    std::lock_guard guard(stateLock_);
    keeper = relayKeeper_;
  }
  if (keeper) keeper->setTally(StreamRelayTally{isProgram, isPreview});
}

// Relay

void OperatorNetworkSourceSession::relayDid(const StreamRelaySessionKeeper::Event& event,
                                            const NetworkInputSettings& settings) {
  using Event = StreamRelaySessionKeeper::Event;
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_) return;
  }
  const auto closeForRelay = [this] {
    std::shared_ptr<VorlanticNetworkReceiver> receiver;
    {
      std::lock_guard guard(stateLock_);
      receiver = receiver_;
      if (receiver) closingForRelay_ = true;
    }
    if (receiver) receiver->cancel();
  };
  if (const auto* preparing = std::get_if<Event::Preparing>(&event.value)) {
    closeForRelay();
    report(OperatorSourceLifecycleState::preparing(preparing->text));
  } else if (std::holds_alternative<Event::WaitingForPhone>(event.value)) {
    closeForRelay();
    report(OperatorSourceLifecycleState::waitingForSender());
  } else if (std::holds_alternative<Event::Read>(event.value)) {
    bool reading;
    {
      std::lock_guard guard(stateLock_);
      reading = receiver_ != nullptr;
    }
    if (!reading) openReceiver(settings);
  } else if (const auto* await = std::get_if<Event::AwaitOperator>(&event.value)) {
    finishRelay();
    journal(JournalLevel::notice, input_.name + " [NETWORK]: " + await->text);
    report(OperatorSourceLifecycleState::awaitingOperator(await->text));
  } else if (const auto* offline = std::get_if<Event::Offline>(&event.value)) {
    finishRelay();
    journal(JournalLevel::notice, input_.name + " [NETWORK]: " + offline->text);
    report(OperatorSourceLifecycleState::offline(offline->text));
  }
}

void OperatorNetworkSourceSession::finishRelay() {
  std::shared_ptr<VorlanticNetworkReceiver> receiver;
  std::shared_ptr<DelayLine> line;
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_) return;
    isStopped_ = true;
    receiver = std::move(receiver_);
    line = std::move(delayRuntime_);
    // Its run loop has ended; it is not stopped here.
    relayKeeper_.reset();
  }
  if (receiver) receiver->cancel();
  if (line) line->stop();
  clearInputState();
}

void OperatorNetworkSourceSession::setPhoneOnThisNetwork(bool value) {
  std::lock_guard guard(stateLock_);
  phoneOnThisNetwork_ = value;
}

// Connections

std::shared_ptr<VorlanticSRTSharedListener> OperatorNetworkSourceSession::sharedListener(
    const NetworkInputSettings& settings) {
  journalsRefusedCallers();
  std::lock_guard guard(stateLock_);
  if (!sharedSRTListener_)
    sharedSRTListener_ = std::make_shared<VorlanticSRTSharedListener>(
        static_cast<std::int32_t>(effectivePort(settings)), trimmedOrNone(settings.srtStreamID),
        trimmedOrNone(settings.srtPassphrase),
        static_cast<std::int32_t>(settings.resolvedLatencyMilliseconds()));
  return sharedSRTListener_;
}

void OperatorNetworkSourceSession::openReceiver(const NetworkInputSettings& settings) {
  std::shared_ptr<VorlanticNetworkReceiver> receiver;
  if (sharesSRTPort(settings)) {
    receiver = VorlanticNetworkReceiver::make(sharedListener(settings), outputSampleRate);
  } else {
    std::optional<NetworkReceiverEndpoint> endpoint = receiverEndpoint(settings);
    // The settings' problem check has refused every input without one.
    if (!endpoint) return;
    receiver = VorlanticNetworkReceiver::make(std::move(endpoint->url),
                                              std::move(endpoint->options), outputSampleRate);
  }
  receiver->setReadTimeout(readTimeoutSeconds);
  // A calling input's open that hears nothing ends after the read time-out, so that it
  // reconnects; a listening input waits for its sender until it is cancelled.
  receiver->setOpensWithinReadTimeout(settings.direction != NetworkInputDirection::listen);
  receiver->setLogSecrets(secretsOf(settings));
  std::weak_ptr<OperatorNetworkSourceSession> weak = weak_from_this();
  receiver->setInfoHandler(
      [weak, timing = settings.timing](const VorlanticNetworkReceiverStreamInfo& info) {
        if (const auto self = weak.lock()) self->received(info, timing);
      });
  receiver->setVideoHandler([weak, settings](const VorlanticNetworkReceiverVideoFrame& frame) {
    if (const auto self = weak.lock()) self->received(frame, settings);
  });
  receiver->setAudioHandler([weak, settings](const VorlanticNetworkReceiverAudioBlock& block) {
    if (const auto self = weak.lock()) self->received(block, settings);
  });
  std::weak_ptr<VorlanticNetworkReceiver> weakReceiver = receiver;
  receiver->setEndHandler([weak, weakReceiver, settings](const SystemError* error) {
    const auto self = weak.lock();
    if (!self) return;
    const auto ending = weakReceiver.lock();
    self->ended(error, ending && ending->hasOpened(), settings);
  });
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_) return;
    receiver_ = receiver;
    isLive_ = false;
    liveSinceUptime_.reset();
    pendingStreamInfo_.reset();
    ++connectionGeneration_;
    playout_ = {};
    carriesPicture_ = true;
    statedFramesPerSecond_.reset();
    arrivalJudge_ = {};
  }
  report(settings.direction == NetworkInputDirection::listen
             ? OperatorSourceLifecycleState::waitingForSender()
             : OperatorSourceLifecycleState::starting());
  receiver->start();
}

void OperatorNetworkSourceSession::received(const VorlanticNetworkReceiverStreamInfo& info,
                                            const std::optional<NDISourceTiming>& timing) {
  const bool incomplete = info.videoCodec && (info.width < 1 || info.height < 1);
  std::uint64_t generation;
  {
    std::lock_guard guard(stateLock_);
    if (info.framesPerSecond >= 1 && info.framesPerSecond <= 240) {
      framesPerSecond_ = info.framesPerSecond;
      statedFramesPerSecond_ = info.framesPerSecond;
    } else {
      statedFramesPerSecond_.reset();
    }
    followsSenderClock_ = timing ? *timing == NDISourceTiming::sender : info.videoCodec.has_value();
    pendingStreamInfo_ = incomplete ? std::optional(info) : std::nullopt;
    carriesPicture_ = info.videoCodec.has_value();
    generation = connectionGeneration_;
  }
  if (!incomplete) {
    journal(JournalLevel::info, NetworkStreamJournalEntry::text(input_.name, info));
    return;
  }
  std::weak_ptr<OperatorNetworkSourceSession> weak = weak_from_this();
  reconnectQueue_.after(pendingInfoWait, [weak, generation] {
    if (const auto self = weak.lock()) self->recordPendingStreamInfo(0, 0, generation);
  });
}

void OperatorNetworkSourceSession::receivedForMeasurement(
    const VorlanticNetworkReceiverStreamInfo& info, const NetworkInputSettings& settings) {
  received(info, settings.timing);
}

void OperatorNetworkSourceSession::recordPendingStreamInfo(
    std::int64_t width, std::int64_t height, std::optional<std::uint64_t> generation) {
  std::optional<VorlanticNetworkReceiverStreamInfo> info;
  {
    std::lock_guard guard(stateLock_);
    if (generation && *generation != connectionGeneration_) return;
    info = std::move(pendingStreamInfo_);
    pendingStreamInfo_.reset();
  }
  if (info)
    journal(JournalLevel::info, NetworkStreamJournalEntry::text(input_.name, *info, width, height));
}

void OperatorNetworkSourceSession::received(const VorlanticNetworkReceiverVideoFrame& frame,
                                            const NetworkInputSettings& settings) {
  std::uint64_t sequence;
  bool wasLive;
  std::shared_ptr<DelayLine> line;
  double framesPerSecond;
  {
    std::lock_guard guard(stateLock_);
    sequence = ++videoSequence_;
    wasLive = isLive_;
    isLive_ = true;
    if (!wasLive) liveSinceUptime_ = hostClockNanoseconds();
    attempt_ = 0;
    line = delayRuntime_;
    framesPerSecond = framesPerSecond_;
  }
  if (!wasLive) {
    recordPendingStreamInfo(frame.pixelBuffer.width(), frame.pixelBuffer.height(), std::nullopt);
    wentLive();
  }
  {
    std::lock_guard guard(stateLock_);
    ++delivery_.picturesReceived;
  }
  if (!line) return;
  const std::optional<std::int64_t> presentation = presentationNanoseconds(
      frame.presentationNanoseconds, frame.arrivalHostNanoseconds, settings, true);
  if (!presentation || *presentation < 0) return;
  TimestampedMediaSampleDescriptor descriptor;
  descriptor.sourceID = input_.id;
  descriptor.streamKind = MediaStreamKind::video;
  try {
    descriptor.timing.presentationTime = MediaTimestamp(*presentation);
    descriptor.timing.duration = MediaDuration(
        static_cast<std::int64_t>(1e9 / (framesPerSecond <= 1 ? 1.0 : framesPerSecond)));
  } catch (const std::exception&) {
    return;
  }
  descriptor.timing.sequenceNumber = sequence;
  const auto hub = liveVideoFrames_.lock();
  enqueueThroughNoiseReduction(line, descriptor, frame.pixelBuffer, input_.id,
                               hub ? &hub->noiseReduction() : nullptr);
}

void OperatorNetworkSourceSession::receivedForMeasurement(
    const VorlanticNetworkReceiverVideoFrame& frame, const NetworkInputSettings& settings) {
  received(frame, settings);
}

void OperatorNetworkSourceSession::received(const VorlanticNetworkReceiverAudioBlock& block,
                                            const NetworkInputSettings& settings) {
  if (block.presentationNanoseconds < 0 || block.frameCount <= 0) return;
  std::uint64_t sequence;
  bool firstSound = false;
  std::shared_ptr<DelayLine> line;
  {
    std::lock_guard guard(stateLock_);
    sequence = ++audioSequence_;
    ++delivery_.soundReceived;
    if (!carriesPicture_) {
      firstSound = !isLive_;
      isLive_ = true;
      if (firstSound) liveSinceUptime_ = hostClockNanoseconds();
      attempt_ = 0;
    }
    line = delayRuntime_;
  }
  if (firstSound) wentLive();
  if (!line) return;
  const std::optional<std::int64_t> presentation = presentationNanoseconds(
      block.presentationNanoseconds, block.arrivalHostNanoseconds, settings, false);
  if (!presentation || *presentation < 0) return;
  NetworkAudioSample sample;
  sample.descriptor.sourceID = input_.id;
  sample.descriptor.streamKind = MediaStreamKind::audio;
  try {
    sample.descriptor.timing.presentationTime = MediaTimestamp(*presentation);
    sample.descriptor.timing.duration =
        MediaDuration(block.frameCount * 1'000'000'000 / outputSampleRate);
  } catch (const std::exception&) {
    return;
  }
  sample.descriptor.timing.sequenceNumber = sequence;
  sample.sampleRate = outputSampleRate;
  sample.channelCount = 2;
  sample.sampleCount = block.frameCount;
  sample.channelStrideBytes = static_cast<std::size_t>(block.frameCount) * sizeof(float);
  // The block's one buffer already holds all left samples, then all right samples.
  sample.data = block.samples->data();
  sample.storage = block.samples;
  const auto bytes = static_cast<std::int64_t>(sample.dataByteCount());
  const TimestampedMediaSampleDescriptor descriptor = sample.descriptor;
  {
    std::lock_guard guard(stateLock_);
    ++delivery_.soundQueued;
  }
  line->enqueue(descriptor, NetworkCapturedSample::audio(std::move(sample)), bytes);
}

void OperatorNetworkSourceSession::receivedForMeasurement(
    const VorlanticNetworkReceiverAudioBlock& block, const NetworkInputSettings& settings) {
  received(block, settings);
}

std::optional<std::int64_t> OperatorNetworkSourceSession::presentationNanoseconds(
    std::int64_t stream, std::int64_t arrival, const NetworkInputSettings& settings, bool isVideo) {
  bool playoutLineDue = false;
  std::int64_t playoutMilliseconds = 0;
  bool phone = false;
  std::int64_t playout;
  std::int64_t host;
  NDITimestampMapper::Mapping mapping;
  {
    std::lock_guard guard(stateLock_);
    if (!openingBurst_.admit(stream, arrival, isVideo)) return std::nullopt;
    if (!playout_.nanoseconds) {
      phone = phoneOnThisNetwork_;
      playoutMilliseconds = settings.playoutMilliseconds(phone);
      playout_.nanoseconds = playoutMilliseconds * 1'000'000;
      playoutLineDue = true;
    }
    playout = *playout_.nanoseconds;
    if (followsSenderClock_) {
      mapping = mapper_.hostTimeNanoseconds(
          stream / 100, arrival,
          isVideo ? NDITimestampMapper::Stream::video : NDITimestampMapper::Stream::audio);
      host = mapping.hostTimeNanoseconds;
    } else {
      host = arrival;
    }
  }
  if (playoutLineDue && sharesSRTPort(settings))
    journal(JournalLevel::info,
            NetworkPlayoutJournalEntry::text(input_.name, playoutMilliseconds, phone));
  if (const auto& separation = mapping.separation) {
    const std::int64_t gap = separation->offsetGapNanoseconds;
    journal(JournalLevel::notice,
            fmt::format("{}: its sender's {} timestamps run {:.1f} s ahead of the other's; "
                        "picture and sound are each placed as they arrive",
                        input_.name, gap < 0 ? "sound" : "picture",
                        std::abs(static_cast<double>(gap)) / 1e9));
    VorlanticLog::video().default_(
        "Network input {}: {} moved by {} ms to its arrival; picture and sound timestamps {} ms "
        "apart",
        input_.name,
        separation->movedStream == NDITimestampMapper::Stream::video ? "picture" : "sound",
        toward(separation->movedByNanoseconds, 1'000'000), toward(gap, 1'000'000));
  }
  if (const auto& reanchor = mapping.reanchor) {
    const std::int64_t step = reanchor->stepNanoseconds;
    const std::int64_t span = reanchor->spanNanoseconds;
    std::int64_t ppm = 0;
    if (span >= 1 && !__builtin_mul_overflow(step, std::int64_t{1'000'000}, &ppm)) ppm /= span;
    VorlanticLog::video().default_(
        "Network input {}: the sender's clock was corrected by {} ms over {} s ({} ppm)",
        input_.name, toward(step, 1'000'000), toward(span, 1'000'000'000), ppm);
  }
  std::int64_t result;
  if (__builtin_add_overflow(host, playout, &result)) return std::nullopt;
  return result;
}

void OperatorNetworkSourceSession::wentLive() {
  report(OperatorSourceLifecycleState::running());
  std::weak_ptr<OperatorNetworkSourceSession> weak = weak_from_this();
  reconnectQueue_.after(deliveryLogAfter, [weak] {
    if (const auto self = weak.lock()) self->logDelivery("5 s live");
  });
  std::uint64_t generation;
  {
    std::lock_guard guard(stateLock_);
    generation = connectionGeneration_;
  }
  scheduleArrivalJudgement(generation, hostClockNanoseconds());
}

void OperatorNetworkSourceSession::logDelivery(const std::string& after) {
  DeliveryCounts d;
  {
    std::lock_guard guard(stateLock_);
    d = delivery_;
  }
  VorlanticLog::video().default_(
      "Network input {} after {}: pictures {} received, {} released; sound {} received, {} "
      "queued, {} released, {} taken by the mixer, {} refused (no mix running, or behind), {} "
      "skipped; delay buffer: {}",
      input_.name, after, d.picturesReceived, d.picturesReleased, d.soundReceived, d.soundQueued,
      d.soundReleased, d.soundSubmitted, d.soundRefused, d.soundSkipped,
      d.firstDelayError.value_or("no error"));
}

void OperatorNetworkSourceSession::scheduleArrivalJudgement(std::uint64_t generation,
                                                            std::uint64_t since) {
  if (!farEnd_) return;
  std::weak_ptr<OperatorNetworkSourceSession> weak = weak_from_this();
  reconnectQueue_.after(judgementPace, [weak, generation, since] {
    if (const auto self = weak.lock()) self->judgeArrivals(generation, since);
  });
}

void OperatorNetworkSourceSession::judgeArrivals(std::uint64_t generation, std::uint64_t since) {
  const std::uint64_t now = hostClockNanoseconds();
  std::optional<std::int64_t> shortKbps;
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_ || !isLive_ || connectionGeneration_ != generation || !receiver_) return;
    const NetworkArrivalJudge::Totals totals{delivery_.picturesReceived,
                                             receiver_->refusedPacketCount(),
                                             receiver_->receivedByteCount()};
    if (arrivalJudge_.previous) {
      const double span = static_cast<double>(now - since) / 1e9;
      if (span > 0 && ++arrivalJudge_.seconds > 3) {
        const NetworkArrivalJudge::Totals& before = *arrivalJudge_.previous;
        const std::int64_t pictures = totals.pictures - before.pictures;
        const std::int64_t refused = totals.refusedPackets - before.refusedPackets;
        const std::int64_t bytes = std::max<std::int64_t>(0, totals.bytes - before.bytes);
        const bool fewPictures =
            carriesPicture_ && statedFramesPerSecond_ && *statedFramesPerSecond_ > 0 &&
            span * *statedFramesPerSecond_ * shortShare > static_cast<double>(pictures);
        if (fewPictures || refused >= 1)
          shortKbps = static_cast<std::int64_t>(static_cast<double>(bytes) * 8 / 1000 / span);
      }
    }
    arrivalJudge_.previous = totals;
  }
  if (shortKbps) farEnd_(*shortKbps);
  scheduleArrivalJudgement(generation, now);
}

// Release

void OperatorNetworkSourceSession::delayed(
    SourceDelayBufferedSample<NetworkCapturedSample>& sample) {
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_) return;
  }
  if (const NetworkAudioSample* sound = sample.payload.asAudio()) {
    {
      std::lock_guard guard(stateLock_);
      ++delivery_.soundReleased;
    }
    std::shared_ptr<const void> keepAlive;
    const LiveAudioMediaScheduling* values = scheduling(keepAlive);
    const LiveCaptureAudioBlock block{input_.id, sound->sampleCount, sound->sampleRate,
                                      sample.descriptor.timing.presentationTime};
    NetworkAudioSample released = *sound;
    released.descriptor = sample.descriptor;
    bool submitted = false;
    bool refused = false;
    const auto placement = placeLiveCaptureAudio(
        audioPresentationLock_, audioPlacement_, values, block,
        [&](const LiveCaptureAudioPlacement::Placement& placed) {
          const auto output = liveAudioOutput_.lock();
          const auto worker = output ? output->worker() : nullptr;
          if (worker && worker->submit(static_cast<const PlanarFloat32AudioBlock&>(released),
                                       *placed.presentationTime, placed.frameCount))
            submitted = true;
          else
            refused = true;
        },
        std::string_view(input_.name));
    std::lock_guard guard(stateLock_);
    if (!placement.presentationTime)
      ++delivery_.soundSkipped;
    else if (submitted)
      ++delivery_.soundSubmitted;
    else if (refused)
      ++delivery_.soundRefused;
    return;
  }
  NetworkVideoSample* picture = sample.payload.asVideo();
  if (!picture) return;
  {
    std::lock_guard guard(stateLock_);
    ++delivery_.picturesReleased;
  }
  PixelBuffer clean = InputNoiseReduction::cleanPicture(picture->pixelBuffer);
  const auto hub = liveVideoFrames_.lock();
  if (!hub) return;
  const std::int64_t at = sample.descriptor.timing.presentationTime.nanoseconds();
  hub->inputRecordingTaps().submit(input_.id, InputRecordingVideoFrame::pixelBuffer(clean), at);
  hub->syncCheckTaps().submit(input_.id, InputRecordingVideoFrame::pixelBuffer(clean), at);
  hub->publish(sample.descriptor,
               LiveVideoFrameSurface::pixelBuffer(std::move(picture->pixelBuffer)), true);
}

void OperatorNetworkSourceSession::resetAudioPresentationSchedule() {
  std::lock_guard guard(audioPresentationLock_);
  audioPlacement_ = LiveCaptureAudioPlacement();
}

// Endings

void OperatorNetworkSourceSession::ended(const SystemError* error, bool opened,
                                         const NetworkInputSettings& settings) {
  std::optional<std::uint64_t> liveSince;
  int attempt;
  std::shared_ptr<DelayLine> line;
  bool closingForRelay;
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_) return;
    closingForRelay = closingForRelay_;
    closingForRelay_ = false;
    receiver_.reset();
    if (isLive_ && !closingForRelay) liveSince = liveSinceUptime_;
    isLive_ = false;
    liveSinceUptime_.reset();
    mapper_ = NDITimestampMapper();
    openingBurst_ = OpeningBurst();
    attempt = ++attempt_;
  }
  recordPendingStreamInfo(0, 0, std::nullopt);
  if (liveSince) {
    const double liveSeconds = static_cast<double>(hostClockNanoseconds() - *liveSince) / 1e9;
    journal(JournalLevel::notice,
            NetworkStreamEnding(error, readTimeoutSeconds).journalLine(input_.name, liveSeconds));
  }
  logDelivery("the stream ended");
  {
    std::lock_guard guard(stateLock_);
    delivery_ = DeliveryCounts();
    line = delayRuntime_;
  }
  if (line) line->reset();
  clearInputState();
  if (error)
    VorlanticLog::video().default_("Network input {} ended: {}", input_.name,
                                   VorlanticLog::Private(error->description()));

  // The keeper's next read opens the next receiver of an internet input.
  if (settings.direction == NetworkInputDirection::internet) {
    if (!closingForRelay) report(OperatorSourceLifecycleState::reconnecting());
    return;
  }

  const bool listens = settings.direction == NetworkInputDirection::listen;
  if (opened) {
    std::lock_guard guard(stateLock_);
    hasSaidCouldNotListen_ = false;
  }
  // The retry is due before the state is told, so whoever sees the state sees it pending.
  std::chrono::seconds pause{0};
  if (!(sharesSRTPort(settings) && opened))
    pause = attempt <= 1   ? std::chrono::seconds(1)
            : attempt == 2 ? std::chrono::seconds(2)
            : attempt == 3 ? std::chrono::seconds(4)
                           : std::chrono::seconds(8);
  std::weak_ptr<OperatorNetworkSourceSession> weak = weak_from_this();
  reconnectQueue_.after(pause, [weak, settings] {
    const auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard guard(self->stateLock_);
      if (self->isStopped_) return;
    }
    self->openReceiver(settings);
  });

  if (error && error->code() == -13) {
    journal(JournalLevel::notice,
            input_.name + " [NETWORK]: a push with the wrong stream key was refused");
    report(listens ? OperatorSourceLifecycleState::waitingForSender()
                   : OperatorSourceLifecycleState::reconnecting());
  } else if (!listens) {
    report(OperatorSourceLifecycleState::reconnecting());
  } else if (opened || !error) {
    report(OperatorSourceLifecycleState::waitingForSender());
  } else {
    const std::string text = error->description();
    bool hadSaid;
    {
      std::lock_guard guard(stateLock_);
      hadSaid = hasSaidCouldNotListen_;
      hasSaidCouldNotListen_ = true;
    }
    if (!hadSaid)
      journal(JournalLevel::notice, sharesSRTPort(settings)
                                        ? fmt::format("{} [NETWORK]: {}", input_.name, text)
                                        : fmt::format("{} [NETWORK]: port {}: {}", input_.name,
                                                      effectivePort(settings), text));
    report(OperatorSourceLifecycleState::offline(text));
  }
}

}  // namespace vorlantic
