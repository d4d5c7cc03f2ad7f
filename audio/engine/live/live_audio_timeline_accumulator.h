#pragma once

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/engine/live/brief_spin_mutex.h"
#include "audio/engine/live/function_ref.h"
#include "audio/engine/live/live_audio_mix_planes.h"
#include "platform/error.h"
#include "platform/media_host_clock.h"

namespace vorlantic {

// What the mix timeline did with the sound it was given. Counters wrap on overflow.
struct LiveAudioTimelineStatistics {
  std::uint64_t acceptedFrameCount = 0;
  std::uint64_t lateFrameCount = 0;
  std::uint64_t trimmedFrameCount = 0;
  std::uint64_t rejectedFutureFrameCount = 0;
  std::uint64_t renderedFrameCount = 0;
  std::uint64_t skippedRenderFrameCount = 0;
  std::uint64_t recoveredTimelineCount = 0;

  bool operator==(const LiveAudioTimelineStatistics&) const = default;
};

// Where one source block went: added whole or as a trimmed tail, too late, too early.
enum class LiveAudioTimelinePlacement { kept, late, early };

std::string_view toString(LiveAudioTimelinePlacement placement);

// The solo signal of a handed-out quantum.
struct SoloRender {
  const float* left = nullptr;
  const float* right = nullptr;
  std::int64_t frameCount = 0;
  // At least one frame of the quantum carried submitted solo samples.
  bool hasSignal = false;
};

class LiveAudioTimelineError : public Error {
 public:
  struct InvalidSampleRate {
    std::int64_t sampleRate;
    bool operator==(const InvalidSampleRate&) const = default;
  };
  struct InvalidQuantumFrameCount {
    std::int64_t frameCount;
    bool operator==(const InvalidQuantumFrameCount&) const = default;
  };
  struct InvalidGraceFrameCount {
    std::int64_t frameCount;
    bool operator==(const InvalidGraceFrameCount&) const = default;
  };
  struct InvalidCapacityFrameCount {
    std::int64_t frameCount;
    bool operator==(const InvalidCapacityFrameCount&) const = default;
  };
  struct InvalidMaximumRenderQuantumCount {
    std::int64_t count;
    bool operator==(const InvalidMaximumRenderQuantumCount&) const = default;
  };
  struct MismatchedSourceBufferCounts {
    std::int64_t left;
    std::int64_t right;
    bool operator==(const MismatchedSourceBufferCounts&) const = default;
  };
  struct TimestampConversionOverflow {
    bool operator==(const TimestampConversionOverflow&) const = default;
  };
  using Case = std::variant<InvalidSampleRate, InvalidQuantumFrameCount, InvalidGraceFrameCount,
                            InvalidCapacityFrameCount, InvalidMaximumRenderQuantumCount,
                            MismatchedSourceBufferCounts, TimestampConversionOverflow>;

  explicit LiveAudioTimelineError(Case value);

  const Case& value() const noexcept { return value_; }
  bool operator==(const LiveAudioTimelineError& other) const { return value_ == other.value_; }

 private:
  Case value_;
};

// The meeting point of the sources and the mixes: processed source blocks, already split
// into stereo mixes and stamped on the host clock, are added into a ring of mix planes
// indexed by absolute frame position at the show's rate; the render pass takes every
// 10 ms quantum whose end lies the grace behind now, once, and its slots are freed.
// Positions are floor-divided and slots taken by Euclidean remainder, so the axis holds
// negative positions too (a horizon before host time 0).
//
// Every buffer is allocated at construction; placing, rendering and resetting allocate
// nothing. One lock guards it all, held only to select and copy samples; the render
// handler runs without it.
class LiveAudioTimelineAccumulator {
 public:
  static constexpr std::int64_t emptyTag = std::numeric_limits<std::int64_t>::min();
  static constexpr std::int64_t defaultMaximumRenderQuantumCount = 4;
  static constexpr std::uint32_t allMixes = 0xFFFF'FFFFu;

  // Throws LiveAudioTimelineError for the first invalid argument (rate, quantum, grace,
  // capacity, quanta per pass, in that order), audio::InvalidArgumentError for a mix
  // count outside 0…32, and LiveAudioOutputError::invalidPlayoutConfiguration when the
  // ring cannot be sized or allocated.
  LiveAudioTimelineAccumulator(std::int64_t sampleRate, std::int64_t quantumFrameCount,
                               std::int64_t graceFrameCount, std::int64_t capacityFrameCount,
                               std::int64_t maximumRenderQuantumCount, std::int64_t mixCount);
  ~LiveAudioTimelineAccumulator();
  LiveAudioTimelineAccumulator(const LiveAudioTimelineAccumulator&) = delete;
  LiveAudioTimelineAccumulator& operator=(const LiveAudioTimelineAccumulator&) = delete;

