#include "sources/overlay/installed_font_families.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorlantic {
namespace installed_font_families_test {
namespace {

using Listed = InstalledFontFamilies::ListedFont;

Listed font(std::vector<std::string> families, std::string postScript, std::string style,
            int weight = 400, bool italic = false) {
  return {std::move(families), {std::move(postScript), std::move(style), weight, italic}};
}

TEST(InstalledFontFamiliesTest, FamiliesAndFacesFromTheList) {
  const std::vector<Listed> fonts = {
      font({"Font 10"}, "Font10", "Regular"),
      font({"Font 2"}, "Font2", "Regular"),
      font({".Hidden"}, "Hidden", "Regular"),
      font({"Sans", "Sans Condensed"}, "Sans-Condensed", "Condensed", 400),
      font({"Sans"}, "Sans-BoldOblique", "Bold Oblique", 700, true),
      font({"Sans"}, "Sans-Bold", "Bold", 700),
      font({"Sans"}, "Sans", "Book", 400),
      font({"Sans"}, "Sans", "Book", 400),
      font({"Sans"}, "", "No name", 400),
      font({}, "Nameless", "Regular"),
  };
  EXPECT_EQ(InstalledFontFamilies::familiesOf(fonts),
            (std::vector<std::string>{"Font 2", "Font 10", "Sans"}));
  std::vector<std::string> names;
  for (const auto& face : InstalledFontFamilies::facesOf(fonts, "Sans"))
    names.push_back(face.postScriptName);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Sans", "Sans-Condensed", "Sans-Bold", "Sans-BoldOblique"}));
  EXPECT_TRUE(InstalledFontFamilies::facesOf(fonts, "Sans Condensed").empty());
}

// The DejaVu fonts this machine has (fonts-dejavu-core).
TEST(InstalledFontFamiliesTest, DejaVuThroughFontconfig) {
  const auto& all = InstalledFontFamilies::all();
  EXPECT_TRUE(InstalledFontFamilies::names().contains("DejaVu Sans"));
  EXPECT_FALSE(InstalledFontFamilies::names().contains("DejaVu Sans Condensed"));
  const auto sans = std::find(all.begin(), all.end(), "DejaVu Sans");
  const auto mono = std::find(all.begin(), all.end(), "DejaVu Sans Mono");
  EXPECT_LT(sans, mono);
  EXPECT_EQ(&all, &InstalledFontFamilies::all());

  const auto faces = InstalledFontFamilies::faces("DejaVu Sans");
  const auto find = [&faces](const std::string& name) {
    return std::find_if(faces.begin(), faces.end(),
                        [&](const OverlayFontFace& f) { return f.postScriptName == name; });
  };
  ASSERT_NE(find("DejaVuSans"), faces.end());
  ASSERT_NE(find("DejaVuSans-Bold"), faces.end());
  EXPECT_EQ(find("DejaVuSans")->weight, 400);
  EXPECT_EQ(find("DejaVuSans-Bold")->weight, 700);
  EXPECT_FALSE(find("DejaVuSans-Bold")->isItalic);
  EXPECT_LT(find("DejaVuSans"), find("DejaVuSans-Bold"));
  EXPECT_TRUE(InstalledFontFamilies::faceNames("DejaVu Sans").contains("DejaVuSans-Bold"));
  EXPECT_TRUE(InstalledFontFamilies::faces("No Such Family").empty());
}

}  // namespace
}  // namespace installed_font_families_test
}  // namespace vorlantic
