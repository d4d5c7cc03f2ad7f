#include "audio/engine/vst3/host/vst3_memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vorlantic::vst3 {

tresult VST3MemoryStream::queryInterface(const TUID iid, void** obj) {
  if (IBStream::iid.matches(iid) || FUnknown::iid.matches(iid)) {
    *obj = static_cast<IBStream*>(this);
    addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult VST3MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  const std::size_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  const std::size_t count = std::min(left, static_cast<std::size_t>(numBytes));
  if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += count;
  if (numBytesRead) *numBytesRead = static_cast<int32>(count);
  return kResultOk;
}

tresult VST3MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  const auto count = static_cast<std::size_t>(numBytes);
  if (position_ > std::numeric_limits<int32>::max() - count) return kOutOfMemory;
  const auto* from = static_cast<const std::uint8_t*>(buffer);
  try {
    // Appending, the common case, copies once; a write over what is there overwrites it.
    const std::size_t overlap =
        std::min(count, bytes_.size() > position_ ? bytes_.size() - position_ : 0);
    if (position_ > bytes_.size()) bytes_.resize(position_);
    if (overlap > 0) std::memcpy(bytes_.data() + position_, from, overlap);
    bytes_.insert(bytes_.end(), from + overlap, from + count);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  position_ += count;
  if (numBytesWritten) *numBytesWritten = numBytes;
  return kResultOk;
}

tresult VST3MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64 base = 0;
  if (mode == kIBSeekCur)
    base = static_cast<int64>(position_);
  else if (mode == kIBSeekEnd)
    base = static_cast<int64>(bytes_.size());
  else if (mode != kIBSeekSet)
    return kInvalidArgument;
  if ((pos < 0 && base + pos < 0) || (pos > 0 && base > std::numeric_limits<int32>::max() - pos))
    return kInvalidArgument;
  position_ = static_cast<std::size_t>(base + pos);
  if (result) *result = static_cast<int64>(position_);
  return kResultOk;
}

tresult VST3MemoryStream::tell(int64* pos) {
  if (!pos) return kInvalidArgument;
  *pos = static_cast<int64>(position_);
  return kResultOk;
}

}  // namespace vorlantic::vst3
