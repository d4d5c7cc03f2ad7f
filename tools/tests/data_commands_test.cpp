// `vorlantic data` run as a separate program over real files.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/testing/test_paths.h"
#include "platform/tests/test_support.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic {
namespace data_commands_test {
namespace {

using tool_testing::Outcome;
using tool_testing::runProgram;

Outcome vorlantic(const std::vector<std::string>& arguments) {
  return runProgram(testsupport::builtProgram(), arguments, {});
}

TEST(DataCommand, ReadsACSVFile) {
  testsupport::TemporaryFolder folder;
  const auto file = folder.path() / "feed.csv";
  std::ofstream(file) << "Name;Score\nAnn;3\n;\n";
  const Outcome outcome =
      vorlantic({"data", "read", "--file", file.string(), "--csv", "semicolon"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto printed = nlohmann::json::parse(outcome.out);
  EXPECT_EQ(printed["fields"], nlohmann::json({"Name", "Score"}));
  EXPECT_EQ(printed["rows"][0]["Name"],
            nlohmann::json({{"kind", "text"}, {"value", "Ann"}, {"displayText", "Ann"}}));
  EXPECT_EQ(printed["rows"].size(), 2u);
}

TEST(DataCommand, ReadsJSONAndLeavesAbsentValuesOut) {
  testsupport::TemporaryFolder folder;
  const auto file = folder.path() / "feed.json";
  std::ofstream(file) << R"({"items":[{"a":1.5,"b":null,"c":true}]})";
  const Outcome outcome = vorlantic({"data", "read", "--file", file.string(), "--json", "items"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto row = nlohmann::json::parse(outcome.out)["rows"][0];
  EXPECT_EQ(row["a"]["kind"], "number");
  EXPECT_EQ(row["a"]["value"], 1.5);
  EXPECT_FALSE(row.contains("b"));
  EXPECT_EQ(row["c"]["displayText"], "true");
}

TEST(DataCommand, FailureGoesToStandardError) {
  testsupport::TemporaryFolder folder;
  const auto file = folder.path() / "empty.csv";
  std::ofstream(file) << "";
  const Outcome outcome = vorlantic({"data", "read", "--file", file.string(), "--csv", "comma"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "The response was empty.\n");
  EXPECT_EQ(outcome.out, "");
}

TEST(DataCommand, SheetURL) {
  const Outcome made =
      vorlantic({"data", "sheet-url", "https://docs.google.com/spreadsheets/d/AbC/edit#gid=4"});
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.out, "https://docs.google.com/spreadsheets/d/AbC/export?format=csv&gid=4\n");
  const Outcome none = vorlantic({"data", "sheet-url", "https://example.com/x"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
}

}  // namespace
}  // namespace data_commands_test
}  // namespace vorlantic
