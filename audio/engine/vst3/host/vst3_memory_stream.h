#pragma once

#include <cstdint>
#include <vector>

#include "audio/engine/vst3/host/vst3_object.h"

namespace vorlantic::vst3 {

// A stream over bytes in memory: a plug-in's state is read from one and written into
// one. Reference counted; made with new and released by its last holder.
class VST3MemoryStream final : public IBStream, private HostCounted {
 public:
  VST3MemoryStream() = default;
  explicit VST3MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return retain(); }
  uint32 release() override { return drop(); }
  tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
  tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
  tresult seek(int64 pos, int32 mode, int64* result) override;
  tresult tell(int64* pos) override;

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // Writes go into this buffer's room (emptied first) before the stream grows its own.
  void writeInto(std::vector<std::uint8_t> room) {
    bytes_ = std::move(room);
    bytes_.clear();
    position_ = 0;
  }
  // Hands the bytes over, leaving the stream empty.
  std::vector<std::uint8_t> takeBytes() {
    position_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace vorlantic::vst3
