#include "video/picture/cube_lut.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "video/picture/input_color_transform.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using InputColorTransform::RGB;

std::string tableLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "0 0.5 1\n";
  return lines;
}

CubeLUT::ReadError errorOf(const std::string& text) {
  try {
    CubeLUT::parse(text);
  } catch (const CubeLUT::ReadError& error) {
    return error;
  }
  ADD_FAILURE() << "parsed: " << text;
  return {std::nullopt, ""};
}

TEST(CubeLUT, ErrorsDescribeTheirLine) {
  EXPECT_EQ(CubeLUT::ReadError(3, "Bad.").description(), "Line 3: Bad.");
  EXPECT_EQ(CubeLUT::ReadError(std::nullopt, "Bad.").description(), "Bad.");
  EXPECT_STREQ(CubeLUT::ReadError(3, "Bad.").what(), "Line 3: Bad.");
  EXPECT_EQ(CubeLUT::ReadError(3, "Bad."), CubeLUT::ReadError(3, "Bad."));
  EXPECT_FALSE(CubeLUT::ReadError(3, "Bad.") == CubeLUT::ReadError(std::nullopt, "Bad."));
}

TEST(CubeLUT, EveryParseErrorWithItsLine) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> line;
    std::string reason;
  };
  const std::string eight = tableLines(8);
  const std::vector<Case> cases = {
      {"LUT_3D_SIZE 2\n" + tableLines(7), std::nullopt,
       "The table should have 8 lines of numbers but has 7."},
      {"LUT_3D_SIZE 2\n" + tableLines(9), std::nullopt,
       "The table should have 8 lines of numbers but has 9."},
      {"# a look\nTITLE x\nLUT_3D_SIZE 66\n" + eight, 3,
       "LUT_3D_SIZE is 66; it must be from 2 to 65."},
      {"LUT_3D_SIZE 1\n", 1, "LUT_3D_SIZE is 1; it must be from 2 to 65."},
      {"LUT_3D_SIZE -4\n", 1, "LUT_3D_SIZE is -4; it must be from 2 to 65."},
      {"LUT_1D_SIZE 1\n", 1, "LUT_1D_SIZE is 1; it must be from 2 to 65536."},
      {"LUT_1D_SIZE 65537\n", 1, "LUT_1D_SIZE is 65537; it must be from 2 to 65536."},
      {"LUT_1D_SIZE\n", 1, "LUT_1D_SIZE needs one whole number."},
      {"LUT_1D_SIZE 17.5\n", 1, "LUT_1D_SIZE needs one whole number."},
      {"LUT_1D_SIZE 33.0\n", 1, "LUT_1D_SIZE needs one whole number."},
      {"LUT_1D_SIZE 2 2\n", 1, "LUT_1D_SIZE needs one whole number."},
      {"LUT_3D_SIZE 99999999999999999999\n", 1, "LUT_3D_SIZE needs one whole number."},
      {"LUT_3D_SIZE ++2\n", 1, "LUT_3D_SIZE needs one whole number."},
      {"lut_3d_size 2\n" + eight, std::nullopt,
       "The file has neither LUT_3D_SIZE nor LUT_1D_SIZE."},
      {"", std::nullopt, "The file has neither LUT_3D_SIZE nor LUT_1D_SIZE."},
      {"LUT_3D_SIZE 2\n0 0 0 # black\n", 2, "A table line needs three numbers."},
      {"LUT_3D_SIZE 2\n0 0\n", 2, "A table line needs three numbers."},
      {"LUT_3D_SIZE 2\n0 nan 0\n", 2, "\u201Cnan\u201D is not a number."},
      {"LUT_3D_SIZE 2\n0 0 inf\n", 2, "\u201Cinf\u201D is not a number."},
      {"LUT_3D_SIZE 2\n0 1e400 0\n", 2, "\u201C1e400\u201D is not a number."},
      {"LUT_3D_SIZE 2\n0,5 0 0\n", 2, "\u201C0,5\u201D is not a number."},
      {"LUT_3D_SIZE 2\n0x1p3 0 0\n", 2, "\u201C0x1p3\u201D is not a number."},
      {"LUT_3D_SIZE 2\n+-1 0 0\n", 2, "\u201C+-1\u201D is not a number."},
      {"LUT_3D_SIZE 2\n.\u00A00 0\n", 2, "A table line needs three numbers."},
      {"DOMAIN_MIN 0 0\n", 1, "DOMAIN_MIN needs three numbers."},
      {"DOMAIN_MAX 1 1 1 1\n", 1, "DOMAIN_MAX needs three numbers."},
      {"DOMAIN_MAX 1 one 1\n", 1, "\u201Cone\u201D is not a number."},
      {"LUT_1D_INPUT_RANGE 0\n", 1, "LUT_1D_INPUT_RANGE needs two numbers."},
      {"LUT_3D_INPUT_RANGE 0 1 2\n", 1, "LUT_3D_INPUT_RANGE needs two numbers."},
      {"LUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 0 1\n" + eight, std::nullopt,
       "The domain's minimum must be below its maximum."},
      {"LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 1 1\n" + eight, std::nullopt,
       "The domain's minimum must be below its maximum."},
      // Line numbers count CRLF once, and every other line break, empty lines included.
      {"LUT_3D_SIZE 2\r\n\r\n0 0 0\r\n1 2\r\n", 4, "A table line needs three numbers."},
      {"LUT_3D_SIZE 2\r\r\n0 0\n", 3, "A table line needs three numbers."},
      {"LUT_3D_SIZE 2\v\f0 0\n", 3, "A table line needs three numbers."},
      {"LUT_3D_SIZE 2\u0085\u2028\u20290 0\n", 4, "A table line needs three numbers."},
      // An error on a line comes before what is found after the last line.
      {"LUT_3D_SIZE 2\n0 0 0\n" + tableLines(400000) + "1 1\n", 400003,
       "A table line needs three numbers."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const CubeLUT::ReadError error = errorOf(c.text);
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.reason, c.reason);
  }
}

