#include "video/image/pixel_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace vorlantic {

namespace detail {

// Pictures of this size or more are mapped pages of their own, given back to the system
// the moment they are freed. From the heap, a stream of picture-sized blocks freed on
// other threads than made them leaves the allocator's arenas holding gigabytes that
// nothing uses once many inputs delay their pictures.
constexpr std::size_t mappedPixelBytes = std::size_t{256} << 10;

struct PixelBufferStorage {
  std::atomic<std::uint32_t> references{1};
  std::atomic<bool> published{false};
  bool opaque = false;
  int width = 0;
  int height = 0;
  std::size_t bytesPerRow = 0;
  std::uint8_t* pixels = nullptr;
  PixelColorTags tags;
  PixelBufferPoolCore* pool = nullptr;
  // A reference held on the picture before noise reduction, or null.
  std::atomic<PixelBufferStorage*> beforeNoiseReduction{nullptr};

  std::size_t mappedBytes = 0;  // 0 when the pixels are on the heap

  ~PixelBufferStorage() {
    if (mappedBytes > 0)
      ::munmap(pixels, mappedBytes);
    else
      std::free(pixels);
  }
};

// Shared by the pool object and every buffer it has handed out.
struct PixelBufferPoolCore {
  std::atomic<std::uint32_t> references{1};
  int width = 0;
  int height = 0;
  std::size_t bytesPerRow = 0;
  std::size_t capacity = 0;
  PixelColorTags tags;
  std::mutex lock;  // held only to take or return a buffer
  std::size_t outstanding = 0;
  std::vector<PixelBufferStorage*> idle;  // reserved to capacity
  bool isOrphaned = false;                // the pool object is gone: nobody takes a buffer again

  void retain() noexcept { references.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept {
    if (references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    for (PixelBufferStorage* storage : idle) delete storage;
    delete this;
  }
};

}  // namespace detail

namespace {

std::optional<std::size_t> byteCount(std::int64_t width, std::int64_t height,
                                     std::size_t* rowBytes) noexcept {
  if (width < 1 || height < 1 || width > std::numeric_limits<int>::max() ||
      height > std::numeric_limits<int>::max())
    return std::nullopt;
  const auto row = alignedBytesPerRow(width);
  if (!row) return std::nullopt;
  if (*row > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(height))
    return std::nullopt;
  // Far beyond any picture of a show (16K is 2 GiB), and within what the allocator can
  // be asked for without failing loudly.
  constexpr std::size_t maximumBytes = std::size_t{1} << 32;
  const std::size_t total = *row * static_cast<std::size_t>(height);
  if (total > maximumBytes) return std::nullopt;
  *rowBytes = *row;
  return total;
}

detail::PixelBufferStorage* makeStorage(int width, int height, std::size_t rowBytes,
                                        PixelColorTags tags, bool clear) noexcept {
  const std::size_t total = rowBytes * static_cast<std::size_t>(height);
  void* pixels = nullptr;
  std::size_t mappedBytes = 0;
  if (total >= detail::mappedPixelBytes) {
    // Fresh mapped pages read as zero: clearing them would only touch them early.
    pixels = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pixels == MAP_FAILED) return nullptr;
    mappedBytes = total;
  } else {
    pixels = std::aligned_alloc(PixelBuffer::rowAlignment, total);
    if (!pixels) return nullptr;
    if (clear) std::memset(pixels, 0, total);
  }
  auto* storage = new (std::nothrow) detail::PixelBufferStorage;
  if (!storage) {
    if (mappedBytes > 0)
      ::munmap(pixels, mappedBytes);
    else
      std::free(pixels);
    return nullptr;
  }
  storage->mappedBytes = mappedBytes;
  storage->width = width;
  storage->height = height;
  storage->bytesPerRow = rowBytes;
  storage->pixels = static_cast<std::uint8_t*>(pixels);
  storage->tags = tags;
  return storage;
}

}  // namespace

std::optional<std::size_t> alignedBytesPerRow(std::int64_t width) noexcept {
  if (width < 1) return std::nullopt;
  constexpr auto limit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max());
  if (width > limit) return std::nullopt;
  const std::size_t bytes = static_cast<std::size_t>(width) * 4;
  return (bytes + PixelBuffer::rowAlignment - 1) / PixelBuffer::rowAlignment *
         PixelBuffer::rowAlignment;
}

PixelBuffer::PixelBuffer(const PixelBuffer& other) noexcept : storage_(other.storage_) {
  if (storage_) storage_->references.fetch_add(1, std::memory_order_relaxed);
}

PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other) noexcept {
  if (other.storage_) other.storage_->references.fetch_add(1, std::memory_order_relaxed);
  release();
  storage_ = other.storage_;
  return *this;
}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
  if (this != &other) {
    release();
    storage_ = other.storage_;
    other.storage_ = nullptr;
  }
  return *this;
}

PixelBuffer::~PixelBuffer() { release(); }

void PixelBuffer::setPictureBeforeNoiseReduction(const PixelBuffer& clean) noexcept {
  if (!storage_) return;
  detail::PixelBufferStorage* attached = clean.storage_;
  if (attached) attached->references.fetch_add(1, std::memory_order_relaxed);
  const PixelBuffer replaced(
      storage_->beforeNoiseReduction.exchange(attached, std::memory_order_acq_rel));
}

PixelBuffer PixelBuffer::takePictureBeforeNoiseReduction() noexcept {
  if (!storage_) return {};
  return PixelBuffer(storage_->beforeNoiseReduction.exchange(nullptr, std::memory_order_acq_rel));
}

