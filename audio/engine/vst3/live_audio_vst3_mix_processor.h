#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/engine/live/live_audio_mix_planes.h"
#include "audio/engine/live/stereo_latency_compensator.h"
#include "audio/engine/vst3/live_audio_vst3_processing_path.h"

namespace vorlantic {

class LiveAudioSourceLanes;

// Runs the mixes' effects on each rendered quantum: the bus paths in parallel on the mix
// lanes, the Master path after the returns, and the delays that keep every mix equally
// late: mixes without bus effects wait for the bus alignment before they meet the
// processed buses, and the buses wait for the Master latency after the Master effects.
// Called only from the render pass; processing allocates nothing.
class LiveAudioVST3MixProcessor {
 public:
  // processors by mix index (0 Master, 1 … 8 buses A … H); none for a mix without a path.
  LiveAudioVST3MixProcessor(std::vector<std::shared_ptr<LiveAudioVST3Processing>> processors,
                            std::int64_t busAlignmentFrameCount,
                            std::int64_t masterLatencyFrameCount, LiveAudioSourceLanes* lanes);

  void processBuses(const LiveAudioMixPlanes& planes, std::int64_t continuousSampleTime,
                    bool isDiscontinuous) noexcept;
  void processMaster(const LiveAudioMixPlanes& planes, std::int64_t continuousSampleTime) noexcept;
  void retime(std::int64_t busAlignmentFrameCount, std::int64_t masterLatencyFrameCount) noexcept;

  const std::vector<std::shared_ptr<LiveAudioVST3Processing>>& processors() const noexcept {
    return processors_;
  }
  const std::vector<std::unique_ptr<StereoLatencyCompensator>>& alignments() const noexcept {
    return alignments_;
  }
  const std::vector<std::unique_ptr<StereoLatencyCompensator>>& afterMaster() const noexcept {
    return afterMaster_;
  }

 private:
  struct MixChainWork {
    LiveAudioVST3Processing* processor = nullptr;
    float* left = nullptr;
    float* right = nullptr;
    std::int64_t frameCount = 0;
    std::int64_t continuousSampleTime = 0;
    void operator()() const noexcept {
      processor->process(left, right, frameCount, continuousSampleTime);
    }
  };

  std::vector<std::shared_ptr<LiveAudioVST3Processing>> processors_;
  std::vector<std::unique_ptr<StereoLatencyCompensator>> alignments_;
  std::vector<std::unique_ptr<StereoLatencyCompensator>> afterMaster_;
  LiveAudioSourceLanes* lanes_;
  std::array<MixChainWork, LiveAudioMixPlanes::maximumMixCount> work_{};
};

}  // namespace vorlantic
