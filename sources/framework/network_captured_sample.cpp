#include "sources/framework/network_captured_sample.h"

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

}  // namespace vorlantic
