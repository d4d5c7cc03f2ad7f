#include "outputs/streaming/stream_encoder_group.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <set>

#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/serial_queue.h"

namespace vorlantic {
namespace stream_encoder_group {

std::string describe(const std::exception& error) {
  if (const auto* known = dynamic_cast<const Error*>(&error)) return known->description();
  return error.what();
}

constexpr std::uint64_t stoppedEncodingRun = 12;

}  // namespace stream_encoder_group

StreamEncoderGroupShape StreamEncoderGroupShape::of(const ProgramVideoEncoderSettings& video) {
  return StreamEncoderGroupShape{video.width, video.height, video.keyframeIntervalSeconds,
                                 video.codecType, video.picture};
}

// ---- governor

AdaptiveBitrateGovernor::AdaptiveBitrateGovernor(int requestedKilobits) {
  configuredKilobits = std::max(requestedKilobits, 1);
  currentKilobits = configuredKilobits;
  floorKilobits =
      requestedKilobits > 1999 ? configuredKilobits / 4 : std::min(configuredKilobits, 500);
}

std::optional<int> AdaptiveBitrateGovernor::observe(double backlogSeconds, double elapsed) {
  if (!(elapsed > 0)) return std::nullopt;
  if (backlogSeconds >= 1.5) {
    congestedSeconds += elapsed;
    clearSeconds = 0;
    if (congestedSeconds >= 3.0) {
      congestedSeconds = 0;
      const int candidate =
          std::max(floorKilobits, static_cast<int>(std::trunc(currentKilobits * 0.6)));
      if (candidate < currentKilobits) {
        currentKilobits = candidate;
        return currentKilobits;
      }
    }
    return std::nullopt;
  }
  if (backlogSeconds <= 0.3) {
    clearSeconds += elapsed;
    congestedSeconds = 0;
    if (clearSeconds >= 20.0) {
      clearSeconds = 0;
      if (currentKilobits < configuredKilobits) {
        const int candidate =
            std::min(static_cast<int>(std::trunc(currentKilobits * 1.15)) + 1, configuredKilobits);
        if (candidate > currentKilobits) {
          currentKilobits = candidate;
          return currentKilobits;
        }
      }
    }
    return std::nullopt;
  }
  congestedSeconds = 0;
  clearSeconds = 0;
  return std::nullopt;
}

// ---- closing

void StreamClosingGroup::enter() {
  std::lock_guard guard(lock_);
  ++inside_;
}

void StreamClosingGroup::leave() {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard guard(lock_);
    if (inside_ > 0) --inside_;
    if (inside_ == 0) ready.swap(waiting_);
  }
  for (auto& done : ready) done();
}

void StreamClosingGroup::notify(std::function<void()> done) {
  {
    std::lock_guard guard(lock_);
    if (inside_ > 0) {
      waiting_.push_back(std::move(done));
      return;
    }
  }
  done();
}

// ---- group

struct StreamEncoderGroup::Private {
  StreamEncoderGroupSpec spec;
  StreamTransportFactory transports;
};

std::shared_ptr<StreamEncoderGroup> StreamEncoderGroup::make(const StreamEncoderGroupSpec& spec,
                                                             StreamTransportFactory transports) {
  auto group = std::shared_ptr<StreamEncoderGroup>(
      new StreamEncoderGroup(Private{spec, std::move(transports)}));
  // The sessions' keyframe requests hold the encoder weakly; made once the group exists.
  for (const auto& credentials : spec.destinations)
    group->sessions_.push_back(group->makeSession(credentials));
  group->audioSessions_.reserve(group->sessions_.size() + 8);
  return group;
}

StreamEncoderGroup::StreamEncoderGroup(Private made)
    : key_(made.spec.key),
      frameRate_(made.spec.video.frameRate),
      width_(made.spec.video.width),
      height_(made.spec.video.height),
      shape_(StreamEncoderGroupShape::of(made.spec.video)),
      transports_(std::move(made.transports)) {
  videoEncoder_ = std::make_shared<H264ProgramEncoder>(made.spec.video);
  audioEncoder_ = std::make_unique<AACProgramEncoder>(made.spec.audio);
  scaler_ = std::make_unique<ProgramFrameScaler>(width_, height_, made.spec.video.picture);
  governor_ = AdaptiveBitrateGovernor(made.spec.video.bitrateKilobitsPerSecond);
  configuredAudioKilobits_ = made.spec.audio.bitrateKilobitsPerSecond;
  counters_.currentVideoKilobits = made.spec.video.bitrateKilobitsPerSecond;
  counters_.configuredVideoKilobits = made.spec.video.bitrateKilobitsPerSecond;
  queue_ = std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.stream-encoder");
}

