#include "model/overlay/overlay_colour.h"

#include <gtest/gtest.h>

namespace vorlantic {
namespace overlay_colour_test {
namespace {

TEST(OverlayColour, ReadsHexTexts) {
  struct Case {
    std::string_view text;
    std::optional<OverlayColour> colour;
  };
  const OverlayColour orange{255, 136, 0, 255};
  const Case cases[] = {
      {"#ff8800", orange},
      {"FF8800", orange},
      {"FF8800FF", orange},
      {"FF880080", OverlayColour{255, 136, 0, 128}},
      {"#00000000", OverlayColour{0, 0, 0, 0}},
      {" ##FF8800\n", orange},
      {"#FF8800#", orange},
      {"\t\r\nFF8800 ", orange},
      // Unicode spaces count as white space too (no-break space, ideographic space).
      {"\xC2\xA0#FF8800\xE3\x80\x80", orange},
      {"#FFF", std::nullopt},
      {"#FF880", std::nullopt},
      {"#FF88000", std::nullopt},
      {"#FF8800FF0", std::nullopt},
      {"#GG8800", std::nullopt},
      {"+F8800", std::nullopt},
      {"FF 8800", std::nullopt},
      {"# FF8800", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"FF88\xC3\xA9", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(OverlayColour::fromHex(c.text), c.colour) << c.text;
}

TEST(OverlayColour, WritesNormalisedHex) {
  struct Case {
    std::string_view text;
    std::string_view hex;
  };
  const Case cases[] = {
      {"#ff8800", "#FF8800"},    {"FF880080", "#FF880080"}, {"FF8800FF", "#FF8800"},
      {"ff8800fe", "#FF8800FE"}, {"###0a0b0c", "#0A0B0C"},
  };
  for (const Case& c : cases) {
    const auto colour = OverlayColour::fromHex(c.text);
    ASSERT_TRUE(colour) << c.text;
    EXPECT_EQ(colour->hex(), c.hex);
    EXPECT_EQ(OverlayColour::fromHex(colour->hex()), colour);
  }
  EXPECT_EQ(OverlayColour{}.hex(), "#000000");
}

}  // namespace
}  // namespace overlay_colour_test
}  // namespace vorlantic
