#include "platform/testing/allocation_counter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

// Replaces the global allocation functions for the test program: each counts on the
// calling thread, then does what the standard ones do.

namespace {

constinit thread_local std::uint64_t allocationCount = 0;
constinit thread_local std::uint64_t freeCount = 0;
// The count at which this thread's allocations start failing; none by default.
constinit thread_local std::uint64_t failingFrom = UINT64_MAX;

void* allocate(std::size_t size) noexcept {
  if (allocationCount >= failingFrom) return nullptr;
  ++allocationCount;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  if (allocationCount >= failingFrom) return nullptr;
  ++allocationCount;
  const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  void* memory = nullptr;
  if (posix_memalign(&memory, align, size == 0 ? 1 : size) != 0) return nullptr;
  return memory;
}

void release(void* memory) noexcept {
  if (memory == nullptr) return;
  ++freeCount;
  std::free(memory);
}

void* allocateOrThrow(std::size_t size) {
  for (;;) {
    if (void* memory = allocate(size)) return memory;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  for (;;) {
    if (void* memory = allocateAligned(size, alignment)) return memory;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateAligned(size, alignment);
}

void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { release(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  release(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  release(memory);
}

namespace vorlantic {

AllocationCounter::AllocationCounter() noexcept
    : allocationsAtStart_(allocationCount), freesAtStart_(freeCount) {}

std::uint64_t AllocationCounter::allocations() const noexcept {
  return allocationCount - allocationsAtStart_;
}

std::uint64_t AllocationCounter::frees() const noexcept { return freeCount - freesAtStart_; }

std::uint64_t AllocationCounter::threadAllocations() noexcept { return allocationCount; }

std::uint64_t AllocationCounter::threadFrees() noexcept { return freeCount; }

AllocationFailure::AllocationFailure(std::uint64_t allowed) noexcept : saved_(failingFrom) {
  failingFrom = allocationCount + allowed;
}

AllocationFailure::~AllocationFailure() { failingFrom = saved_; }

}  // namespace vorlantic
