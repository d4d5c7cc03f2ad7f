#pragma once

// The replay ring: the last stretch of Program, already encoded, as groups of pictures
// that each open with a keyframe, and its Master sound as stereo floats in a ring
// addressed by absolute frame number. It evicts whole groups from its old end so that it
// holds at most its duration and its byte budget of pictures. A cut gathers references
// to the held packets and copies none of their bytes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "outputs/encoding/h264_program_encoder.h"

namespace vorlantic {

// What a muxer needs to know of the pictures of one group: the codec's four-character
// code, the picture size and, for H.264 and HEVC, the "avcC" or "hvcC" record.
struct ReplayVideoFormat {
  std::uint32_t codecType = fourCharacterCode("avc1");
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> decoderConfiguration;

  bool operator==(const ReplayVideoFormat&) const = default;
};

using ReplayVideoSample = std::shared_ptr<const EncodedVideoPacket>;

struct ReplayGOPSegment {
  std::vector<ReplayVideoSample> samples;  // the keyframe first
  std::shared_ptr<const ReplayVideoFormat> formatDescription;
  std::int64_t startNanoseconds = 0;
  std::int64_t endNanoseconds = 0;
  std::int64_t byteCount = 0;

  static bool isKeyframe(const EncodedVideoPacket& sample) { return sample.isKeyframe; }
  // None when the keyframe carries no format: an H.264 or HEVC keyframe without its
  // parameter sets.
  static std::optional<ReplayGOPSegment> make(ReplayVideoSample keyframe, std::uint32_t codecType,
                                              std::int64_t width, std::int64_t height);
  void append(ReplayVideoSample sample);

  // A time on the nanosecond scale, halves away from zero; invalid times count as 0.
  static std::int64_t nanoseconds(const MediaTime& time);
};

struct ReplayPCMCut {
  std::int64_t startFrame = 0;
  std::vector<float> left;
  std::vector<float> right;
  std::int64_t missingLeadingFrames = 0;
  std::int64_t missingTrailingFrames = 0;

  bool operator==(const ReplayPCMCut&) const = default;
};

// Frame n lives in slot n mod capacity; the held range is [oldestFrame, newestFrame).
class ReplayPCMRing {
 public:
  ReplayPCMRing(std::int64_t sampleRate, std::int64_t durationSeconds);

  std::int64_t sampleRate() const { return sampleRate_; }
  std::int64_t capacityFrames() const { return capacityFrames_; }
  std::int64_t oldestFrame() const { return oldestFrame_; }
  std::int64_t newestFrame() const { return newestFrame_; }
  bool hasContent() const { return hasContent_; }

  // In place: never allocates.
  void write(std::int64_t startFrame, std::int64_t frameCount, std::span<const float> left,
             std::span<const float> right) noexcept;
  std::optional<ReplayPCMCut> read(std::int64_t from, std::int64_t to) const;
  void reset();

 private:
  std::size_t slot(std::int64_t frame) const noexcept;
  void zero(std::int64_t from, std::int64_t to) noexcept;

  std::int64_t sampleRate_;
  std::int64_t capacityFrames_;
  std::vector<float> left_;
  std::vector<float> right_;
  std::int64_t oldestFrame_ = 0;
  std::int64_t newestFrame_ = 0;
  bool hasContent_ = false;
};

struct ReplayClipCut {
  std::vector<ReplayVideoSample> samples;  // oldest group first
  std::shared_ptr<const ReplayVideoFormat> formatDescription;
  std::int64_t startNanoseconds = 0;
  std::int64_t endNanoseconds = 0;
  std::optional<ReplayPCMCut> audio;
  double shortfallSeconds = 0;
};

struct ProgramReplayRingStatistics {
  double heldSeconds = 0;
  std::int64_t heldByteCount = 0;
  std::int64_t segmentCount = 0;
  std::uint64_t evictedFrameCount = 0;
  std::uint64_t refusedAudioBlockCount = 0;
  std::uint64_t encodeFailureCount = 0;
  std::uint64_t resetCount = 0;
  bool isFull = false;

  bool operator==(const ProgramReplayRingStatistics&) const = default;
};

class ProgramReplayRing {
 public:
  // A duration below 1 s gives 1 s.
  ProgramReplayRing(std::int64_t durationSeconds, std::int64_t maximumByteCount,
                    std::int64_t sampleRate);

  // Each holds the lock for its whole run. The format fields say what a keyframe's
  // group holds; they are the encoder's.
  void appendVideo(ReplayVideoSample sample, std::uint32_t codecType, std::int64_t width,
                   std::int64_t height);
  void reset();
  std::optional<ReplayClipCut> cut(double lastSeconds);

  // The recorder writes sound and counters, and composes the statistics, with the lock
  // held.
  std::mutex& lock() { return lock_; }
  ReplayPCMRing& audio() { return audio_; }
  ProgramReplayRingStatistics& counters() { return counters_; }
  ProgramReplayRingStatistics statisticsLocked() const;

  std::int64_t durationSeconds() const { return durationSeconds_; }
  std::int64_t maximumByteCount() const { return maximumByteCount_; }

 private:
  double heldSecondsLocked() const;
  void evictLocked();

  std::mutex lock_;
  std::vector<ReplayGOPSegment> segments_;
  std::size_t head_ = 0;
  ReplayPCMRing audio_;
  std::int64_t durationSeconds_;
  std::int64_t maximumByteCount_;
  std::int64_t heldByteCount_ = 0;
  // Only the kept counters: evicted frames, refused blocks, encode failures, resets and
  // whether the ring is full.
  ProgramReplayRingStatistics counters_;
};

}  // namespace vorlantic
