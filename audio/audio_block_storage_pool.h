#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/audio_block.h"

namespace vorlantic::audio {

// Storage for the blocks one writer hands on, reused once every block sharing it has gone:
// a writer that makes a block every few milliseconds allocates only while the blocks in
// flight outnumber the storage made so far. One thread takes storage; any thread may
// release the blocks.
class AudioBlockStoragePool {
 public:
  AudioBlockStoragePool() = default;
  // Storage of channelCount planes of frameCapacity samples, initialCount made now; the pool
  // keeps at most maximumCount, beyond which storage is made for one use.
  AudioBlockStoragePool(std::size_t channelCount, std::int64_t frameCapacity,
                        std::size_t initialCount, std::size_t maximumCount);

  // Storage that no block shares, silent or holding an earlier block's samples; nothing
  // without memory.
  std::optional<AudioBlock::Storage> take();

  std::size_t channelCount() const noexcept { return channelCount_; }
  std::int64_t frameCapacity() const noexcept { return frameCapacity_; }
  std::size_t storageCount() const noexcept { return storage_.size(); }

 private:
  std::size_t channelCount_ = 0;
  std::int64_t frameCapacity_ = 0;
  std::size_t maximumCount_ = 0;
  std::vector<AudioBlock::Storage> storage_;
  std::size_t next_ = 0;  // where the search for free storage starts
};

}  // namespace vorlantic::audio