TEST(CubeLUT, ASmallThreeDimensionalTable) {
  const CubeLUT lut = CubeLUT::parse(
      "# comment\n  TITLE \"Warm\"  \nLUT_3D_SIZE 2\n"
      "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n+1 1 1.0e0\nSOMETHING_ELSE 4 5\n");
  EXPECT_EQ(lut.title, "Warm");
  EXPECT_FALSE(lut.oneDimensional);
  ASSERT_TRUE(lut.threeDimensional);
  EXPECT_EQ(lut.threeDimensional->size, 2);
  ASSERT_EQ(lut.threeDimensional->values.size(), 24u);
  EXPECT_EQ(lut.threeDimensional->values[3], 1);
  EXPECT_EQ(lut.threeDimensional->values[23], 1);
  EXPECT_EQ(lut.threeDimensional->domainMin, (RGB{0, 0, 0}));
  EXPECT_EQ(lut.threeDimensional->domainMax, (RGB{1, 1, 1}));
}

TEST(CubeLUT, TablesKeepFileOrderWhereverTheirLinesStand) {
  const CubeLUT lut = CubeLUT::parse(
      "0.1 0.2 0.3\n0.4 0.5 0.6\nLUT_1D_SIZE 4\n0.7 0.8 0.9\n1 1 1\nLUT_3D_SIZE 2\n" +
      tableLines(8) + "LUT_1D_SIZE 4\n");
  ASSERT_TRUE(lut.oneDimensional);
  ASSERT_TRUE(lut.threeDimensional);
  EXPECT_EQ(lut.oneDimensional->size, 4);
  EXPECT_EQ(lut.oneDimensional->values,
            (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1, 1, 1}));
  EXPECT_EQ(lut.threeDimensional->values.size(), 24u);
  EXPECT_EQ(lut.threeDimensional->values[1], 0.5f);
}

TEST(CubeLUT, Titles) {
  const std::string rest = "LUT_3D_SIZE 2\n" + tableLines(8);
  EXPECT_EQ(CubeLUT::parse("TITLE \"Night look\"\n" + rest).title, "Night look");
  EXPECT_EQ(CubeLUT::parse("TITLE Plain words here\n" + rest).title, "Plain words here");
  EXPECT_EQ(CubeLUT::parse("TITLE \"\" \"x\"\"\n" + rest).title, " \"x");
  EXPECT_EQ(CubeLUT::parse("TITLE\n" + rest).title, std::nullopt);
  EXPECT_EQ(CubeLUT::parse("TITLE \"\"\n" + rest).title, std::nullopt);
  EXPECT_EQ(CubeLUT::parse("TITLE a\nTITLE\n" + rest).title, std::nullopt);
  EXPECT_EQ(CubeLUT::parse("\u3000TITLE \u00A0\"É\" \u2003\n" + rest).title, "É");
}

