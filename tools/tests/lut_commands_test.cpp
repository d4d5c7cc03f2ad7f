// `vorlantic lut …` run as a separate program, as an operator or a script runs it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using ::testing::HasSubstr;

using tool_testing::Outcome;
using tool_testing::runProgram;

class LutCommand : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder{"vorlantic-lut"};
  const fs::path root = folder.path();

  fs::path write(const std::string& name, const std::string& text) {
    const fs::path path = root / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  Outcome run(const std::vector<std::string>& arguments) {
    return runProgram(testsupport::builtProgram(), arguments);
  }
};

// Inverts every channel.
const char* const kInverting =
    "TITLE \"Negative\"\nLUT_3D_SIZE 2\n1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n";

TEST_F(LutCommand, CheckDescribesTheTablesAndTheBake) {
  const Outcome result = run({"lut", "check", write("negative.cube", kInverting).string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const Json json = Json::parse(result.out);
  EXPECT_EQ(json, Json::parse(R"({"title": "Negative", "bakeDimension": 32,
      "threeDimensional": {"size": 2, "domainMin": [0, 0, 0], "domainMax": [1, 1, 1]}})"));
  EXPECT_EQ(result.out.back(), '\n');
}

TEST_F(LutCommand, CheckOfBothTablesBakesAt65) {
  std::string text = "LUT_1D_SIZE 3\nLUT_1D_INPUT_RANGE 0 2\nDOMAIN_MIN -1 0 0\nLUT_3D_SIZE 2\n";
  for (int i = 0; i < 3 + 8; ++i) text += "0.5 0.5 0.5\n";
  const Outcome result = run({"lut", "check", write("both.cube", text).string()});
  EXPECT_EQ(result.status, 0);
  const Json json = Json::parse(result.out);
  EXPECT_FALSE(json.contains("title"));
  EXPECT_EQ(json["bakeDimension"], 65);
  EXPECT_EQ(json["oneDimensional"],
            Json::parse(R"({"size": 3, "domainMin": [0, 0, 0], "domainMax": [2, 2, 2]})"));
  EXPECT_EQ(json["threeDimensional"],
            Json::parse(R"({"size": 2, "domainMin": [-1, 0, 0], "domainMax": [1, 1, 1]})"));

  std::string large = "LUT_3D_SIZE 40\n";
  for (int i = 0; i < 40 * 40 * 40; ++i) large += "0 0 0\n";
  const Json big = Json::parse(run({"lut", "check", write("large.cube", large).string()}).out);
  EXPECT_EQ(big["bakeDimension"], 40);
  EXPECT_FALSE(big.contains("oneDimensional"));
}

TEST_F(LutCommand, SampleGivesTheColourAsTheLookBakesIt) {
  const fs::path file = write("negative.cube", kInverting);
  const Json json =
      Json::parse(run({"lut", "check", file.string(), "--sample", "0.25", "+0.5", "1"}).out);
  ASSERT_TRUE(json.contains("sample"));
  EXPECT_NEAR(json["sample"][0].get<double>(), 0.75, 1e-12);
  EXPECT_NEAR(json["sample"][1].get<double>(), 0.5, 1e-12);
  EXPECT_NEAR(json["sample"][2].get<double>(), 0, 1e-12);

  // Each channel is held to 0…1 after the tables.
  const fs::path wide = write("wide.cube", "LUT_1D_SIZE 2\n-1 0 0.5\n3 2 0.5\n");
  const Json held =
      Json::parse(run({"lut", "check", wide.string(), "--sample", "0", "1", "7"}).out);
  EXPECT_EQ(held["sample"], Json::parse("[0, 1, 0.5]"));
}

TEST_F(LutCommand, FailuresPrintTheDescriptionOnly) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"LUT_3D_SIZE 66\n", "Line 1: LUT_3D_SIZE is 66; it must be from 2 to 65.\n"},
      {"LUT_3D_SIZE 2\n0 0 0\n", "The table should have 8 lines of numbers but has 1.\n"},
      {"# nothing\n", "The file has neither LUT_3D_SIZE nor LUT_1D_SIZE.\n"},
  };
  for (const Case& c : cases) {
    const Outcome result =
        run({"lut", "check", write("bad.cube", c.text).string(), "--sample", "0", "0", "0"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.error);
  }
  const Outcome missing = run({"lut", "check", (root / "missing.cube").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "Could not open the .cube file: No such file or directory\n");

  ASSERT_EQ(::mkfifo((root / "pipe.cube").c_str(), 0600), 0);
  const Outcome pipe = run({"lut", "check", (root / "pipe.cube").string()});
  EXPECT_EQ(pipe.status, 1);
  EXPECT_EQ(pipe.err, "The file " + (root / "pipe.cube").string() +
                          " could not be read: Not a regular file.\n");
}

TEST_F(LutCommand, WrongArgumentsPrintTheUsage) {
  const std::string file = write("negative.cube", kInverting).string();
  const std::vector<std::vector<std::string>> cases = {
      {"lut"},
      {"lut", "check"},
      {"lut", "check", file, "--sample"},
      {"lut", "check", file, "--sample", "0", "0"},
      {"lut", "check", file, "--sample", "0", "0", "x"},
      {"lut", "check", file, "--sample", "0", "0", "0,5"},
      {"lut", "check", file, "--sample", "0", "nan", "0"},
      {"lut", "check", file, "--sample", "0", "0", "0", "0"},
      {"lut", "check", file, "--colour", "0", "0", "0"},
      {"lut", "bake", file},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.back());
    const Outcome result = run(arguments);
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr("Usage: vorlantic lut check FILE.cube [--sample R G B]\n"));
  }
  EXPECT_THAT(run({"--help"}).out, HasSubstr("vorlantic lut check FILE.cube [--sample R G B]\n"));
}

}  // namespace
}  // namespace vorlantic
