#include "outputs/streaming/stream_destination_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <variant>

#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/recycling_queue.h"
#include "platform/serial_queue.h"

namespace vorlantic {
namespace {

constexpr double sheddingBacklogSeconds = 8.0;

// A media time in nanoseconds; 0 when it has none.
std::int64_t nanoseconds(const MediaTime& time) {
  if (time.isValid() && time.timescale == 1'000'000'000) return time.value;
  return MediaPlaybackDeadline::nanoseconds(time).value_or(0);
}

double decodeSeconds(const EncodedVideoPacket& packet) {
  const double seconds = packet.decodeTime.seconds();
  return std::isfinite(seconds) ? seconds : 0.0;
}

}  // namespace

namespace stream_destination_session {
// The largest Low Complexity stereo AAC access unit: 6144 bits for each channel.
constexpr std::size_t largestAudioPacketBytes = 2 * 6144 / 8;
}  // namespace stream_destination_session

struct StreamDestinationSession::Private {
  StreamDestinationCredentials credentials;
  StreamReconnectBackoff backoff;
  std::function<void()> requestKeyframe;
  SerialQueue* queue;
  StreamTransportFactory transports;
};

struct StreamDestinationSession::State {
  Uuid destinationID;
  std::string name;
  std::string serverURL;
  std::string streamKey;
  std::string srtPassphrase;
  std::int64_t srtLatencyMilliseconds = 1000;
  StreamReconnectBackoff backoff;
  std::function<void()> requestKeyframe;
  StreamTransportFactory transports;
  std::unique_ptr<SerialQueue> ownQueue;
  SerialQueue* queue = nullptr;

  mutable std::mutex lock;
  std::shared_ptr<StreamTransport> transport;
  std::optional<VorlanticStreamTransportConfiguration> configuration;
  std::deque<EncodedVideoPacket> pendingVideo;
  // Reused slots whose byte buffers are swapped with `writing`, so that handing sound
  // over allocates nothing once a backlog's worth has been held.
  RecyclingQueue<EncodedAudioPacket> pendingAudio;
  EncodedAudioPacket writing;  // the session's queue only
  StreamDestinationStatus status;
  bool isShedding = true;
  bool isStopped = false;
  int attempt = 0;
  bool shedNeedsKeyframe = false;
  // A keyframe asked for on this session's behalf that has not come yet: a second
  // request would only put another keyframe right behind it.
  bool awaitsKeyframe = false;
  std::int64_t sentBeforeReconnect = 0;
  bool isDraining = false;

  double backlogSecondsLocked() const {
    std::optional<double> earliest, latest;
    const auto take = [&](double value) {
      earliest = earliest ? std::min(*earliest, value) : value;
      latest = latest ? std::max(*latest, value) : value;
    };
    if (!pendingVideo.empty()) {
      take(decodeSeconds(pendingVideo.front()));
      take(decodeSeconds(pendingVideo.back()));
    }
    if (!pendingAudio.empty()) {
      take(static_cast<double>(pendingAudio.front().presentationNanoseconds) / 1e9);
      take(static_cast<double>(pendingAudio.back().presentationNanoseconds) / 1e9);
    }
    if (!earliest || *latest <= *earliest) return 0.0;
    return *latest - *earliest;
  }
};

std::shared_ptr<StreamDestinationSession> StreamDestinationSession::make(
    StreamDestinationCredentials credentials, StreamReconnectBackoff backoff,
    std::function<void()> requestKeyframe, SerialQueue* queue, StreamTransportFactory transports) {
  return std::shared_ptr<StreamDestinationSession>(new StreamDestinationSession(Private{
      std::move(credentials), backoff, std::move(requestKeyframe), queue, std::move(transports)}));
}

StreamDestinationSession::StreamDestinationSession(Private made)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  const StreamDestination& destination = made.credentials.destination;
  s.destinationID = destination.id;
  s.name = destination.name;
  s.serverURL = destination.serverURL;
  s.streamKey = made.credentials.streamKey;
  s.srtPassphrase = destination.srtPassphrase;
  s.srtLatencyMilliseconds = destination.srtLatencyMilliseconds;
  s.backoff = made.backoff;
  s.requestKeyframe = std::move(made.requestKeyframe);
  s.transports = std::move(made.transports);
  if (!s.transports) {
    s.transports = [](const std::string& url, const std::string& key, const std::string& passphrase,
                      std::int64_t latency) -> std::unique_ptr<StreamTransport> {
      return std::make_unique<VorlanticStreamTransport>(url, key, passphrase, latency);
    };
  }
  s.status.destinationID = destination.id;
  s.status.name = destination.name;
  if (made.queue != nullptr) {
    s.queue = made.queue;
  } else {
    s.ownQueue = std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.stream-destination." +
                                               destination.id.string());
    s.queue = s.ownQueue.get();
  }
}

