#include "model/text/text_trimming.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlantic {
namespace sources_text_trimming_test {
namespace {

TEST(TextTrimming, WhitespaceAndNewlinesAtBothEndsOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b  ", "a b"},
      {"\n\x0B\x0C"
       "a\n",
       "a"},
      {"\xC2\xA0"
       "a"
       "\xE3\x80\x80",
       "a"},  // no-break and ideographic space
      {"\xE2\x80\xA8"
       "a"
       "\xE2\x80\xA9",
       "a"},  // line and paragraph separators
      {"\xC2\x85"
       "a"
       "\xE2\x80\x8A",
       "a"},  // next line, hair space
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},                   // zero-width space is no white space
      {" \xFF a ", "\xFF a"},  // a malformed byte stops the trimming
      {"\xC3\xA4 ", "\xC3\xA4"},
  };
  for (const Case& c : cases) EXPECT_EQ(trimmingWhitespaceAndNewlines(c.text), c.trimmed) << c.text;
}

TEST(TextTrimming, SpacesAndTabsKeepLineBreaks) {
  EXPECT_EQ(trimmingSpacesAndTabs(" \t"
                                  "Bold"
                                  "\xC2\xA0\t"),
            "Bold");
  EXPECT_EQ(trimmingSpacesAndTabs("\nBold\n"), "\nBold\n");
  EXPECT_EQ(trimmingSpacesAndTabs("\xE2\x80\xA8"
                                  "Bold"),
            "\xE2\x80\xA8"
            "Bold");
  EXPECT_EQ(trimmingSpacesAndTabs("   "), "");
}

}  // namespace
}  // namespace sources_text_trimming_test
}  // namespace vorlantic
