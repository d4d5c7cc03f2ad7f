#include "platform/testing/allocation_counter.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace vorlantic {
namespace {

void allocates() { std::make_unique<std::vector<int>>(100).reset(); }

TEST(AllocationCounter, CountsEveryFormOfNewAndDeleteOnThisThreadOnly) {
  AllocationCounter counter;
  // Through volatile pointers, so that the compiler cannot leave a pair out.
  int* volatile single = new int(1);
  delete single;
  int* volatile array = new int[4];
  delete[] array;
  void* volatile aligned = ::operator new(64, std::align_val_t(64));
  ::operator delete(aligned, std::align_val_t(64));
  int* volatile nothrow = new (std::nothrow) int(2);
  delete nothrow;
  EXPECT_EQ(counter.allocations(), 4u);
  EXPECT_EQ(counter.frees(), 4u);

  constexpr int many = 1000;
  AllocationCounter here;
  std::uint64_t there = 0;
  std::thread other([&there] {
    AllocationCounter own;
    for (int i = 0; i < many; ++i) {
      int* volatile value = new int(i);
      delete value;
    }
    there = own.allocations();
  });
  other.join();
  EXPECT_EQ(there, static_cast<std::uint64_t>(many));
  EXPECT_LT(here.allocations(), static_cast<std::uint64_t>(many));  // only the thread's start
}

TEST(AllocationCounter, FailsATestWhenTheStatementAllocates) {
  EXPECT_NONFATAL_FAILURE(EXPECT_NO_ALLOCATION(allocates()), "must not allocate");
  int sum = 0;
  EXPECT_NO_ALLOCATION(for (int i = 0; i < 10; ++i) sum += i);
  EXPECT_EQ(sum, 45);
}

TEST(AllocationFailure, FailsEveryAllocationAfterTheAllowedOnesOnThisThreadOnly) {
  std::vector<std::unique_ptr<int>> kept;
  {
    const AllocationFailure failing(2);
    kept.push_back(std::make_unique<int>(1));  // the vector's buffer and the int
    EXPECT_THROW((void)std::make_unique<int>(2), std::bad_alloc);
    EXPECT_EQ(new (std::nothrow) int(3), nullptr);
    {
      const AllocationFailure more(1);  // scopes nest
      int* volatile one = new int(5);
      delete one;
      EXPECT_THROW((void)std::make_unique<int>(6), std::bad_alloc);
    }
    EXPECT_THROW((void)std::make_unique<int>(7), std::bad_alloc);
  }
  EXPECT_NE(std::make_unique<int>(8), nullptr);

  bool otherFailed = false;
  std::thread other([&otherFailed] {
    const AllocationFailure failing(0);
    otherFailed = new (std::nothrow) int(9) == nullptr;
  });
  other.join();
  EXPECT_TRUE(otherFailed);
  EXPECT_NE(std::make_unique<int>(10), nullptr);  // this thread was never failed by it
}

}  // namespace
}  // namespace vorlantic