StreamEncoderGroup::~StreamEncoderGroup() {
  // The queue first: what it still runs uses the encoders.
  queue_.reset();
}

std::shared_ptr<StreamDestinationSession> StreamEncoderGroup::makeSession(
    const StreamDestinationCredentials& credentials) {
  std::weak_ptr<H264ProgramEncoder> encoder = videoEncoder_;
  return StreamDestinationSession::make(
      credentials, StreamReconnectBackoff{1.0, 15.0},
      [encoder] {
        if (auto held = encoder.lock()) held->requestKeyframe();
      },
      nullptr, transports_);
}

void StreamEncoderGroup::submit(const ProgramVideoFrame& frame) {
  {
    std::lock_guard guard(lock_);
    if (pendingFrames_ > 1) {
      ++counters_.shedFrameCount;
      return;
    }
    ++pendingFrames_;
    waitingFrames_[static_cast<std::size_t>((waitingHead_ + waitingCount_) % 2)] = frame;
    ++waitingCount_;
  }
  // Captures only the pointer, so the task is stored without an allocation; the queue
  // is destroyed before the rest of the group.
  queue_->async([this] { encodeNext(); });
}

void StreamEncoderGroup::encodeNext() {
  ProgramVideoFrame frame;
  {
    std::lock_guard guard(lock_);
    if (waitingCount_ == 0) return;
    frame = std::move(waitingFrames_[static_cast<std::size_t>(waitingHead_)]);
    waitingFrames_[static_cast<std::size_t>(waitingHead_)] = ProgramVideoFrame{};
    waitingHead_ = (waitingHead_ + 1) % 2;
    --waitingCount_;
  }
  if (!isStopped_.load()) encode(frame);
  frame = ProgramVideoFrame{};
  std::lock_guard guard(lock_);
  --pendingFrames_;
}

void StreamEncoderGroup::encode(const ProgramVideoFrame& frame) {
  // The frame is used as it is when it already has the encoding's size and shape.
  std::optional<PixelBuffer> scaled;
  const PixelBuffer* picture = &frame.pixelBuffer;
  if (!(shape_.picture == StreamPicture::landscape && frame.pixelBuffer &&
        frame.pixelBuffer.width() == width_ && frame.pixelBuffer.height() == height_)) {
    scaled = scaler_->scaled(frame.pixelBuffer);
    if (!scaled) {
      recordVideoFailure("The frame could not be scaled for the encoder.");
      return;
    }
    picture = &*scaled;
  }
  const BGRAPictureView view{picture->data(), static_cast<std::ptrdiff_t>(picture->bytesPerRow()),
                             picture->width(), picture->height()};
  try {
    // The encoder calls back on this queue, within this call or a later one.
    videoEncoder_->encode(view, frame.timing, [this](H264ProgramEncoder::Result result) {
      if (auto* error = std::get_if<ProgramVideoEncoderError>(&result)) {
        recordVideoFailure(error->description());
        return;
      }
      {
        std::lock_guard guard(lock_);
        counters_.lastVideoPacketUptime = hostClockNanoseconds();
        counters_.consecutiveVideoFailureCount = 0;
        counters_.videoFailureReason.reset();
      }
      deliver(std::get<EncodedVideoPacket>(result));
    });
  } catch (const std::exception& error) {
    recordVideoFailure(stream_encoder_group::describe(error));
  }
}

