#pragma once

// One encoding carried to one server: a backlog of packets written in order through a
// stream transport on the session's own queue; video is shed (until the next
// keyframe) when the backlog reaches 8 s, and every connect or write failure
// reconnects after a doubling delay.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "model/outputs/stream_destination.h"
#include "outputs/encoding/aac_program_encoder.h"
#include "outputs/encoding/h264_program_encoder.h"
#include "outputs/streaming/vorlantic_stream_transport.h"
#include "platform/uuid.h"

namespace vorlantic {

class SerialQueue;

struct StreamDestinationCredentials {
  StreamDestination destination;
  std::string streamKey;  // RTMP: the key to publish with; SRT: the stream ID

  bool operator==(const StreamDestinationCredentials&) const = default;
};

struct StreamReconnectBackoff {
  double firstDelay = 1.0;     // seconds
  double maximumDelay = 15.0;  // seconds

  bool operator==(const StreamReconnectBackoff&) const = default;
};

class StreamDestinationState {
 public:
  struct Stopped {
    bool operator==(const Stopped&) const = default;
  };
  struct Connecting {
    bool operator==(const Connecting&) const = default;
  };
  struct Publishing {
    bool operator==(const Publishing&) const = default;
  };
  struct Reconnecting {
    int attempt = 0;  // failures since the last successful connection
    std::string reason;
    bool operator==(const Reconnecting&) const = default;
  };
  using Case = std::variant<Stopped, Connecting, Publishing, Reconnecting>;

  StreamDestinationState() = default;
  // A state is its case.
  template <class T>
  requires std::is_constructible_v<Case, T> StreamDestinationState(T value)
      : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  const Case& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  bool operator==(const StreamDestinationState&) const = default;

 private:
  Case value_ = Stopped{};
};

struct StreamDestinationStatus {
  Uuid destinationID;
  std::string name;
  StreamDestinationState state;
  std::optional<std::uint64_t> liveSinceUptimeNanoseconds;
  std::int64_t sentByteCount = 0;
  std::uint64_t droppedPacketCount = 0;
  std::uint64_t reconnectCount = 0;
  double backlogSeconds = 0;
  int encoderBitrateKilobits = 0;
  int configuredEncoderBitrateKilobits = 0;
  std::optional<std::string> encoderFailureReason;

  bool operator==(const StreamDestinationStatus&) const = default;
};

// Makes one connection attempt's transport: address, key, SRT passphrase and latency.
using StreamTransportFactory = std::function<std::unique_ptr<StreamTransport>(
    const std::string& serverURL, const std::string& streamKey, const std::string& passphrase,
    std::int64_t latencyMilliseconds)>;

class StreamDestinationSession : public std::enable_shared_from_this<StreamDestinationSession> {
 public:
  // queue: the session's queue, or none for one of its own
  // ("fi.quolbaxen.Vorlantic.stream-destination." and the destination id). transports:
  // FFmpeg's unless given.
  static std::shared_ptr<StreamDestinationSession> make(StreamDestinationCredentials credentials,
                                                        StreamReconnectBackoff backoff,
                                                        std::function<void()> requestKeyframe,
                                                        SerialQueue* queue = nullptr,
                                                        StreamTransportFactory transports = {});
  ~StreamDestinationSession();
  StreamDestinationSession(const StreamDestinationSession&) = delete;
  StreamDestinationSession& operator=(const StreamDestinationSession&) = delete;

  // Stores the configuration, shows connecting and connects on the session's queue.
  void start(VorlanticStreamTransportConfiguration configuration);
  // Any thread: asks for a keyframe for this session, unless one it asked for is still
  // to come. A session that connects while it has none asks by itself.
  void requestKeyframe();
  void enqueue(const EncodedVideoPacket& video);
  void enqueue(const EncodedAudioPacket& audio);
  // Any thread; for good. Cancels a blocking connect or write at once; the completion
  // runs on the session's queue once the transport is closed.
  void stop(std::function<void()> completion = {});

  StreamDestinationStatus status() const;

 private:
  struct Private;
  explicit StreamDestinationSession(Private);
  struct State;

  void drain();
  void writeLoop();
  void connectIsolated();
  void scheduleReconnect(const std::string& reason);

  std::unique_ptr<State> state_;
};

}  // namespace vorlantic