StreamDestinationSession::~StreamDestinationSession() {
  std::shared_ptr<StreamTransport> transport;
  {
    std::lock_guard guard(state_->lock);
    state_->isStopped = true;
    transport = std::move(state_->transport);
  }
  if (transport) transport->cancel();
  // Tasks that hold this session plainly are still queued: they run now (and find it
  // stopped), or are dropped when the queue goes from one of its own tasks.
  state_->ownQueue.reset();
  if (transport) transport->close();
}

StreamDestinationStatus StreamDestinationSession::status() const {
  std::lock_guard guard(state_->lock);
  return state_->status;
}

void StreamDestinationSession::start(VorlanticStreamTransportConfiguration configuration) {
  State& s = *state_;
  {
    std::lock_guard guard(s.lock);
    s.configuration = std::move(configuration);
    if (s.isStopped) return;
    s.status.state = StreamDestinationState::Connecting{};
    s.status.liveSinceUptimeNanoseconds.reset();
  }
  s.queue->async([self = shared_from_this()] { self->connectIsolated(); });
}

void StreamDestinationSession::connectIsolated() {
  State& s = *state_;
  std::shared_ptr<StreamTransport> transport;
  VorlanticStreamTransportConfiguration configuration;
  {
    std::lock_guard guard(s.lock);
    if (s.isStopped || !s.configuration) return;
    configuration = *s.configuration;
    transport = s.transports(s.serverURL, s.streamKey, s.srtPassphrase, s.srtLatencyMilliseconds);
    s.transport = transport;
  }
  try {
    transport->connect(configuration);
  } catch (const std::exception& error) {
    scheduleReconnect(error.what());
    return;
  }
  bool needsKeyframe = false;
  {
    std::lock_guard guard(s.lock);
    s.attempt = 0;
    s.sentBeforeReconnect = s.status.sentByteCount;
    // What waited while connecting begins at a keyframe and goes on without a hole;
    // only a session that has none yet needs one.
    needsKeyframe = s.isShedding && !s.awaitsKeyframe;
    if (needsKeyframe) s.awaitsKeyframe = true;
  }
  if (needsKeyframe && s.requestKeyframe) s.requestKeyframe();
  std::lock_guard guard(s.lock);
  if (!s.status.state.is<StreamDestinationState::Publishing>())
    s.status.liveSinceUptimeNanoseconds = hostClockNanoseconds();
  s.status.state = StreamDestinationState::Publishing{};
}

void StreamDestinationSession::requestKeyframe() {
  State& s = *state_;
  {
    std::lock_guard guard(s.lock);
    if (s.isStopped || s.awaitsKeyframe) return;
    s.awaitsKeyframe = true;
  }
  if (s.requestKeyframe) s.requestKeyframe();
}

void StreamDestinationSession::enqueue(const EncodedVideoPacket& video) {
  State& s = *state_;
  bool queued = false;
  bool needsKeyframe = false;
  {
    std::lock_guard guard(s.lock);
    if (s.isStopped) return;
    if (video.isKeyframe) s.awaitsKeyframe = false;
    if (s.isShedding) {
      if (!video.isKeyframe) {
        s.status.droppedPacketCount += 1;
        return;
      }
      s.isShedding = false;
    }
    if (s.backlogSecondsLocked() < sheddingBacklogSeconds) {
      s.pendingVideo.push_back(video);
      s.status.backlogSeconds = s.backlogSecondsLocked();
      queued = true;
    } else {
      // Too far behind: what waits is stale, so drop all video (and this packet) and
      // start again at a keyframe; the waiting sound stays.
      s.isShedding = true;
      s.status.droppedPacketCount += s.pendingVideo.size() + 1;
      s.pendingVideo.clear();
      s.shedNeedsKeyframe = true;
      s.status.backlogSeconds = s.backlogSecondsLocked();
    }
    needsKeyframe = s.shedNeedsKeyframe;
    if (needsKeyframe) {
      s.shedNeedsKeyframe = false;
      s.awaitsKeyframe = true;
    }
  }
  if (needsKeyframe && s.requestKeyframe) s.requestKeyframe();
  if (queued) drain();
}

void StreamDestinationSession::enqueue(const EncodedAudioPacket& audio) {
  State& s = *state_;
  {
    std::lock_guard guard(s.lock);
    if (s.isStopped) return;
    if (s.backlogSecondsLocked() >= sheddingBacklogSeconds) return;
    EncodedAudioPacket& slot = s.pendingAudio.pushBack();
    // Room for any packet, so that a buffer once made is never made again.
    if (slot.data.capacity() < audio.data.size())
      slot.data.reserve(
          std::max(audio.data.size(), stream_destination_session::largestAudioPacketBytes));
    slot.data.assign(audio.data.begin(), audio.data.end());
    slot.startFrame = audio.startFrame;
    slot.frameCount = audio.frameCount;
    slot.presentationNanoseconds = audio.presentationNanoseconds;
    s.status.backlogSeconds = s.backlogSecondsLocked();
  }
  drain();
}