TEST(CubeLUT, LettersAndWhiteSpaceAreUnicodes) {
  const std::string rest = "LUT_3D_SIZE 2\n" + tableLines(8);
  // A keyword that begins with a letter of any script is ignored; one that begins with
  // something else is a table line.
  EXPECT_NO_THROW(CubeLUT::parse("Ärger 1 2 3 4\n" + rest));
  EXPECT_NO_THROW(CubeLUT::parse("\u00A0\tLUT_3D_SIZE 2\u2003\n" + tableLines(8)));
  EXPECT_EQ(errorOf("_SIZE 2\n" + rest).reason, "A table line needs three numbers.");
  EXPECT_EQ(errorOf("LUT_3D_SIZE 2\n0\u00A00 0\n").reason, "A table line needs three numbers.");
  EXPECT_NO_THROW(CubeLUT::parse(rest + "\t# trailing comment with # inside\n"));
}

TEST(CubeLUT, NumbersAsThePlatformConversionReadsThem) {
  const CubeLUT lut =
      CubeLUT::parse("LUT_1D_SIZE 3\n+0.5 -.25 5e-1\n1E0 1. -0\n1e-400 2.5E+0 000.125\n");
  ASSERT_TRUE(lut.oneDimensional);
  EXPECT_EQ(lut.oneDimensional->values,
            (std::vector<float>{0.5f, -0.25f, 0.5f, 1, 1, -0.0f, 0, 2.5f, 0.125f}));
  EXPECT_EQ(CubeLUT::parse("LUT_3D_SIZE +02\n" + tableLines(8)).threeDimensional->size, 2);
}

