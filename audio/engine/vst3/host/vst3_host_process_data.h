#pragma once

#include <vector>

#include "audio/engine/vst3/host/vst3_object.h"

namespace vorlantic::vst3 {

// The process data handed to a plug-in with each block, with one bus-buffer record per
// audio bus of its component. Channel buffers are the caller's: it points the records'
// channel arrays at them for each block.
class VST3HostProcessData {
 public:
  VST3HostProcessData();
  // One record per audio bus with the bus's channel count, no buffers owned (only
  // `bufferSamples` 0 is supported). False when a bus cannot be read.
  bool prepare(IComponent& component, int32 bufferSamples, int32 symbolicSampleSize);
  bool ownsBuffers() const { return false; }

  ProcessData data{};

 private:
  std::vector<AudioBusBuffers> inputs_;
  std::vector<AudioBusBuffers> outputs_;
  std::vector<std::vector<Sample32*>> channels_;
};

}  // namespace vorlantic::vst3
