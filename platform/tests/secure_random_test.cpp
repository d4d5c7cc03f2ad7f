#include "platform/secure_random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "platform/error.h"

namespace vorlantic {
namespace {

TEST(SecureRandom, BytesAreFilledAndDiffer) {
  EXPECT_TRUE(secureRandomBytes(0).empty());
  const auto a = secureRandomBytes(32);
  const auto b = secureRandomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  // A large request is filled completely, not just its first read.
  const auto large = secureRandomBytes(1 << 20);
  std::size_t zeros = 0;
  for (auto byte : large) zeros += byte == 0;
  EXPECT_LT(zeros, large.size() / 128);
}

TEST(SecureRandom, BelowStaysBelowItsBound) {
  const std::uint64_t bounds[] = {1, 2, 3, 7, 1000, (1ull << 63) + 1, UINT64_MAX};
  for (std::uint64_t bound : bounds)
    for (int i = 0; i < 200; ++i) EXPECT_LT(secureRandomBelow(bound), bound) << bound;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(secureRandomBelow(1), 0u);
}

TEST(SecureRandom, BelowReachesEveryValue) {
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 2000 && seen.size() < 6; ++i) seen.insert(secureRandomBelow(6));
  EXPECT_EQ(seen.size(), 6u);
}

TEST(SecureRandom, BelowZeroIsRefused) { EXPECT_THROW(secureRandomBelow(0), Error); }

}  // namespace
}  // namespace vorlantic
