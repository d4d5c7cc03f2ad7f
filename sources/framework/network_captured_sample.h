#pragma once

// The payload of the delay lines of network and window-capture inputs: a received picture
// or a block of planar float sound, both stamped on the host clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include "audio/engine/live/live_audio_samples.h"
#include "model/media/media_timing.h"
#include "platform/uuid.h"
#include "sources/framework/source_delay_runtime.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

class InputNoiseReduction;
class LiveAudioOutputController;

struct NetworkVideoSample {
  TimestampedMediaSampleDescriptor descriptor;
  PixelBuffer pixelBuffer;
};

struct NetworkCapturedSample {
  std::variant<NetworkVideoSample, NetworkAudioSample> value;

  static NetworkCapturedSample video(NetworkVideoSample sample) { return {std::move(sample)}; }
  static NetworkCapturedSample audio(NetworkAudioSample sample) { return {std::move(sample)}; }
  const NetworkVideoSample* asVideo() const { return std::get_if<NetworkVideoSample>(&value); }
  NetworkVideoSample* asVideo() { return std::get_if<NetworkVideoSample>(&value); }
  const NetworkAudioSample* asAudio() const { return std::get_if<NetworkAudioSample>(&value); }
};

// Enqueues a picture, through the input's noise reduction when there is one (the line then
// holds the picture handed onward), with the byte count of the picture as given.
void enqueueThroughNoiseReduction(
    const std::shared_ptr<SourceDelayRuntime<NetworkCapturedSample>>& line,
    const TimestampedMediaSampleDescriptor& descriptor, PixelBuffer pixelBuffer,
    const Uuid& inputID, InputNoiseReduction* noiseReduction);

// The live output's timing, as the delay line of a captured input asks for it: how far ahead
// media is scheduled, and how long pictures are held for the sound (the mix's grace plus the
// effects' latency; none where that would overflow). Both 0 without an output.
std::function<MediaDuration()> liveSchedulingLead(std::weak_ptr<LiveAudioOutputController> output);
std::function<MediaDuration()> livePresentationHold(
    std::weak_ptr<LiveAudioOutputController> output);

}  // namespace vorlantic