TEST(CubeLUT, Domains) {
  struct Case {
    std::string keywords;
    bool both;
    RGB min1D, max1D;
    RGB min3D, max3D;
  };
  const RGB zero{0, 0, 0};
  const RGB one{1, 1, 1};
  const std::vector<Case> cases = {
      {"", false, zero, one, {}, {}},
      {"DOMAIN_MIN 0.1 0.2 0.3\nDOMAIN_MAX 2 3 4\n", false, {0.1, 0.2, 0.3}, {2, 3, 4}, {}, {}},
      {"DOMAIN_MAX 2 3 4\n", false, zero, {2, 3, 4}, {}, {}},
      {"DOMAIN_MIN -1 -1 -1\nLUT_1D_INPUT_RANGE 0.5 1.5\n",
       false,
       {0.5, 0.5, 0.5},
       {1.5, 1.5, 1.5},
       {},
       {}},
      {"", true, zero, one, zero, one},
      {"DOMAIN_MIN -1 -2 -3\n", true, zero, one, {-1, -2, -3}, one},
      {"DOMAIN_MIN -1 -2 -3\nLUT_3D_INPUT_RANGE 0 4\n", true, zero, one, zero, {4, 4, 4}},
      {"LUT_1D_INPUT_RANGE -1 2\nDOMAIN_MAX 5 5 5\n",
       true,
       {-1, -1, -1},
       {2, 2, 2},
       zero,
       {5, 5, 5}},
      {"DOMAIN_MAX 5 5 5\nDOMAIN_MAX 6 6 6\n", true, zero, one, zero, {6, 6, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keywords + (c.both ? " with both tables" : " with one table"));
    const std::string sizes = c.both ? "LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n" : "LUT_1D_SIZE 2\n";
    const CubeLUT lut = CubeLUT::parse(c.keywords + sizes + tableLines(c.both ? 10 : 2));
    ASSERT_TRUE(lut.oneDimensional);
    EXPECT_EQ(lut.oneDimensional->domainMin, c.min1D);
    EXPECT_EQ(lut.oneDimensional->domainMax, c.max1D);
    ASSERT_EQ(lut.threeDimensional.has_value(), c.both);
    if (c.both) {
      EXPECT_EQ(lut.threeDimensional->domainMin, c.min3D);
      EXPECT_EQ(lut.threeDimensional->domainMax, c.max3D);
    }
  }
  // The one-dimensional table is checked first: its bad range fails even where the
  // three-dimensional table's domain is fine, and the other way round.
  EXPECT_EQ(
      errorOf("LUT_1D_INPUT_RANGE 1 0\nLUT_1D_SIZE 2\nLUT_3D_SIZE 2\n" + tableLines(10)).reason,
      "The domain's minimum must be below its maximum.");
  EXPECT_EQ(errorOf("DOMAIN_MIN 1 1 1\nLUT_1D_SIZE 2\nLUT_3D_SIZE 2\n" + tableLines(10)).reason,
            "The domain's minimum must be below its maximum.");
  EXPECT_NO_THROW(
      CubeLUT::parse("DOMAIN_MIN 1 1 1\nLUT_1D_INPUT_RANGE 0 1\nLUT_1D_SIZE 2\n" + tableLines(2)));
}

TEST(CubeLUT, SamplingOneDimensionalTablesChannelByChannel) {
  const CubeLUT lut = CubeLUT::parse(
      "DOMAIN_MIN 0 0 -1\nDOMAIN_MAX 1 2 1\nLUT_1D_SIZE 3\n0 10 100\n0.5 20 200\n2 30 300\n");
  const CubeLUT::Table& table = *lut.oneDimensional;
  struct Case {
    RGB in;
    RGB out;
  };
  const std::vector<Case> cases = {
      {{0, 0, -1}, {0, 10, 100}},
      {{-5, -5, -5}, {0, 10, 100}},  // below the domain: the first entry
      {{7, 7, 7}, {2, 30, 300}},     // above it: the last
      {{0.25, 1, 0}, {0.25, 20, 200}},
      {{0.75, 1.5, 0.5}, {1.25, 25, 250}},
      {{NAN, INFINITY, -INFINITY}, {0, 10, 100}},  // not finite: the first entry
  };
  for (const Case& c : cases) {
    const RGB out = CubeLUT::sample1D(table, c.in);
    EXPECT_DOUBLE_EQ(out.red, c.out.red);
    EXPECT_DOUBLE_EQ(out.green, c.out.green);
    EXPECT_DOUBLE_EQ(out.blue, c.out.blue);
  }
}

TEST(CubeLUT, SamplingThreeDimensionalTablesIsTrilinearNotTetrahedral) {
  // Only the corner (1, 1, 0) is lit: trilinear gives the product of the fractions,
  // tetrahedral would give something else on the diagonal planes.
  const CubeLUT lut =
      CubeLUT::parse("LUT_3D_SIZE 2\n0 0 0\n0 0 0\n0 0 0\n8 4 2\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n");
  const CubeLUT::Table& table = *lut.threeDimensional;
  struct Case {
    RGB in;
    double weight;
  };
  for (const Case& c : std::vector<Case>{{{0.5, 0.5, 0.5}, 0.125},
                                         {{0.25, 0.75, 0.5}, 0.25 * 0.75 * 0.5},
                                         {{0.9, 0.2, 0.1}, 0.9 * 0.2 * 0.9},
                                         {{1, 1, 0}, 1},
                                         {{2, 3, -1}, 1},
                                         {{0, 1, 0}, 0}}) {
    const RGB out = CubeLUT::sample3D(table, c.in);
    EXPECT_NEAR(out.red, 8 * c.weight, 1e-12);
    EXPECT_NEAR(out.green, 4 * c.weight, 1e-12);
    EXPECT_NEAR(out.blue, 2 * c.weight, 1e-12);
  }
}

TEST(CubeLUT, SamplingThreeDimensionalTablesFindsEntriesRedFastest) {
  // Each entry holds its own indices; 3 points per axis over a domain of 0 to 2.
  std::string text = "LUT_3D_SIZE 3\nLUT_3D_INPUT_RANGE 0 2\n";
  for (int b = 0; b < 3; ++b)
    for (int g = 0; g < 3; ++g)
      for (int r = 0; r < 3; ++r)
        text += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
  const CubeLUT lut = CubeLUT::parse(text);
  const CubeLUT::Table& table = *lut.threeDimensional;
  const RGB out = CubeLUT::sample3D(table, {1.5, 0.5, 2});
  EXPECT_NEAR(out.red, 1.5, 1e-12);
  EXPECT_NEAR(out.green, 0.5, 1e-12);
  EXPECT_NEAR(out.blue, 2, 1e-12);
  EXPECT_EQ(CubeLUT::sample3D(table, {-1, 5, NAN}), (RGB{0, 2, 0}));
}

TEST(CubeLUT, BakeDimensions) {
  EXPECT_EQ(CubeLUT::parse("LUT_3D_SIZE 2\n" + tableLines(8)).bakeDimension(), 32);
  EXPECT_EQ(CubeLUT::parse("LUT_3D_SIZE 32\n" + tableLines(32 * 32 * 32)).bakeDimension(), 32);
  EXPECT_EQ(CubeLUT::parse("LUT_3D_SIZE 33\n" + tableLines(33 * 33 * 33)).bakeDimension(), 33);
  EXPECT_EQ(CubeLUT::parse("LUT_1D_SIZE 2\n" + tableLines(2)).bakeDimension(), 65);
  EXPECT_EQ(CubeLUT::parse("LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n" + tableLines(10)).bakeDimension(), 65);
}

// ---- the reader ----

class CubeFile : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder{"vorlantic-cube"};
  const fs::path root = folder.path();

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = root / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static std::string reasonOf(const fs::path& path) {
    try {
      CubeLUT::read(path);
    } catch (const CubeLUT::ReadError& error) {
      EXPECT_EQ(error.line, std::nullopt);
      return error.reason;
    }
    return "read";
  }
};