  // The worker's quantum (10 ms) and first grace (100 ms) at a rate, rounded up, at least 1.
  static std::int64_t quantumFrameCount(std::int64_t sampleRate);
  static std::int64_t initialGraceFrameCount(std::int64_t sampleRate);

  // ⌊t × rate / 10⁹⌋ and ⌊f × 10⁹ / rate⌋; throw timestampConversionOverflow when the
  // result does not fit 64 bits.
  static std::int64_t framePosition(std::int64_t nanoseconds, std::int64_t sampleRate);
  static std::int64_t nanoseconds(std::int64_t framePosition, std::int64_t sampleRate);
  // The host time of a frame position; a position before time 0 throws the timestamp's
  // own MediaTimingError.
  MediaTimestamp timestamp(std::int64_t framePosition) const;

  // Adds a processed block at its presentation time; only the planes of mixes whose bit
  // is set in routeMask are added, the others stay as claimed (silent). Throws
  // timestampConversionOverflow.
  LiveAudioTimelinePlacement submit(const LiveAudioMixPlanes& planes,
                                    MediaTimestamp presentationTime,
                                    std::uint32_t routeMask = allMixes);
  // Adds a soloed strip's block to the solo ring. Throws mismatchedSourceBufferCounts or
  // timestampConversionOverflow.
  void submitSolo(std::span<const float> left, std::span<const float> right,
                  MediaTimestamp presentationTime);

  // The quantum's planes, its start time and frame position, whether the timeline jumped
  // just before it, and its solo signal.
  using RenderHandler =
      FunctionRef<void(const LiveAudioMixPlanes& planes, MediaTimestamp start,
                       std::int64_t startFrame, bool jumped, const SoloRender& solo)>;
  // Hands out every ready quantum in order, at most maximumQuantumCount (4 when absent,
  // kept within 1…4). Throws timestampConversionOverflow, or MediaTimingError for a quantum
  // that would start before time 0 (that quantum is lost, the next pass tries again).
  void renderReadyPlanes(MediaTimestamp now, std::optional<std::int64_t> maximumQuantumCount,
                         RenderHandler handler);

  // Empties the timeline: unanchored, silent, statistics zero.
  void reset();

  // Negative counts are taken as 0.
  void setGraceFrameCount(std::int64_t frameCount);
  // ⌊milliseconds × rate / 1000⌋, negative milliseconds taken as 0.
  void setGraceMilliseconds(std::int64_t milliseconds);

  LiveAudioTimelineStatistics statistics() const;

  std::int64_t sampleRate() const noexcept { return sampleRate_; }
  std::int64_t quantumFrameCount() const noexcept { return quantumFrameCount_; }
  std::int64_t graceFrameCount() const;
  std::int64_t capacityFrameCount() const noexcept { return capacityFrameCount_; }
  std::int64_t maximumRenderQuantumCount() const noexcept { return maximumRenderQuantumCount_; }
  std::int64_t mixCount() const noexcept { return mixCount_; }
  std::optional<std::int64_t> nextRenderFrame() const;

 private:
  std::int64_t slot(std::int64_t framePosition) const noexcept;
  float* accumulatedPlane(std::int64_t plane) noexcept;
  void claim(std::int64_t firstFrame, std::int64_t frameCount) noexcept;
  void add(const LiveAudioMixPlanes& planes, std::int64_t first, std::int64_t firstFrame,
           std::int64_t frameCount, std::uint32_t routeMask) noexcept;
  void takeQuantum(std::int64_t startFrame) noexcept;
  bool takeSolo(std::int64_t startFrame) noexcept;

  const std::int64_t sampleRate_;
  const std::int64_t quantumFrameCount_;
  std::int64_t graceFrameCount_;
  const std::int64_t capacityFrameCount_;
  const std::int64_t maximumRenderQuantumCount_;
  const std::int64_t mixCount_;
  std::vector<float> accumulatedPlanes_;
  std::vector<std::int64_t> frameTags_;
  std::vector<float> renderPlanes_;
  std::vector<float> accumulatedSoloLeft_;
  std::vector<float> accumulatedSoloRight_;
  std::vector<std::int64_t> soloFrameTags_;
  std::vector<float> renderSoloLeft_;
  std::vector<float> renderSoloRight_;
  std::optional<std::int64_t> lastSoloFrame_;
  bool renderSoloIsSilent_ = true;
  std::optional<std::int64_t> nextRenderFrame_;
  // A recovery that could not render yet: the next quantum handed out carries the jump.
  bool pendingJump_ = false;
  // Held by the lanes and the render pass for a copy each.
  mutable BriefSpinMutex lock_;
  LiveAudioTimelineStatistics unguardedStatistics_;
};

}  // namespace vorlantic