bool PixelBuffer::hasPictureBeforeNoiseReduction() const noexcept {
  return storage_ && storage_->beforeNoiseReduction.load(std::memory_order_acquire) != nullptr;
}

void PixelBuffer::release() noexcept {
  detail::PixelBufferStorage* storage = storage_;
  storage_ = nullptr;
  if (!storage || storage->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The attachment goes with this use of the buffer, never to its next one.
  const PixelBuffer dropped(
      storage->beforeNoiseReduction.exchange(nullptr, std::memory_order_acq_rel));
  detail::PixelBufferPoolCore* pool = storage->pool;
  if (!pool) {
    delete storage;
    return;
  }
  bool isKept = false;
  {
    std::lock_guard guard(pool->lock);
    --pool->outstanding;
    // Kept only while the pool may hand it out again; a buffer of a pool that is gone
    // (a file's reader after its item ended) is given back now, not when its last
    // sibling comes home.
    if (!pool->isOrphaned) {
      pool->idle.push_back(storage);  // never grows past the reserved capacity
      isKept = true;
    }
  }
  if (!isKept) delete storage;
  pool->release();
}

std::optional<PixelBuffer> PixelBuffer::make(std::int64_t width, std::int64_t height,
                                             PixelColorTags tags) {
  std::size_t rowBytes = 0;
  if (!byteCount(width, height, &rowBytes)) return std::nullopt;
  auto* storage =
      makeStorage(static_cast<int>(width), static_cast<int>(height), rowBytes, tags, true);
  if (!storage) return std::nullopt;
  return PixelBuffer(storage);
}

int PixelBuffer::width() const noexcept { return storage_ ? storage_->width : 0; }
int PixelBuffer::height() const noexcept { return storage_ ? storage_->height : 0; }
std::size_t PixelBuffer::bytesPerRow() const noexcept {
  return storage_ ? storage_->bytesPerRow : 0;
}
const std::uint8_t* PixelBuffer::data() const noexcept {
  return storage_ ? storage_->pixels : nullptr;
}

bool PixelBuffer::isUniquelyHeld() const noexcept {
  return storage_ && storage_->references.load(std::memory_order_acquire) == 1;
}

bool PixelBuffer::isWritable() const noexcept {
  return isUniquelyHeld() && !storage_->published.load(std::memory_order_acquire);
}

std::uint8_t* PixelBuffer::mutableData() noexcept {
  return isWritable() ? storage_->pixels : nullptr;
}

void PixelBuffer::publish() noexcept {
  if (storage_) storage_->published.store(true, std::memory_order_release);
}

bool PixelBuffer::isPublished() const noexcept {
  return storage_ && storage_->published.load(std::memory_order_acquire);
}

PixelColorTags PixelBuffer::colorTags() const noexcept {
  return storage_ ? storage_->tags : PixelColorTags{};
}

void PixelBuffer::setColorTags(PixelColorTags tags) noexcept {
  if (isWritable()) storage_->tags = tags;
}

bool PixelBuffer::isOpaque() const noexcept { return storage_ && storage_->opaque; }

void PixelBuffer::setOpaque(bool opaque) noexcept {
  if (isWritable()) storage_->opaque = opaque;
}

PixelBufferPool::PixelBufferPool(std::int64_t width, std::int64_t height, std::size_t capacity,
                                 PixelColorTags tags) {
  std::size_t rowBytes = 0;
  if (!byteCount(width, height, &rowBytes) || capacity < 1)
    throw std::invalid_argument("pixel buffer pool size or capacity out of range");
  core_ = new detail::PixelBufferPoolCore;
  core_->width = static_cast<int>(width);
  core_->height = static_cast<int>(height);
  core_->bytesPerRow = rowBytes;
  core_->capacity = capacity;
  core_->tags = tags;
  core_->idle.reserve(capacity);
}

PixelBufferPool::~PixelBufferPool() {
  std::vector<detail::PixelBufferStorage*> idle;
  {
    std::lock_guard guard(core_->lock);
    core_->isOrphaned = true;
    idle.swap(core_->idle);
  }
  for (detail::PixelBufferStorage* storage : idle) delete storage;
  core_->release();
}

int PixelBufferPool::width() const noexcept { return core_->width; }
int PixelBufferPool::height() const noexcept { return core_->height; }
std::size_t PixelBufferPool::capacity() const noexcept { return core_->capacity; }

std::size_t PixelBufferPool::outstanding() const noexcept {
  std::lock_guard guard(core_->lock);
  return core_->outstanding;
}

std::optional<PixelBuffer> PixelBufferPool::makePixelBuffer() noexcept {
  detail::PixelBufferStorage* storage = nullptr;
  {
    std::lock_guard guard(core_->lock);
    if (core_->outstanding >= core_->capacity) return std::nullopt;
    if (!core_->idle.empty()) {
      storage = core_->idle.back();
      core_->idle.pop_back();
    }
    ++core_->outstanding;
  }
  if (!storage) {
    storage = makeStorage(core_->width, core_->height, core_->bytesPerRow, core_->tags, true);
    if (!storage) {
      std::lock_guard guard(core_->lock);
      --core_->outstanding;
      return std::nullopt;
    }
    storage->pool = core_;
  }
  storage->references.store(1, std::memory_order_relaxed);
  storage->published.store(false, std::memory_order_relaxed);
  storage->opaque = false;
  storage->tags = core_->tags;
  core_->retain();
  return PixelBuffer(storage);
}

}  // namespace vorlantic