TEST_F(CubeFile, ReadsAFixture) {
  const CubeLUT lut = CubeLUT::read(testsupport::testFixtures("video") / "warm.cube");
  EXPECT_EQ(lut.title, "Warm");
  ASSERT_TRUE(lut.threeDimensional);
  EXPECT_EQ(lut.threeDimensional->size, 2);
}

TEST_F(CubeFile, UTF8StaysAsItIsAndAnythingElseIsLatin1) {
  EXPECT_EQ(CubeLUT::readText(write("utf8.cube", "TITLE \xC3\x89t\xC3\xA9\n")),
            "TITLE \xC3\x89t\xC3\xA9\n");
  // 0xC9 alone is not UTF-8: as Latin 1 it is É.
  EXPECT_EQ(CubeLUT::readText(write("latin1.cube", "TITLE \xC9t\xE9\n")),
            "TITLE \xC3\x89t\xC3\xA9\n");
  // A Latin-1 0x85 is a next-line character, which breaks the line.
  const fs::path nel =
      write("nel.cube", "TITLE caf\xE9\x85LUT_3D_SIZE 2\x85" + tableLines(7) + "0 0\n");
  try {
    CubeLUT::read(nel);
    ADD_FAILURE();
  } catch (const CubeLUT::ReadError& error) {
    EXPECT_EQ(error.description(), "Line 10: A table line needs three numbers.");
  }
  EXPECT_EQ(CubeLUT::readText(write("empty.cube", "")), "");
}

TEST_F(CubeFile, OnlyRegularFilesOfAtMost64MiBAreRead) {
  ASSERT_EQ(::mkfifo((root / "pipe.cube").c_str(), 0600), 0);
  EXPECT_EQ(reasonOf(root / "pipe.cube"), "The file is not a regular file.");
  EXPECT_EQ(reasonOf("/dev/zero"), "The file is not a regular file.");
  EXPECT_EQ(reasonOf(root), "The file is not a regular file.");

  const fs::path large = root / "large.cube";
  std::ofstream(large).close();
  fs::resize_file(large, 64 * 1024 * 1024 + 1);
  EXPECT_EQ(reasonOf(large), "The file is too large to be a .cube look.");
  fs::resize_file(large, 64 * 1024 * 1024);
  EXPECT_EQ(CubeLUT::readText(large).size(), 64u * 1024 * 1024);
}

TEST_F(CubeFile, AMissingFileSaysWhy) {
  try {
    CubeLUT::read(root / "missing.cube");
    ADD_FAILURE();
  } catch (const SystemError& error) {
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_EQ(error.description(), "Could not open the .cube file: No such file or directory");
  }
}

}  // namespace
}  // namespace vorlantic
