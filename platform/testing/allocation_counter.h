#pragma once

// Counts the heap allocations and frees of the calling thread, so that a test can prove a
// real-time path allocates nothing (a test program that links vorlantic_testing has
// operator new and delete replaced by counting ones):
//
//   EXPECT_NO_ALLOCATION(ring.render(left, right, 256));
//
//   AllocationCounter counter;                // or a scope over many blocks
//   for (int i = 0; i < 1000; ++i) processor.process(left, right, 256);
//   EXPECT_EQ(counter.allocations(), 0u);
//
// Only this thread's calls count: another thread's allocations never fail the test.

#include <gtest/gtest.h>

#include <cstdint>

namespace vorlantic {

class AllocationCounter {
 public:
  AllocationCounter() noexcept;

  // Since construction, on this thread.
  std::uint64_t allocations() const noexcept;
  std::uint64_t frees() const noexcept;

  // Since the thread started.
  static std::uint64_t threadAllocations() noexcept;
  static std::uint64_t threadFrees() noexcept;

 private:
  std::uint64_t allocationsAtStart_;
  std::uint64_t freesAtStart_;
};

// Makes this thread run out of memory: after `allowed` more allocations every one fails
// (operator new throws std::bad_alloc, the nothrow forms give null) until the object is
// destroyed. For proving that a path survives running out of memory anywhere:
//
//   for (std::uint64_t n = 0; n < total; n += step) {
//     AllocationFailure failing(n);
//     EXPECT_THROW(codec.encode(show), std::bad_alloc);
//   }
class AllocationFailure {
 public:
  explicit AllocationFailure(std::uint64_t allowed) noexcept;
  ~AllocationFailure();
  AllocationFailure(const AllocationFailure&) = delete;
  AllocationFailure& operator=(const AllocationFailure&) = delete;

 private:
  std::uint64_t saved_;
};

}  // namespace vorlantic

// Fails the test (non-fatally) when the statement allocates or frees on this thread.
#define EXPECT_NO_ALLOCATION(...)                                                             \
  do {                                                                                        \
    const ::vorlantic::AllocationCounter vorlantic_allocation_counter_;                       \
    __VA_ARGS__;                                                                              \
    const std::uint64_t vorlantic_allocations_ = vorlantic_allocation_counter_.allocations(); \
    const std::uint64_t vorlantic_frees_ = vorlantic_allocation_counter_.frees();             \
    EXPECT_TRUE(vorlantic_allocations_ == 0 && vorlantic_frees_ == 0)                         \
        << #__VA_ARGS__ << " made " << vorlantic_allocations_ << " allocations and "          \
        << vorlantic_frees_ << " frees on a path that must not allocate";                     \
  } while (false)
