#include "model/text/text_comparison.h"

#include <gtest/gtest.h>

namespace vorlantic::text_comparison_test {
namespace {

TEST(TextComparison, CollatesIgnoringCaseButNotAccents) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"A", "b", -1},         {"b", "c", -1}, {"warm LOOK", "Warm look", 0},
      {"e", "\u00e9", -1},  // secondary strength keeps accents apart
      {"file2", "File10", 1}, {"", "a", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(localizedCaseInsensitiveCompare(c.a, c.b), c.order) << c.a << " / " << c.b;
}

TEST(TextComparison, FoldsCaseFully) {
  EXPECT_TRUE(caseInsensitiveEquals("Stra\u00dfe", "STRASSE"));
  EXPECT_TRUE(caseInsensitiveEquals("warm LOOK", "Warm look"));
  EXPECT_FALSE(caseInsensitiveEquals("warm look", "warm looks"));
  EXPECT_FALSE(caseInsensitiveEquals("\xff", "\xfe"));
  EXPECT_TRUE(caseInsensitiveEquals("\xff", "\xff"));
}

}  // namespace
}  // namespace vorlantic::text_comparison_test
