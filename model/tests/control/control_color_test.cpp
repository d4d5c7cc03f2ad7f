#include "model/control/control_color.h"

#include <gtest/gtest.h>

#include <set>

#include "model/coding/coding.h"

namespace vorlantic {
namespace control_color_test {
namespace {

TEST(ControlColor, PaletteOrderNamesLabelsAndHex) {
  ASSERT_EQ(allControlColors.size(), 19u);
  EXPECT_EQ(allControlColors.front(), ControlColor::red);
  EXPECT_EQ(allControlColors.back(), ControlColor::slate);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < allControlColors.size(); ++i) {
    const ControlColor color = allControlColors[i];
    EXPECT_EQ(static_cast<std::size_t>(color), i);
    const std::string_view name = rawValue(color);
    names.insert(name);
    // The label is the name with a capital first letter.
    std::string expectedLabel(name);
    expectedLabel[0] = static_cast<char>(expectedLabel[0] - 'a' + 'A');
    EXPECT_EQ(label(color), expectedLabel);
    const std::string_view text = hex(color);
    ASSERT_EQ(text.size(), 7u) << name;
    EXPECT_EQ(text[0], '#');
    for (char c : text.substr(1)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
  }
  EXPECT_EQ(names.size(), 19u);
  EXPECT_EQ(hex(ControlColor::red), "#DC2626");
  EXPECT_EQ(hex(ControlColor::amber), "#A16207");
  EXPECT_EQ(hex(ControlColor::slate), "#475569");
  EXPECT_EQ(label(ControlColor::fuchsia), "Fuchsia");
}

TEST(ControlColor, RawValueIsExactAndCaseSensitive) {
  struct Case {
    std::string_view text;
    std::optional<ControlColor> color;
  };
  const Case cases[] = {
      {"red", ControlColor::red}, {"grey", ControlColor::grey}, {"Red", std::nullopt},
      {"gray", std::nullopt},     {" red", std::nullopt},       {"red ", std::nullopt},
      {"", std::nullopt},         {"RED", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(controlColorFromRawValue(c.text), c.color) << c.text;
}

TEST(ControlColor, CodesAsItsName) {
  for (ControlColor color : allControlColors) {
    const std::string json = encodeJson(color);
    EXPECT_EQ(json, "\"" + std::string(rawValue(color)) + "\"\n");
    EXPECT_EQ(decodeJson<ControlColor>(json), color);
  }
  for (const char* bad : {"\"gray\"", "\"Red\"", "3", "{}"}) {
    EXPECT_THROW(decodeJson<ControlColor>(std::string_view(bad)), DecodingError) << bad;
  }
  try {
    decodeJson<ControlColor>(std::string_view("\"gray\""));
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
  }
}

TEST(ControlColor, Components) {
  struct Case {
    std::string_view text;
    std::optional<ControlColorComponents> components;
  };
  const ControlColorComponents orange{1.0, 128.0 / 255.0, 0.0};
  const Case cases[] = {
      {"#FF8000", orange},
      {"FF8000", orange},
      {"##FF8000##", orange},
      {"#ff8000", orange},
      {"#000000", ControlColorComponents{0, 0, 0}},
      {"#FFFFFF", ControlColorComponents{1, 1, 1}},
      // A sign is read by the integer parser: "+" and five digits is a five-digit value.
      {"+12345", ControlColorComponents{1.0 / 255, 0x23 / 255.0, 0x45 / 255.0}},
      {"-00000", ControlColorComponents{0, 0, 0}},
      {"-12345", std::nullopt},
      {"++1234", std::nullopt},
      {"#FF800", std::nullopt},
      {"#FF80000", std::nullopt},
      {"#FF8G00", std::nullopt},
      {"FF#800", std::nullopt},
      {"", std::nullopt},
      {"######", std::nullopt},
      {" FF8000", std::nullopt},
      {"FF80\xC3\xA9", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(controlColorComponents(c.text), c.components) << c.text;
  EXPECT_NEAR(controlColorComponents("#FF8000")->green, 0.502, 0.001);
}

TEST(ControlColor, Mix) {
  struct Case {
    std::string_view color;
    std::string_view base;
    double amount;
    std::string_view result;
  };
  const Case cases[] = {
      {"#DC2626", "#1B1B1F", 0.18, "#3E1D20"},
      {"#2563EB", "#FFFFFF", 0.78, "#5585EF"},
      {"#2563EB", "#1B1B1F", 0.0, "#1B1B1F"},
      {"#2563EB", "#1B1B1F", 1.0, "#2563EB"},
      {"2563eb", "1b1b1f", 1.0, "#2563EB"},
      // Halves round away from zero: 0.5 x 255 = 127.5.
      {"#FFFFFF", "#000000", 0.5, "#808080"},
      {"not a colour", "#1B1B1F", 0.18, "not a colour"},
      {"#DC2626", "nope", 0.18, "#DC2626"},
      {"DC2626", "nope", 0.18, "DC2626"},
      // Amounts no caller passes stay within one byte per channel.
      {"#FFFFFF", "#000000", 2.0, "#FFFFFF"},
      {"#FFFFFF", "#000000", -1.0, "#000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(controlColorMix(c.color, c.base, c.amount), c.result)
        << c.color << " into " << c.base << " by " << c.amount;
}

}  // namespace
}  // namespace control_color_test
}  // namespace vorlantic
