#include <gtest/gtest.h>

#include <unordered_set>

#include "model/sources/overlay_text_font.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace sources_overlay_text_font_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using Json = nlohmann::json;

TEST(SourcesOverlayTextFont, FaceIsTrimmedOfSpacesAndTabsAndBlankIsNone) {
  EXPECT_EQ(OverlayTextFont("Inter", " \tInter-Bold\t ").face, "Inter-Bold");
  EXPECT_EQ(OverlayTextFont("Inter", "   ").face, std::nullopt);
  EXPECT_EQ(OverlayTextFont("Inter", "").face, std::nullopt);
  EXPECT_EQ(OverlayTextFont(" Inter ", std::nullopt).family, " Inter ");
  const OverlayTextFont literal = "Avenir Next";
  EXPECT_EQ(literal, OverlayTextFont("Avenir Next", std::nullopt));
}

TEST(SourcesOverlayTextFont, StoredAsTextWithoutFaceAndAsObjectWithOne) {
  EXPECT_EQ(encoded(OverlayTextFont("Inter")), Json("Inter"));
  EXPECT_EQ(encoded(OverlayTextFont("Inter", "Inter-Bold")),
            Json::parse(R"({"family":"Inter","face":"Inter-Bold"})"));

  EXPECT_EQ(decoded<OverlayTextFont>(R"(" Inter ")"), OverlayTextFont(" Inter ", std::nullopt));
  EXPECT_EQ(decoded<OverlayTextFont>(R"({"family":"Inter","face":"   "})"),
            OverlayTextFont("Inter"));
  EXPECT_EQ(decoded<OverlayTextFont>(R"({"family":"Inter","face":null})"),
            OverlayTextFont("Inter"));
  EXPECT_EQ(decoded<OverlayTextFont>(R"({"family":"Inter","face":" Inter-Bold"})"),
            OverlayTextFont("Inter", "Inter-Bold"));
  EXPECT_EQ(testsupport::roundTripped(OverlayTextFont("Inter", "Inter-Italic")),
            OverlayTextFont("Inter", "Inter-Italic"));

  EXPECT_EQ(decodingError<OverlayTextFont>(R"({"face":"Inter-Bold"})").kind(),
            DecodingError::Kind::keyNotFound);
  EXPECT_EQ(decodingError<OverlayTextFont>("12").kind(), DecodingError::Kind::typeMismatch);
}

TEST(SourcesOverlayTextFont, EqualFontsHashAlike) {
  const std::unordered_set<OverlayTextFont> fonts = {
      "Inter", OverlayTextFont("Inter", std::nullopt), OverlayTextFont("Inter", "Inter-Bold")};
  EXPECT_EQ(fonts.size(), 2u);
  EXPECT_NE(OverlayTextFont("Inter"), OverlayTextFont("Inter", "Inter-Bold"));
}

}  // namespace
}  // namespace sources_overlay_text_font_test
}  // namespace vorlantic
