#pragma once

// One encoding of the Program stream for every destination that shares it: one video
// encoder, one AAC encoder and one frame scaler feeding a list of destination sessions,
// with a governor that lowers the video bitrate while the destinations fall behind.

#include <array>
#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "model/outputs/output_encoding_settings.h"
#include "model/show/video_settings.h"
#include "outputs/encoding/aac_program_encoder.h"
#include "outputs/encoding/h264_program_encoder.h"
#include "outputs/streaming/stream_destination_session.h"
#include "platform/uuid.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {

class SerialQueue;

// Which encoding a group serves: the shared one, or one destination's own.
class StreamEncoderGroupKey {
 public:
  struct Shared {
    auto operator<=>(const Shared&) const = default;
  };
  struct Destination {
    Uuid id;
    auto operator<=>(const Destination&) const = default;
  };
  using Case = std::variant<Shared, Destination>;

  static StreamEncoderGroupKey shared() { return StreamEncoderGroupKey(Shared{}); }
  static StreamEncoderGroupKey destination(const Uuid& id) {
    return StreamEncoderGroupKey(Destination{id});
  }

  const Case& value() const { return value_; }
  bool isShared() const { return std::holds_alternative<Shared>(value_); }
  std::optional<Uuid> destinationID() const {
    if (const auto* own = std::get_if<Destination>(&value_)) return own->id;
    return std::nullopt;
  }
  bool operator==(const StreamEncoderGroupKey&) const = default;
  bool operator<(const StreamEncoderGroupKey& other) const { return value_ < other.value_; }

 private:
  explicit StreamEncoderGroupKey(Case value) : value_(value) {}
  Case value_;
};

// What a running group cannot change without being built anew.
struct StreamEncoderGroupShape {
  std::int64_t width = 0;
  std::int64_t height = 0;
  double keyframeIntervalSeconds = 0;
  std::uint32_t codecType = fourCharacterCode("avc1");
  StreamPicture picture = StreamPicture::landscape;

  static StreamEncoderGroupShape of(const ProgramVideoEncoderSettings& video);
  bool operator==(const StreamEncoderGroupShape&) const = default;
};

struct StreamEncoderGroupSpec {
  StreamEncoderGroupKey key = StreamEncoderGroupKey::shared();
  ProgramVideoEncoderSettings video;
  ProgramAudioEncoderSettings audio;
  std::vector<StreamDestinationCredentials> destinations;

  bool operator==(const StreamEncoderGroupSpec&) const = default;
};

struct StreamEncoderGroupCounters {
  std::uint64_t encodedFrameCount = 0;
  std::uint64_t encodedAudioPacketCount = 0;
  std::uint64_t droppedVideoEncodeCount = 0;
  std::uint64_t consecutiveVideoFailureCount = 0;
  std::optional<std::string> videoFailureReason;
  std::uint64_t droppedAudioEncodeCount = 0;
  std::uint64_t consecutiveAudioFailureCount = 0;
  std::optional<std::string> audioFailureReason;
  std::uint64_t lastVideoPacketUptime = 0;
  std::uint64_t lastAudioPacketUptime = 0;
  std::uint64_t shedFrameCount = 0;
  int currentVideoKilobits = 0;
  int configuredVideoKilobits = 0;

  bool operator==(const StreamEncoderGroupCounters&) const = default;
};

// Steps the video bitrate down after 3 s of a backlog of 1.5 s or more, and back up
// after 20 s of at most 0.3 s.
struct AdaptiveBitrateGovernor {
  int configuredKilobits = 1;
  int floorKilobits = 1;
  int currentKilobits = 1;
  double congestedSeconds = 0;
  double clearSeconds = 0;

  explicit AdaptiveBitrateGovernor(int requestedKilobits = 1);
  // The new bitrate when it changes.
  std::optional<int> observe(double backlogSeconds, double elapsed);
  bool operator==(const AdaptiveBitrateGovernor&) const = default;
};

// Destinations closing at a stop: each enters before it closes and leaves once closed.
class StreamClosingGroup {
 public:
  void enter();
  void leave();
  // Calls `done` once every entry has left (at once when none is in); any thread.
  void notify(std::function<void()> done);

 private:
  std::mutex lock_;
  int inside_ = 0;
  std::vector<std::function<void()>> waiting_;
};

