#include "sources/framework/network_captured_sample.h"

#include <algorithm>

#include "audio/engine/live/live_audio_output_controller.h"
#include "video/picture/input_noise_reduction.h"

namespace vorlantic {

void enqueueThroughNoiseReduction(
    const std::shared_ptr<SourceDelayRuntime<NetworkCapturedSample>>& line,
    const TimestampedMediaSampleDescriptor& descriptor, PixelBuffer pixelBuffer,
    const Uuid& inputID, InputNoiseReduction* noiseReduction) {
  if (!line) return;
  // Taken before the noise reduction, which may hand on another buffer.
  const auto bytes = static_cast<std::int64_t>(pixelBuffer.bytesPerRow() *
                                               static_cast<std::size_t>(pixelBuffer.height()));
  if (!noiseReduction) {
    line->enqueue(descriptor, NetworkCapturedSample::video({descriptor, std::move(pixelBuffer)}),
                  bytes);
    return;
  }
  noiseReduction->route(
      inputID, std::move(pixelBuffer), descriptor.timing.presentationTime.nanoseconds(),
      [line, descriptor, bytes](PixelBuffer onward) {
        line->enqueue(descriptor, NetworkCapturedSample::video({descriptor, std::move(onward)}),
                      bytes);
      });
}

std::function<MediaDuration()> liveSchedulingLead(std::weak_ptr<LiveAudioOutputController> output) {
  return [output] {
    const auto controller = output.lock();
    return MediaDuration(
        controller ? std::max<std::int64_t>(0, controller->mediaSchedulingLeadNanoseconds()) : 0);
  };
}

std::function<MediaDuration()> livePresentationHold(
    std::weak_ptr<LiveAudioOutputController> output) {
  return [output] {
    const auto controller = output.lock();
    if (!controller) return MediaDuration();
    std::int64_t hold = 0;
    if (__builtin_mul_overflow(controller->mixGraceMilliseconds(), std::int64_t{1'000'000},
                               &hold) ||
        __builtin_add_overflow(hold, controller->effectLatencyNanoseconds(), &hold))
      hold = 0;
    return MediaDuration(std::max<std::int64_t>(0, hold));
  };
}

}  // namespace vorlantic
