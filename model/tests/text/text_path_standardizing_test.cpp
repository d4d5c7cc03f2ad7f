#include "model/text/path_standardizing.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlantic {
namespace text_path_standardizing_test {
namespace {

TEST(PathStandardizing, ResolvesDotsAsText) {
  struct Case {
    std::string path;
    std::string standardized;
  };
  const Case cases[] = {
      {"/Shows/a.png", "/Shows/a.png"},
      {"/Shows/./a.png", "/Shows/a.png"},
      {"/Shows//Gala///a.png", "/Shows/Gala/a.png"},
      {"/Shows/Gala/../Other/a.png", "/Shows/Other/a.png"},
      {"/Shows/Gala/", "/Shows/Gala"},
      {"/", "/"},
      {"/..", "/"},
      {"/../../a", "/a"},
      {"/a/b/../..", "/"},
      {"a.png", "a.png"},
      {"./a.png", "a.png"},
      {"a/..", "."},
      {"../a.png", "../a.png"},
      {"a/../../b", "../b"},
      {"../../x/./y/..", "../../x"},
      {"/Shows/...", "/Shows/..."},  // three dots are a name
      {"/Shows/.hidden", "/Shows/.hidden"},
  };
  for (const Case& c : cases) EXPECT_EQ(standardizedPath(c.path), c.standardized) << c.path;
}

TEST(PathStandardizing, NeverLooksAtTheWorkingDirectory) {
  // A relative path that climbs stays apart from the same name without the climb, and
  // from the absolute path of that name.
  EXPECT_NE(standardizedPath("../a.png"), standardizedPath("a.png"));
  EXPECT_NE(standardizedPath("a.png"), standardizedPath("/a.png"));
}

TEST(PathStandardizing, StoredPathsAreTrimmedFirst) {
  EXPECT_EQ(standardizedFilePath(" \n/Shows/./a.png\t"), "/Shows/a.png");
  EXPECT_EQ(standardizedFilePath("/Shows/a.png/ "), "/Shows/a.png");
}

TEST(PathStandardizing, CanonicallyEquivalentNamesAreOneFile) {
  const std::string precomposed = "/Shows/Caf\xC3\xA9.png";
  const std::string combining = "/Shows/Cafe\xCC\x81.png";
  EXPECT_TRUE(isSamePath(precomposed, combining));
  EXPECT_EQ(pathIdentityKey(precomposed), pathIdentityKey(combining));
  EXPECT_FALSE(isSamePath(precomposed, "/Shows/Cafe.png"));
  EXPECT_FALSE(isSamePath("/Shows/a.png", "/Shows/A.png"));
  // Not UTF-8: only the very same bytes match.
  EXPECT_TRUE(isSamePath("/Shows/\xFF.png", "/Shows/\xFF.png"));
  EXPECT_FALSE(isSamePath("/Shows/\xFF.png", "/Shows/\xFE.png"));
}

}  // namespace
}  // namespace text_path_standardizing_test
}  // namespace vorlantic