class StreamEncoderGroup : public std::enable_shared_from_this<StreamEncoderGroup> {
 public:
  // Throws the video or the AAC encoder's creation error. transports: FFmpeg's unless
  // given (tests give their own).
  static std::shared_ptr<StreamEncoderGroup> make(const StreamEncoderGroupSpec& spec,
                                                  StreamTransportFactory transports = {});
  ~StreamEncoderGroup();
  StreamEncoderGroup(const StreamEncoderGroup&) = delete;
  StreamEncoderGroup& operator=(const StreamEncoderGroup&) = delete;

  const StreamEncoderGroupKey& key() const { return key_; }
  const StreamEncoderGroupShape& shape() const { return shape_; }
  const FrameRate& frameRate() const { return frameRate_; }

  // Takes the frame unless two are pending already (then it is counted as shed);
  // encodes it on the group's queue. Allocation free.
  void submit(const ProgramVideoFrame& frame);
  // The worker's queue.
  void encodeAudio(std::span<const float> left, std::span<const float> right,
                   std::int64_t startFrame);
  // The group's queue (the worker dispatches it there with adaptBitrateLater).
  void adaptBitrate(double elapsed);
  void adaptBitrateLater(double elapsed);
  // Dispatched onto the group's queue.
  void updateVideoBitrate(int kilobits);
  // The worker's queue.
  void updateAudioBitrate(int kilobits);
  void setDestinations(const std::vector<StreamDestinationCredentials>& credentials);
  // Marks the group stopped and completes the frames inside the video encoder on its
  // queue (waiting for that), then stops every session inside `closing`.
  void stop(const std::shared_ptr<StreamClosingGroup>& closing);

  // Copies under the group's lock.
  StreamEncoderGroupCounters counters() const;
  std::vector<std::shared_ptr<StreamDestinationSession>> sessions() const;
  AdaptiveBitrateGovernor governor() const;  // for tests; read on the group's queue
  bool isStopped() const { return isStopped_.load(); }
  // Frames of silence the AAC encoder has put into gaps.
  std::int64_t insertedSilence() const { return audioEncoder_->filledFrameCount(); }
  // Waits until what was queued on the group's queue before has run.
  void waitForQueue();

 private:
  struct Private;
  explicit StreamEncoderGroup(Private made);

  std::shared_ptr<StreamDestinationSession> makeSession(
      const StreamDestinationCredentials& credentials);
  void encodeNext();
  void encode(const ProgramVideoFrame& frame);
  void deliver(const EncodedVideoPacket& packet);
  void recordVideoFailure(const std::string& reason);
  void recordAudioFailure(const std::string& reason);
  VorlanticStreamTransportConfiguration transportConfiguration(
      const std::vector<std::uint8_t>& parameterSets,
      const std::vector<std::uint8_t>& audioConfiguration) const;
  std::optional<std::vector<std::uint8_t>> audioConfiguration();

  const StreamEncoderGroupKey key_;
  const FrameRate frameRate_;
  const std::int64_t width_;
  const std::int64_t height_;
  const StreamEncoderGroupShape shape_;
  const StreamTransportFactory transports_;
  std::shared_ptr<H264ProgramEncoder> videoEncoder_;
  std::unique_ptr<AACProgramEncoder> audioEncoder_;
  std::unique_ptr<ProgramFrameScaler> scaler_;

  mutable std::mutex lock_;
  std::vector<std::shared_ptr<StreamDestinationSession>> sessions_;
  std::optional<std::vector<std::uint8_t>> videoParameterSets_;
  bool hasStartedDestinations_ = false;
  StreamEncoderGroupCounters counters_;
  int pendingFrames_ = 0;
  // The frames taken and not yet picked up by the queue: at most two, in order.
  std::array<ProgramVideoFrame, 2> waitingFrames_;
  int waitingHead_ = 0;
  int waitingCount_ = 0;

  AdaptiveBitrateGovernor governor_;  // the group's queue only
  std::atomic<bool> isStopped_{false};
  int configuredAudioKilobits_ = 0;  // the worker's queue only
  // What one mix block hands on, kept so that encoding it allocates nothing; the
  // worker's queue only.
  EncodedAudioPacketList audioPackets_;
  std::vector<std::shared_ptr<StreamDestinationSession>> audioSessions_;

  // Last: destroyed first, so that what it still runs finds the rest in place.
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace vorlantic
