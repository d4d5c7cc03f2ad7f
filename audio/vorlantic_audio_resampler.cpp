#include "audio/vorlantic_audio_resampler.h"

#include <soxr.h>

#include <utility>

#include "platform/error.h"

namespace vorlantic::audio {

namespace {

constexpr const char* role = "AudioResampler";

SystemError resamplerError(VorlanticAudioResamplerErrorCode code, const char* message) {
  return SystemError(role, static_cast<int>(code), message);
}

// From lowest to highest cost: cubic interpolation, then low and medium steepness with
// minimum phase, which keeps the latency of the live path short.
unsigned long recipeFor(VorlanticAudioResamplerQuality quality) {
  switch (quality) {
    case VorlanticAudioResamplerQuality::efficient:
      return SOXR_QQ;
    case VorlanticAudioResamplerQuality::balancedLive:
      return SOXR_LQ | SOXR_MINIMUM_PHASE;
    case VorlanticAudioResamplerQuality::highQuality:
      return SOXR_MQ | SOXR_MINIMUM_PHASE;
  }
  return SOXR_QQ;
}

}  // namespace

VorlanticAudioResampler::VorlanticAudioResampler(std::uint64_t inputSampleRate,
                                                 std::uint64_t outputSampleRate,
                                                 VorlanticAudioResamplerQuality quality)
    : inputSampleRate_(inputSampleRate), outputSampleRate_(outputSampleRate), quality_(quality) {
  if (inputSampleRate == 0 || outputSampleRate == 0) {
    throw resamplerError(VorlanticAudioResamplerErrorCode::invalidSampleRate,
                         "Audio sample rates must be positive.");
  }
  if (static_cast<int>(quality) < 0 || static_cast<int>(quality) > 2) {
    throw resamplerError(VorlanticAudioResamplerErrorCode::qualityUnsupported,
                         "Audio sample-rate conversion quality is unsupported.");
  }

  const soxr_quality_spec_t qualitySpec = soxr_quality_spec(recipeFor(quality), 0);
  if (qualitySpec.e != nullptr) {
    throw resamplerError(VorlanticAudioResamplerErrorCode::qualityUnsupported,
                         "Could not configure audio sample-rate conversion quality.");
  }
  const soxr_io_spec_t ioSpec = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  // One thread: the converter runs on the calling lane, never on a pool of its own.
  const soxr_runtime_spec_t runtimeSpec = soxr_runtime_spec(1);
  auto make = [&]() -> soxr* {
    soxr_error_t error = nullptr;
    soxr* made =
        soxr_create(static_cast<double>(inputSampleRate), static_cast<double>(outputSampleRate), 2,
                    &error, &ioSpec, &qualitySpec, &runtimeSpec);
    if (error != nullptr && made != nullptr) {
      soxr_delete(made);
      made = nullptr;
    }
    return made;
  };
  converter_ = make();
  soxr* spare = converter_ != nullptr ? make() : nullptr;
  if (spare == nullptr) {
    if (converter_ != nullptr) soxr_delete(converter_);
    converter_ = nullptr;
    throw resamplerError(VorlanticAudioResamplerErrorCode::converterUnavailable,
                         "Could not create the audio sample-rate converter.");
  }
  spare_.store(spare);
}

VorlanticAudioResampler::~VorlanticAudioResampler() {
  soxr_delete(converter_);
  if (soxr* spare = spare_.load()) soxr_delete(spare);
  if (soxr* used = used_.load()) soxr_delete(used);
}

int VorlanticAudioResampler::process(const float* sourceLeft, const float* sourceRight,
                                     std::size_t frameCount, float* outputLeft, float* outputRight,
                                     std::size_t outputFrameCapacity,
                                     std::size_t& inputFrameCountConsumed,
                                     std::size_t& outputFrameCount) noexcept {
  inputFrameCountConsumed = 0;
  outputFrameCount = 0;
  if (frameCount >= maximumFrameCount || outputFrameCapacity >= maximumFrameCount) {
    return parameterErrorStatus;
  }
  if ((frameCount > 0 && (sourceLeft == nullptr || sourceRight == nullptr)) ||
      (outputFrameCapacity > 0 && (outputLeft == nullptr || outputRight == nullptr))) {
    return parameterErrorStatus;
  }

  // The converter is never told that the stream ends: an empty block is just no input.
  static const float nothing[1] = {0.0f};
  static float nowhere[2][1];
  const void* const input[] = {frameCount > 0 ? sourceLeft : nothing,
                               frameCount > 0 ? sourceRight : nothing};
  void* output[] = {outputFrameCapacity > 0 ? outputLeft : nowhere[0],
                    outputFrameCapacity > 0 ? outputRight : nowhere[1]};
  std::size_t consumed = 0;
  std::size_t produced = 0;
  const soxr_error_t error = soxr_process(converter_, input, frameCount, &consumed, output,
                                          outputFrameCapacity, &produced);
  if (error != nullptr) return conversionFailedStatus;
  inputFrameCountConsumed = consumed;
  outputFrameCount = produced;
  return 0;
}

void VorlanticAudioResampler::reset() noexcept {
  soxr* spare = spare_.exchange(nullptr, std::memory_order_acq_rel);
  if (spare == nullptr) {
    // A failure leaves the converter in its error state, which process then reports.
    soxr_clear(converter_);
    inPlaceClearCount_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // With the spare taken, nothing else is put aside until prepareSpare has run.
  used_.store(std::exchange(converter_, spare), std::memory_order_release);
}

void VorlanticAudioResampler::prepareSpare() noexcept {
  soxr* used = used_.exchange(nullptr, std::memory_order_acq_rel);
  if (used == nullptr) return;
  soxr_clear(used);
  spare_.store(used, std::memory_order_release);
}

}  // namespace vorlantic::audio
