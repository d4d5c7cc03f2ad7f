#include "audio/audio_block_storage_pool.h"

#include <atomic>

namespace vorlantic::audio {

AudioBlockStoragePool::AudioBlockStoragePool(std::size_t channelCount, std::int64_t frameCapacity,
                                             std::size_t initialCount, std::size_t maximumCount)
    : channelCount_(channelCount), frameCapacity_(frameCapacity), maximumCount_(maximumCount) {
  storage_.reserve(maximumCount_);
  for (std::size_t i = 0; i < initialCount && i < maximumCount_; ++i) {
    std::optional<AudioBlock::Storage> made =
        AudioBlock::makeStorage(channelCount_, frameCapacity_);
    if (!made) break;
    storage_.push_back(std::move(*made));
  }
}

std::optional<AudioBlock::Storage> AudioBlockStoragePool::take() {
  const std::size_t count = storage_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = (next_ + i) % count;
    // Held by the pool alone: every block that shared it is gone. The last holder let go
    // with a release; the fence orders its reads of the samples before our writes.
    if (storage_[at].samples.use_count() == 1) {
      std::atomic_thread_fence(std::memory_order_acquire);
      next_ = (at + 1) % count;
      return storage_[at];
    }
  }
  std::optional<AudioBlock::Storage> made = AudioBlock::makeStorage(channelCount_, frameCapacity_);
  if (made && storage_.size() < maximumCount_) storage_.push_back(*made);
  return made;
}

}  // namespace vorlantic::audio
