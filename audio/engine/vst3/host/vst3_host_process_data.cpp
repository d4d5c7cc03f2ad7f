#include "audio/engine/vst3/host/vst3_host_process_data.h"

#include <cstring>

namespace vorlantic::vst3 {

VST3HostProcessData::VST3HostProcessData() { std::memset(&data, 0, sizeof data); }

bool VST3HostProcessData::prepare(IComponent& component, int32 bufferSamples,
                                  int32 symbolicSampleSize) {
  if (bufferSamples != 0) return false;
  const int32 inputCount = component.getBusCount(kAudio, kInput);
  const int32 outputCount = component.getBusCount(kAudio, kOutput);
  if (inputCount < 0 || outputCount < 0) return false;
  inputs_.assign(static_cast<std::size_t>(inputCount), AudioBusBuffers{});
  outputs_.assign(static_cast<std::size_t>(outputCount), AudioBusBuffers{});
  channels_.assign(static_cast<std::size_t>(inputCount + outputCount), {});
  std::size_t next = 0;
  auto fill = [&](std::vector<AudioBusBuffers>& records, BusDirection direction) {
    for (std::size_t index = 0; index < records.size(); ++index) {
      BusInfo info{};
      if (component.getBusInfo(kAudio, direction, static_cast<int32>(index), info) != kResultOk ||
          info.channelCount < 0)
        return false;
      std::vector<Sample32*>& pointers = channels_[next++];
      pointers.assign(static_cast<std::size_t>(info.channelCount), nullptr);
      records[index].numChannels = info.channelCount;
      records[index].silenceFlags = 0;
      records[index].channelBuffers32 = pointers.empty() ? nullptr : pointers.data();
    }
    return true;
  };
  if (!fill(inputs_, kInput) || !fill(outputs_, kOutput)) return false;
  data.symbolicSampleSize = symbolicSampleSize;
  data.numInputs = inputCount;
  data.numOutputs = outputCount;
  data.inputs = inputs_.empty() ? nullptr : inputs_.data();
  data.outputs = outputs_.empty() ? nullptr : outputs_.data();
  return true;
}

}  // namespace vorlantic::vst3
