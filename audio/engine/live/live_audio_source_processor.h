#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "audio/audio_block.h"
#include "audio/engine/live/function_ref.h"
#include "audio/engine/live/live_audio_mix_planes.h"
#include "audio/engine/live/live_audio_timeline_accumulator.h"
#include "audio/engine/live/media_audio_sample.h"
#include "audio/meters/input_audio_activity_level.h"
#include "audio/vorlantic_audio_resampler.h"
#include "model/audio/audio_resampling_quality.h"
#include "model/audio/input_audio_settings.h"
#include "platform/error.h"

namespace vorlantic {

class LiveAudioVST3Processing;

class LiveAudioSourceProcessorError : public Error {
 public:
  struct UnsupportedSampleRate {
    std::int64_t input;
    std::int64_t show;
    bool operator==(const UnsupportedSampleRate&) const = default;
  };
  struct InvalidConfiguration {
    bool operator==(const InvalidConfiguration&) const = default;
  };
  struct MissingMediaAudioFormat {
    bool operator==(const MissingMediaAudioFormat&) const = default;
  };
  struct UnsupportedMediaAudioFormat {
    bool operator==(const UnsupportedMediaAudioFormat&) const = default;
  };
  using Case = std::variant<UnsupportedSampleRate, InvalidConfiguration, MissingMediaAudioFormat,
                            UnsupportedMediaAudioFormat>;

  explicit LiveAudioSourceProcessorError(Case value);

  const Case& value() const noexcept { return value_; }
  bool operator==(const LiveAudioSourceProcessorError& other) const {
    return value_ == other.value_;
  }

 private:
  Case value_;
};

// The memory of the linear retimer that fits a block to a disciplined frame count.
struct StereoFrameRetimer {
  float lastLeft = 0;
  float lastRight = 0;
  bool hasPrevious = false;
  bool operator==(const StereoFrameRetimer&) const = default;
};

// One source strip's signal path: a block as stereo at the source rate is sanitised,
// resampled to the show rate, run through the strip's effects, balanced, gained,
// mute-ramped and routed into nine stereo mix planes, with a solo copy on the way.
// Everything is sized at construction for the largest block (8 192 frames) and processed
// in place: processing allocates nothing, takes no lock and never throws. One lane runs
// a processor at a time; only its counters are read elsewhere.
class LiveAudioSourceProcessor {
 public:
  static constexpr std::int64_t maximumBlockFrameCount = 8192;
  static constexpr std::int64_t normalizedCapacity = maximumBlockFrameCount + 1;
  static constexpr std::int64_t minimumSampleRate = 8000;
  static constexpr std::int64_t maximumSampleRate = 384000;
  static constexpr std::int64_t maximumDownsamplingFactor = 6;
  static constexpr std::int64_t mixCount = 9;

  struct Format {
    std::int64_t sampleRate = 0;
    std::int64_t channelCount = 0;
    bool operator==(const Format&) const = default;
  };

  // Throws LiveAudioSourceProcessorError, or the resampler's SystemError. The effect path
  // may be absent (no effects run). Only a processor made for decoded media samples gets
  // the table of their planes, and only it reads them.
  LiveAudioSourceProcessor(std::int64_t inputSampleRate, std::int64_t inputChannelCount,
                           std::int64_t showSampleRate, AudioResamplingQuality resamplingQuality,
                           std::shared_ptr<LiveAudioVST3Processing> vst3Processor,
                           std::int64_t muteFadeMilliseconds, bool readsMediaSamples = false);
  ~LiveAudioSourceProcessor();
  LiveAudioSourceProcessor(const LiveAudioSourceProcessor&) = delete;
  LiveAudioSourceProcessor& operator=(const LiveAudioSourceProcessor&) = delete;

  // The rounded rate and the channel count of a decoded sample's sound. Throws
  // missingMediaAudioFormat or unsupportedMediaAudioFormat.
  static Format mediaFormat(const MediaAudioSample& sample);
  // ⌈show × 8192 / input⌉ + 256; 0 for rates below 1.
  static std::int64_t capacityFrameCount(std::int64_t inputSampleRate, std::int64_t showSampleRate);

  // Filling the normalized buffers from a block; false (the block is skipped for this
  // strip) when it cannot be copied. Frame counts above 8 193 are refused.
  bool loadStereo(const float* left, const float* right, std::int64_t frameCount) noexcept;
  bool loadPlanarFloat32(const void* data, std::size_t dataByteCount, std::int64_t channelCount,
                         std::int64_t frameCount, std::size_t channelStrideBytes,
                         const InputAudioChannelSelection& selection) noexcept;
  bool loadMedia(const audio::AudioBlock& block,
                 const InputAudioChannelSelection& selection) noexcept;
  // Fits the loaded frameCount frames to a disciplined count linearly and returns the
  // count to process: the disciplined one when it is usable and differs, else frameCount.
  std::int64_t retime(std::int64_t frameCount,
                      std::optional<std::int64_t> disciplinedFrameCount) noexcept;

  // Where on the show's timeline the converted sound of the next block starts, the block
  // stamped presentationNanoseconds. Without a converter that is the stamp itself. A
  // converter hands out its sound in bursts (none for one block, two blocks' worth for
  // the next), so its output is laid end to end from where the run began; the run begins
  // afresh at a block whose stamp parts from the run's source frames by more than 1 ms (a
  // seek, a restart, a dropped block).
  std::int64_t placedPresentationNanoseconds(std::int64_t presentationNanoseconds) noexcept;

