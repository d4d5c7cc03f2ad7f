#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <unordered_set>
#include <vector>

namespace vorlantic {
namespace {

TEST(Uuid, RandomIsVersionFourOfTheStandardVariant) {
  std::set<Uuid> seen;
  for (int i = 0; i < 64; ++i) {
    const Uuid uuid = Uuid::random();
    EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
    EXPECT_EQ(uuid.bytes()[8] >> 6, 0b10);
    const std::string text = uuid.string();
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    EXPECT_EQ(Uuid::parse(text), uuid);
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase) {
  const auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  const auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  const auto mixed = Uuid::parse("e621E1f8-C36c-495A-93fC-0c247A3E6e5F");
  ASSERT_TRUE(lower && upper && mixed);
  EXPECT_EQ(*lower, *upper);
  EXPECT_EQ(*mixed, *upper);
  EXPECT_EQ(lower->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(lower->bytes()[0], 0xE6);
  EXPECT_EQ(lower->bytes()[15], 0x5F);
}

TEST(Uuid, RejectsEveryOtherForm) {
  const char* malformed[] = {
      "",
      "E621E1F8C36C495A93FC0C247A3E6E5F",        // no hyphens
      "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",  // braces
      "urn:uuid:E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
      " E621E1F8-C36C-495A-93FC-0C247A3E6E5",  // leading space, right length
      "E621E1F8-C36C-495A-93FC-0C247A3E6E5F ",
      "E621E1F8-C36C-495A-93FC-0C247A3E6E5",    // short
      "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",  // long
      "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",   // hyphen moved
      "E621E1F8-C36C-495A-93FC0-C247A3E6E5F",
      "E621E1F8_C36C_495A_93FC_0C247A3E6E5F",
      "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",  // not hex
      "E621E1F8-C36C-495A-93FC-0C247A3E6E5\xC3",
      "+621E1F8-C36C-495A-93FC-0C247A3E6E5F",
      "E621E1F8--36C-495A-93FC-0C247A3E6E5F",
  };
  for (const char* text : malformed) EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
}

TEST(Uuid, NilOrderingAndHash) {
  const Uuid nil;
  EXPECT_TRUE(nil.isNil());
  EXPECT_EQ(nil.string(), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(Uuid::parse("00000000-0000-0000-0000-000000000000"), nil);

  // Ordered by bytes, first byte most significant.
  const std::vector<Uuid> sorted = {
      nil,
      *Uuid::parse("00000000-0000-0000-0000-000000000001"),
      *Uuid::parse("00000000-0000-0000-0000-000000000100"),
      *Uuid::parse("0F000000-0000-0000-0000-000000000000"),
      *Uuid::parse("10000000-0000-0000-0000-000000000000"),
      *Uuid::parse("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"),
  };
  std::vector<Uuid> shuffled = {sorted[3], sorted[5], sorted[0], sorted[4], sorted[2], sorted[1]};
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, sorted);
  EXPECT_FALSE(sorted[1].isNil());

  std::unordered_set<Uuid> set(sorted.begin(), sorted.end());
  EXPECT_EQ(set.size(), sorted.size());
  EXPECT_TRUE(set.count(*Uuid::parse("0f000000-0000-0000-0000-000000000000")));
  EXPECT_EQ(std::hash<Uuid>{}(sorted[3]), std::hash<Uuid>{}(*Uuid::parse(sorted[3].string())));
}

}  // namespace
}  // namespace vorlantic
