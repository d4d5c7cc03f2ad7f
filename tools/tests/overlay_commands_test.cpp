// `vorlantic overlay` run as a separate program over package folders made here and the
// shipped ones.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic {
namespace overlay_commands_test {
namespace {

namespace fs = std::filesystem;
using tool_testing::Outcome;
using tool_testing::runProgram;

Outcome vorlantic(const std::vector<std::string>& arguments,
                  std::vector<std::string> environment = {}) {
  return runProgram(testsupport::builtProgram(), arguments, {{}, std::move(environment)});
}

TEST(OverlayCommand, ChecksAPackageAndResolvesValues) {
  testsupport::TemporaryFolder folder;
  std::ofstream(folder.path() / "index.html") << "<html></html>";
  std::ofstream(folder.path() / "vorlantic-overlay.json") << R"({"schemaVersion":1,"parameters":[
    {"id":"n","label":"N","type":"number","default":{"kind":"number","value":1},"maximum":5}]})";
  const Outcome ok =
      vorlantic({"overlay", "check", folder.path().string(), "--values",
                 R"({"n":{"kind":"number","value":4},"x":{"kind":"text","value":"y"}})"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  ASSERT_TRUE(ok.out.starts_with("OK\n")) << ok.out;
  EXPECT_EQ(nlohmann::json::parse(ok.out.substr(3)),
            nlohmann::json::parse(R"({"values":{"n":{"kind":"number","value":4}}})"));

  std::ofstream(folder.path() / "vorlantic-overlay.json") << R"({"schemaVersion":3})";
  const Outcome bad = vorlantic({"overlay", "check", folder.path().string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "Overlay manifest schema 3 is unsupported.\n");
}

TEST(OverlayCommand, ListsTheShippedCatalog) {
  const Outcome all = vorlantic({"overlay", "catalog"});
  ASSERT_EQ(all.status, 0) << all.err;
  const auto sections = nlohmann::json::parse(all.out);
  ASSERT_EQ(sections.size(), 6u) << all.out;
  EXPECT_EQ(sections[0]["category"], "Lower thirds");
  EXPECT_TRUE(fs::exists(sections[0]["overlays"][0]["thumbnail"].get<std::string>()));

  const Outcome found = vorlantic({"overlay", "catalog", "--search", "TICKER"});
  ASSERT_EQ(found.status, 0) << found.err;
  const auto one = nlohmann::json::parse(found.out);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["category"], "Scrollers and credits");

  testsupport::TemporaryFolder empty;
  EXPECT_EQ(vorlantic({"overlay", "catalog", "--folder", empty.path().string()}).out, "[]\n");
}

TEST(OverlayCommand, FontsAndTexts) {
  const Outcome families = vorlantic({"overlay", "fonts"});
  ASSERT_EQ(families.status, 0) << families.err;
  EXPECT_NE(families.out.find("DejaVu Sans\n"), std::string::npos);
  const Outcome faces = vorlantic({"overlay", "fonts", "DejaVu Sans"});
  ASSERT_EQ(faces.status, 0) << faces.err;
  EXPECT_NE(faces.out.find("DejaVuSans-Bold\tBold\t700\tupright\n"), std::string::npos)
      << faces.out;
  EXPECT_EQ(vorlantic({"overlay", "fonts", "No Such Family"}).status, 1);

  const Outcome text = vorlantic(
      {"overlay", "text", "--now", "2025-03-07T12:05:09Z", "--on-air-since", "2025-03-07T12:03:54Z",
       "[date format=\"{weekday}\" lang=\"en\"] [clock] [stopwatch]"},
      {"TZ=Europe/Helsinki"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "Friday 14:05 00:01:15\n");
  EXPECT_EQ(vorlantic({"overlay", "text", "--now", "yesterday", "[clock]"}).status, 64);
}

}  // namespace
}  // namespace overlay_commands_test
}  // namespace vorlantic