  using RecordingHandler = FunctionRef<void(std::span<const float>, std::span<const float>)>;
  using ActivityHandler = FunctionRef<void(std::span<const float>, std::span<const float>,
                                           const audio::SourceMeterPoint&)>;
  using SoloHandler = FunctionRef<void(std::span<const float>, std::span<const float>)>;
  // The block's mix planes and the strip's route mask (bit k = mix k).
  using OutputHandler = FunctionRef<void(const LiveAudioMixPlanes&, std::uint32_t routeMask)>;

  // Processes the loaded frames with the strip's settings and follow-Program weight.
  void processNormalized(std::int64_t frameCount, const InputAudioSettings& settings,
                         double followWeight, std::optional<RecordingHandler> recordingHandler,
                         ActivityHandler activityHandler, std::optional<SoloHandler> soloHandler,
                         OutputHandler outputHandler) noexcept;

  // Forgets the converter's and the effects' history and restarts the effect time,
  // allocating nothing while the converter has its spare ready (see prepareForNextReset).
  void reset() noexcept;
  // Off the real-time path, after a reset: readies the converter for the next one.
  void prepareForNextReset() noexcept;
  // The effects' part of reset alone, allocating nothing: for a processor about to be
  // dropped, whose converter goes with it.
  void resetEffects() noexcept;
  void setMuteFadeMilliseconds(std::int64_t milliseconds) noexcept;
  // Counts a timeline placement of frameCount frames into kept, late or early.
  void countPlacement(LiveAudioTimelinePlacement placement, std::int64_t frameCount) noexcept;

  std::int64_t inputSampleRate() const noexcept { return inputSampleRate_; }
  std::int64_t inputChannelCount() const noexcept { return inputChannelCount_; }
  std::int64_t showSampleRate() const noexcept { return showSampleRate_; }
  std::int64_t capacity() const noexcept { return capacity_; }
  bool hasResampler() const noexcept { return resampler_ != nullptr; }
  const std::shared_ptr<LiveAudioVST3Processing>& vst3Processor() const noexcept {
    return vst3Processor_;
  }
  bool readsMediaSamples() const noexcept { return !mediaAudioBuffers_.empty(); }
  std::int64_t nextVST3SampleTime() const noexcept { return nextVST3SampleTime_; }
  std::optional<float> muteLevel() const noexcept { return muteLevel_; }
  std::int64_t muteFadeFrames() const noexcept { return muteFadeFrames_; }
  const StereoFrameRetimer& clockRetimer() const noexcept { return clockRetimer_; }
  std::span<const float> normalizedLeft() const noexcept { return normalizedLeft_; }
  std::span<const float> normalizedRight() const noexcept { return normalizedRight_; }
  std::uint64_t nonFiniteInputSamples() const noexcept { return nonFiniteInputSamples_.load(); }
  std::uint64_t nonFiniteEffectSamples() const noexcept { return nonFiniteEffectSamples_.load(); }
  std::uint64_t keptFrames() const noexcept { return keptFrames_.load(); }
  std::uint64_t lateFrames() const noexcept { return lateFrames_.load(); }
  std::uint64_t earlyFrames() const noexcept { return earlyFrames_.load(); }
  std::uint64_t lastEffectNanoseconds() const noexcept { return lastEffectNanoseconds_; }

 private:
  std::int64_t inputSampleRate_;
  std::int64_t inputChannelCount_;
  std::int64_t showSampleRate_;
  std::int64_t capacity_;
  std::unique_ptr<audio::VorlanticAudioResampler> resampler_;
  std::shared_ptr<LiveAudioVST3Processing> vst3Processor_;
  std::vector<float> normalizedLeft_;
  std::vector<float> normalizedRight_;
  std::vector<float> retimeScratchLeft_;
  std::vector<float> retimeScratchRight_;
  StereoFrameRetimer clockRetimer_;
  std::vector<float> resampledLeft_;
  std::vector<float> resampledRight_;
  LiveAudioMixPlaneStorage mixed_;
  std::vector<float> soloLeft_;
  std::vector<float> soloRight_;
  std::vector<const float*> mediaAudioBuffers_;
  std::int64_t nextVST3SampleTime_ = 0;
  std::optional<float> muteLevel_;
  std::int64_t muteFadeFrames_ = 1;
  std::atomic<std::uint64_t> nonFiniteInputSamples_{0};
  std::atomic<std::uint64_t> nonFiniteEffectSamples_{0};
  std::atomic<std::uint64_t> keptFrames_{0};
  std::atomic<std::uint64_t> lateFrames_{0};
  std::atomic<std::uint64_t> earlyFrames_{0};
  std::uint64_t lastEffectNanoseconds_ = 0;
  // The converted run: where it began at the source's and at the show's rate, and the
  // frames consumed and produced since.
  struct ConvertedRun {
    std::int64_t sourceStartFrame = 0;
    std::int64_t showStartFrame = 0;
    std::int64_t consumedFrames = 0;
    std::int64_t producedFrames = 0;
  };
  std::optional<ConvertedRun> convertedRun_;
  // The mixes whose planes the last block wrote; the others hold zeros.
  std::uint32_t writtenMask_ = 0;
  // The most frames any block wrote into them.
  std::int64_t writtenFrameCount_ = 0;
};

}  // namespace vorlantic