std::optional<std::vector<std::uint8_t>> StreamEncoderGroup::audioConfiguration() {
  try {
    return audioEncoder_->streamConfiguration();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void StreamEncoderGroup::deliver(const EncodedVideoPacket& packet) {
  {
    std::lock_guard guard(lock_);
    ++counters_.encodedFrameCount;
  }
  const auto audio = audioConfiguration();
  std::optional<VorlanticStreamTransportConfiguration> configuration;
  std::vector<std::shared_ptr<StreamDestinationSession>> starting;
  {
    std::lock_guard guard(lock_);
    if (!hasStartedDestinations_) {
      if (!videoParameterSets_) videoParameterSets_ = packet.parameterSets;
      if (videoParameterSets_ && audio) {
        hasStartedDestinations_ = true;
        configuration = transportConfiguration(*videoParameterSets_, *audio);
        starting = sessions_;
      }
    }
  }
  if (configuration)
    for (const auto& session : starting) session->start(*configuration);
  std::vector<std::shared_ptr<StreamDestinationSession>> sessions;
  {
    std::lock_guard guard(lock_);
    sessions = sessions_;
  }
  for (const auto& session : sessions) session->enqueue(packet);
}

VorlanticStreamTransportConfiguration StreamEncoderGroup::transportConfiguration(
    const std::vector<std::uint8_t>& parameterSets,
    const std::vector<std::uint8_t>& audioConfiguration) const {
  VorlanticStreamTransportConfiguration configuration;
  configuration.width = static_cast<int>(width_);
  configuration.height = static_cast<int>(height_);
  configuration.framesPerSecond =
      frameRate_.denominator > 0
          ? static_cast<double>(frameRate_.numerator) / static_cast<double>(frameRate_.denominator)
          : 0.0;
  configuration.videoCodec = shape_.codecType == fourCharacterCode("hvc1")
                                 ? StreamTransportVideoCodec::hevc
                                 : StreamTransportVideoCodec::h264;
  configuration.videoParameterSets = parameterSets;
  configuration.sampleRate = audioEncoder_->sampleRate();
  configuration.audioStreamConfiguration = audioConfiguration;
  return configuration;
}

void StreamEncoderGroup::recordVideoFailure(const std::string& reason) {
  bool justStopped = false;
  {
    std::lock_guard guard(lock_);
    ++counters_.droppedVideoEncodeCount;
    ++counters_.consecutiveVideoFailureCount;
    counters_.videoFailureReason = reason;
    justStopped =
        counters_.consecutiveVideoFailureCount == stream_encoder_group::stoppedEncodingRun;
  }
  if (justStopped) VorlanticLog::outputs().error("Stream video has stopped encoding: {}", reason);
}

void StreamEncoderGroup::recordAudioFailure(const std::string& reason) {
  bool justStopped = false;
  {
    std::lock_guard guard(lock_);
    ++counters_.droppedAudioEncodeCount;
    ++counters_.consecutiveAudioFailureCount;
    counters_.audioFailureReason = reason;
    justStopped =
        counters_.consecutiveAudioFailureCount == stream_encoder_group::stoppedEncodingRun;
  }
  if (justStopped) VorlanticLog::outputs().error("Stream audio has stopped encoding: {}", reason);
}

void StreamEncoderGroup::encodeAudio(std::span<const float> left, std::span<const float> right,
                                     std::int64_t startFrame) {
  try {
    audioEncoder_->encode(left, right, startFrame, audioPackets_);
  } catch (const std::exception& error) {
    recordAudioFailure(stream_encoder_group::describe(error));
    return;
  }
  if (audioPackets_.empty()) return;
  {
    std::lock_guard guard(lock_);
    counters_.lastAudioPacketUptime = hostClockNanoseconds();
    counters_.consecutiveAudioFailureCount = 0;
    counters_.audioFailureReason.reset();
    audioSessions_.assign(sessions_.begin(), sessions_.end());
  }
  for (const auto& packet : audioPackets_) {
    {
      std::lock_guard guard(lock_);
      ++counters_.encodedAudioPacketCount;
    }
    for (const auto& session : audioSessions_) session->enqueue(packet);
  }
  audioSessions_.clear();
}

void StreamEncoderGroup::adaptBitrateLater(double elapsed) {
  queue_->async([this, elapsed] { adaptBitrate(elapsed); });
}

void StreamEncoderGroup::adaptBitrate(double elapsed) {
  if (isStopped_.load()) return;
  std::vector<std::shared_ptr<StreamDestinationSession>> sessions;
  {
    std::lock_guard guard(lock_);
    sessions = sessions_;
  }
  bool anyPublishing = false;
  double backlog = 0;
  for (const auto& session : sessions) {
    const StreamDestinationStatus status = session->status();
    if (!status.state.is<StreamDestinationState::Publishing>()) continue;
    backlog = anyPublishing ? std::max(backlog, status.backlogSeconds) : status.backlogSeconds;
    anyPublishing = true;
  }
  if (!anyPublishing) return;
  const auto lowered = governor_.observe(backlog, elapsed);
  if (!lowered) return;
  try {
    videoEncoder_->applyBitrate(*lowered);
  } catch (const std::exception&) {
    // The governor and the counters still show the new rate.
  }
  {
    std::lock_guard guard(lock_);
    counters_.currentVideoKilobits = governor_.currentKilobits;
    counters_.configuredVideoKilobits = governor_.configuredKilobits;
  }
  VorlanticLog::outputs().default_("Stream video bitrate is now {} of {} kbit/s", *lowered,
                                   governor_.configuredKilobits);
}

void StreamEncoderGroup::updateVideoBitrate(int kilobits) {
  queue_->async([this, kilobits] {
    if (isStopped_.load() || kilobits == governor_.configuredKilobits) return;
    governor_ = AdaptiveBitrateGovernor(kilobits);
    try {
      videoEncoder_->applyBitrate(kilobits);
    } catch (const std::exception&) {
      // As for the governor's changes: the counters show the rate asked for.
    }
    {
      std::lock_guard guard(lock_);
      counters_.currentVideoKilobits = governor_.currentKilobits;
      counters_.configuredVideoKilobits = governor_.configuredKilobits;
    }
    VorlanticLog::outputs().default_("Stream video bitrate set to {} kbit/s while running",
                                     kilobits);
  });
}

void StreamEncoderGroup::updateAudioBitrate(int kilobits) {
  if (kilobits == configuredAudioKilobits_) return;
  configuredAudioKilobits_ = kilobits;
  try {
    audioEncoder_->setBitrate(kilobits);
  } catch (const std::exception& error) {
    VorlanticLog::outputs().error("The audio encoder refused a bitrate change: {}",
                                  stream_encoder_group::describe(error));
  }
}

void StreamEncoderGroup::setDestinations(
    const std::vector<StreamDestinationCredentials>& credentials) {
  std::set<Uuid> wanted;
  for (const auto& each : credentials) wanted.insert(each.destination.id);
  std::vector<std::shared_ptr<StreamDestinationSession>> old;
  {
    std::lock_guard guard(lock_);
    old = sessions_;
  }
  std::vector<std::shared_ptr<StreamDestinationSession>> staying;
  std::set<Uuid> present;
  for (const auto& session : old) {
    const Uuid id = session->status().destinationID;
    if (wanted.count(id) == 0) {
      session->stop();
    } else {
      staying.push_back(session);
      present.insert(id);
    }
  }
  std::vector<std::shared_ptr<StreamDestinationSession>> added;
  for (const auto& each : credentials)
    if (present.insert(each.destination.id).second) added.push_back(makeSession(each));
  const auto audio = audioConfiguration();
  std::optional<VorlanticStreamTransportConfiguration> configuration;
  {
    std::lock_guard guard(lock_);
    sessions_ = staying;
    sessions_.insert(sessions_.end(), added.begin(), added.end());
    if (audioSessions_.capacity() < sessions_.size()) audioSessions_.reserve(sessions_.size() + 8);
    if (hasStartedDestinations_ && videoParameterSets_ && audio)
      configuration = transportConfiguration(*videoParameterSets_, *audio);
  }
  if (configuration) {
    // Asked for at once, so that the encoder's look-ahead passes while it connects.
    for (const auto& session : added) {
      session->start(*configuration);
      session->requestKeyframe();
    }
  }
}

void StreamEncoderGroup::stop(const std::shared_ptr<StreamClosingGroup>& closing) {
  queue_->sync([this] {
    isStopped_.store(true);
    // Packets that come out are still delivered.
    videoEncoder_->completeFrames();
  });
  std::vector<std::shared_ptr<StreamDestinationSession>> sessions;
  {
    std::lock_guard guard(lock_);
    sessions = sessions_;
  }
  for (const auto& session : sessions) {
    closing->enter();
    session->stop([closing] { closing->leave(); });
  }
}

StreamEncoderGroupCounters StreamEncoderGroup::counters() const {
  std::lock_guard guard(lock_);
  return counters_;
}

std::vector<std::shared_ptr<StreamDestinationSession>> StreamEncoderGroup::sessions() const {
  std::lock_guard guard(lock_);
  return sessions_;
}

AdaptiveBitrateGovernor StreamEncoderGroup::governor() const {
  return queue_->sync([this] { return governor_; });
}

void StreamEncoderGroup::waitForQueue() {
  queue_->sync([] {});
}

}  // namespace vorlantic
