#include "model/overlay/overlay_font_rules.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vorlantic {
namespace overlay_font_rules_test {
namespace {

using Target = OverlayFontRules::Target;

std::set<std::string> facesOf(const std::string& family) {
  if (family == "Inter") return {"Inter-Bold", "Inter-Regular"};
  return {};
}

TEST(OverlayFontRulesTest, StyleSheets) {
  const std::set<std::string> installed = {"Inter", "DejaVu Sans", "Odd \"Name\\", "Tab\tFace"};
  const struct {
    const char* name;
    std::map<std::string, OverlayTextFont> fonts;
    std::vector<Target> definitions;
    std::string css;
  } rows[] = {
      {"family only",
       {{"name", "Inter"}},
       {{"name", true, ".name"}},
       R"(:is(.name), :is(.name) * { font-family: "Inter", sans-serif !important; })"},
      {"faces take positions in id order, counting every definition",
       {{"b", OverlayTextFont("Inter", "Inter-Regular")},
        {"a", OverlayTextFont("Inter", "Inter-Bold")},
        {"c", "Inter"}},
       {{"b", true, ".b"}, {"a", true, ".a"}, {"c", false, ".c"}},
       "@font-face { font-family: \"Vorlantic face 0\"; src: local(\"Inter-Bold\"); }\n"
       ":is(.a), :is(.a) * { font-family: \"Vorlantic face 0\", \"Inter\", sans-serif "
       "!important; font-weight: normal !important; font-style: normal !important; "
       "font-stretch: normal !important; font-synthesis: none !important; }\n"
       "@font-face { font-family: \"Vorlantic face 1\"; src: local(\"Inter-Regular\"); }\n"
       ":is(.b), :is(.b) * { font-family: \"Vorlantic face 1\", \"Inter\", sans-serif "
       "!important; font-weight: normal !important; font-style: normal !important; "
       "font-stretch: normal !important; font-synthesis: none !important; }"},
      {"a face no longer installed falls back to the family",
       {{"t", OverlayTextFont("Inter", "Inter-Black")}},
       {{"t", true, "  .title \n"}},
       R"(:is(.title), :is(.title) * { font-family: "Inter", sans-serif !important; })"},
      {"quotes and backslashes escaped",
       {{"t", "Odd \"Name\\"}},
       {{"t", true, "h1"}},
       R"(:is(h1), :is(h1) * { font-family: "Odd \"Name\\", sans-serif !important; })"},
      {"a tab is dropped from the written name",
       {{"t", "Tab\tFace"}},
       {{"t", true, "h1"}},
       R"(:is(h1), :is(h1) * { font-family: "TabFace", sans-serif !important; })"},
      {"trailing space: not installed", {{"t", "Inter "}}, {{"t", true, "h1"}}, ""},
      {"blank family", {{"t", " \t"}}, {{"t", true, "h1"}}, ""},
      {"unusable target", {{"t", "Inter"}}, {{"t", true, "h1 { x"}}, ""},
      {"no target", {{"t", "Inter"}}, {{"t", true, std::nullopt}}, ""},
      {"not text", {{"t", "Inter"}}, {{"t", false, "h1"}}, ""},
      {"not installed", {{"t", "Comic"}}, {{"t", true, "h1"}}, ""},
  };
  for (const auto& row : rows)
    EXPECT_EQ(OverlayFontRules::css(row.fonts, row.definitions, installed, facesOf), row.css)
        << row.name;
}

TEST(OverlayFontRulesTest, QuotingDropsControlAndFormatCharacters) {
  EXPECT_EQ(OverlayFontRules::quoted("A\xE2\x80\x8D"
                                     "B\x01"),
            "\"AB\"");
  EXPECT_EQ(OverlayFontRules::quoted("Caf\xC3\xA9"), "\"Caf\xC3\xA9\"");
}

TEST(OverlayFontRulesTest, ScriptCarriesTheSheetAsOneString) {
  const std::string css = "a { font-family: \"X\" }\n</script>";
  const std::string script = OverlayFontRules::script(css);
  EXPECT_TRUE(script.starts_with("(function (css) {\n  var style = document.getElementById("));
  const std::string tail = "})(";
  const auto at = script.rfind(tail);
  ASSERT_NE(at, std::string::npos);
  const std::string literal = script.substr(at + tail.size(), script.size() - at - tail.size() - 2);
  EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), css);
  EXPECT_TRUE(OverlayFontRules::script("").ends_with("})(\"\");"));
}

}  // namespace
}  // namespace overlay_font_rules_test
}  // namespace vorlantic
