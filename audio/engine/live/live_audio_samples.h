#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "audio/audio_block.h"
#include "model/media/media_timing.h"

namespace vorlantic {

// A block of planar 32-bit float sound as the network and NDI sources and DeckLink
// capture hand it over: one plane per channel, channelStrideBytes apart from `data`. The
// samples travel by reference count; the storage keeps `data` alive.
struct PlanarFloat32AudioBlock {
  TimestampedMediaSampleDescriptor descriptor;
  std::int64_t sampleRate = 0;
  std::int64_t channelCount = 0;
  std::int64_t sampleCount = 0;
  std::size_t channelStrideBytes = 0;
  const void* data = nullptr;
  std::shared_ptr<const void> storage;

  std::size_t dataByteCount() const noexcept {
    return channelCount < 1
               ? 0
               : channelStrideBytes * static_cast<std::size_t>(channelCount - 1) +
                     static_cast<std::size_t>(sampleCount < 0 ? 0 : sampleCount) * sizeof(float);
  }
  // Wraps a decoded block: its planes, rate and presentation time.
  static PlanarFloat32AudioBlock wrapping(const audio::AudioBlock& block, const Uuid& sourceID);
};

struct DeckLinkAudioSample : PlanarFloat32AudioBlock {};
struct NDIAudioSample : PlanarFloat32AudioBlock {};
struct NetworkAudioSample : PlanarFloat32AudioBlock {};

// A block from an audio device input: left and right at the device's rate.
struct DeviceAudioSample {
  TimestampedMediaSampleDescriptor descriptor;
  std::int64_t sampleRate = 0;
  std::span<const float> left;
  std::span<const float> right;
  std::shared_ptr<const void> storage;
  // Set on a clock-drift compensator's resampled answer: cleared by its reader once the
  // samples are copied, so that the compensator may write the buffer again.
  std::atomic<bool>* busyUntilRead = nullptr;

  // Copies the two channels into storage of the sample's own.
  static DeviceAudioSample copying(const TimestampedMediaSampleDescriptor& descriptor,
                                   std::int64_t sampleRate, std::span<const float> left,
                                   std::span<const float> right);
};

}  // namespace vorlantic