void StreamDestinationSession::drain() {
  State& s = *state_;
  {
    std::lock_guard guard(s.lock);
    if (s.isStopped || s.isDraining) return;
    s.isDraining = true;
    // Posted under the lock, so that it is queued before a stop()'s task (which holds
    // the session) or before the destructor drains the own queue: the session outlives
    // it, and a plain pointer spares allocating a task that holds the session.
    if (s.ownQueue) {
      s.queue->async([this] { writeLoop(); });
      return;
    }
  }
  s.queue->async([self = shared_from_this()] { self->writeLoop(); });
}

void StreamDestinationSession::writeLoop() {
  State& s = *state_;
  while (true) {
    std::variant<std::monostate, bool, EncodedVideoPacket> next;  // bool: s.writing
    std::shared_ptr<StreamTransport> transport;
    {
      std::lock_guard guard(s.lock);
      if (s.isStopped) {
        s.isDraining = false;
        return;
      }
      if (!s.pendingAudio.empty()) {
        EncodedAudioPacket& front = s.pendingAudio.front();
        s.writing.data.swap(front.data);
        s.writing.startFrame = front.startFrame;
        s.writing.frameCount = front.frameCount;
        s.writing.presentationNanoseconds = front.presentationNanoseconds;
        s.pendingAudio.popFront();
        next = true;
      } else if (!s.pendingVideo.empty()) {
        next = std::move(s.pendingVideo.front());
        s.pendingVideo.pop_front();
      } else {
        s.isDraining = false;
        return;
      }
      transport = s.transport;
      if (!transport || !transport->isConnected()) {
        s.isShedding = true;
        s.status.backlogSeconds = s.backlogSecondsLocked();
        continue;
      }
    }
    try {
      if (std::holds_alternative<bool>(next)) {
        transport->writeAudioPacket(s.writing.data, s.writing.presentationNanoseconds);
      } else {
        const auto& video = std::get<EncodedVideoPacket>(next);
        transport->writeVideoPacket(video.data, nanoseconds(video.presentationTime),
                                    nanoseconds(video.decodeTime), video.isKeyframe);
      }
    } catch (const std::exception& error) {
      bool stopped = false;
      {
        std::lock_guard guard(s.lock);
        stopped = s.isStopped;
        s.isDraining = false;
      }
      if (!stopped) scheduleReconnect(error.what());
      return;
    }
    std::lock_guard guard(s.lock);
    s.status.sentByteCount = transport->writtenByteCount() + s.sentBeforeReconnect;
    s.status.backlogSeconds = s.backlogSecondsLocked();
  }
}

void StreamDestinationSession::scheduleReconnect(const std::string& reason) {
  State& s = *state_;
  std::shared_ptr<StreamTransport> transport;
  double delay = 0;
  {
    std::lock_guard guard(s.lock);
    if (s.isStopped) return;
    transport = std::move(s.transport);
    s.attempt += 1;
    s.status.state = StreamDestinationState::Reconnecting{s.attempt, reason};
    s.status.liveSinceUptimeNanoseconds.reset();
    s.status.reconnectCount += 1;
    s.status.backlogSeconds = 0;
    s.pendingVideo.clear();
    s.pendingAudio.clear();
    s.isShedding = true;
    delay = std::min(s.backoff.firstDelay * std::pow(2.0, s.attempt - 1), s.backoff.maximumDelay);
    delay = std::max(delay, 0.0);
  }
  if (transport) {
    transport->cancel();
    transport->close();
  }
  VorlanticLog::outputs().error("Stream destination reconnecting in {:g} s: {}", delay, reason);
  const auto wait =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(delay));
  s.queue->after(wait, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->connectIsolated();
  });
}

void StreamDestinationSession::stop(std::function<void()> completion) {
  State& s = *state_;
  std::shared_ptr<StreamTransport> transport;
  {
    std::lock_guard guard(s.lock);
    s.isStopped = true;
    s.pendingVideo.clear();
    s.pendingAudio.clear();
    transport = s.transport;
  }
  if (transport) transport->cancel();
  s.queue->async([self = shared_from_this(), completion = std::move(completion)] {
    State& state = *self->state_;
    std::shared_ptr<StreamTransport> closing;
    {
      std::lock_guard guard(state.lock);
      closing = std::move(state.transport);
    }
    if (closing) closing->close();
    {
      std::lock_guard guard(state.lock);
      state.status.state = StreamDestinationState::Stopped{};
      state.status.liveSinceUptimeNanoseconds.reset();
    }
    if (completion) completion();
  });
}

}  // namespace vorlantic
