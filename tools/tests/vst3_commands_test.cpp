// `vorlantic vst3` run as a separate program over the test bundles and real files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "platform/testing/test_paths.h"
#include "platform/tests/test_support.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic {
namespace vst3_commands_test {
namespace {

namespace fs = std::filesystem;
using tool_testing::Outcome;
using tool_testing::runProgram;

Outcome vorlantic(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {}) {
  return runProgram(testsupport::builtProgram(), arguments, {{}, environment});
}

std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::istringstream lines(text);
  std::vector<nlohmann::json> printed;
  for (std::string line; std::getline(lines, line);) printed.push_back(nlohmann::json::parse(line));
  return printed;
}

// A refresh reads the home folder's bundles through the helper and fills the cache; a plain
// list then shows the cached catalog, which keeps no module issues.
TEST(VST3Command, ListsTheEffectsInstalledInTheHomeFolder) {
  testsupport::TemporaryFolder home;
  fs::create_directories(home.path() / ".vst3");
  for (const char* name : {"VorlanticTestGain", "VorlanticTestState"})
    fs::create_directory_symlink(testsupport::testVST3Plugins() / (std::string(name) + ".vst3"),
                                 home.path() / ".vst3" / (std::string(name) + ".vst3"));
  fs::create_directories(home.path() / ".vst3" / "Broken.vst3");
  const std::vector<std::string> environment = {"HOME=" + home.path().string(),
                                                "XDG_DATA_HOME=" + (home.path() / "data").string()};
  EXPECT_EQ(vorlantic({"vst3", "list"}, environment).out, "");  // nothing cached yet
  const Outcome outcome = vorlantic({"vst3", "list", "--refresh"}, environment);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<nlohmann::json> printed = jsonLines(outcome.out);
  ASSERT_EQ(printed.size(), 4u) << outcome.out;
  EXPECT_EQ(printed[0]["name"], "Test Gain");
  EXPECT_EQ(printed[0]["moduleIdentifier"], "fi.quolbaxen.vorlantic.test.gain");
  EXPECT_EQ(printed[0]["classIdentifier"], "56545354000000000000000000000001");
  EXPECT_EQ(printed[2]["name"], "Test State");
  EXPECT_EQ(printed[3]["kind"], "issue");
  EXPECT_EQ(printed[3]["message"], "The VST3 bundle or its executable is invalid.");

  const std::vector<nlohmann::json> cached =
      jsonLines(vorlantic({"vst3", "list"}, environment).out);
  ASSERT_EQ(cached.size(), 3u);
  EXPECT_EQ(cached[2]["name"], "Test State");
}

// A module that crashed is listed as left out, and a retry reads it again for the same end.
TEST(VST3Command, LeftOutModulesAndARetry) {
  testsupport::TemporaryFolder home;
  fs::create_directories(home.path() / ".vst3");
  fs::create_directory_symlink(testsupport::testVST3Plugins() / "VorlanticTestCrash.vst3",
                               home.path() / ".vst3" / "VorlanticTestCrash.vst3");
  const std::vector<std::string> environment = {"HOME=" + home.path().string(),
                                                "XDG_DATA_HOME=" + (home.path() / "data").string()};
  ASSERT_EQ(vorlantic({"vst3", "list", "--refresh"}, environment).status, 0);
  const std::string path =
      fs::canonical(testsupport::testVST3Plugins() / "VorlanticTestCrash.vst3").string();
  EXPECT_EQ(vorlantic({"vst3", "left-out"}, environment).out,
            path + "\tIt crashed while being read.\n");
  EXPECT_EQ(vorlantic({"vst3", "retry", path}, environment).out,
            "VorlanticTestCrash failed again and is still left out.\n");
  EXPECT_EQ(vorlantic({"vst3", "retry"}, environment).status, 64);
}

TEST(VST3Command, WritesAPresetAndReadsItBack) {
  testsupport::TemporaryFolder folder;
  std::ofstream(folder.path() / "component.bin", std::ios::binary) << "COMP";
  std::ofstream(folder.path() / "controller.bin", std::ios::binary) << "CTRL!";
  const auto preset = (folder.path() / "out.vstpreset").string();
  const Outcome wrote =
      vorlantic({"vst3", "preset", "write", "--class", "565453540000000000000000000000ab",
                 "--component", (folder.path() / "component.bin").string(), "--controller",
                 (folder.path() / "controller.bin").string(), preset});
  ASSERT_EQ(wrote.status, 0) << wrote.err;
  const Outcome read = vorlantic({"vst3", "preset", "read", preset});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(nlohmann::json::parse(read.out),
            nlohmann::json({{"classIdentifier", "565453540000000000000000000000AB"},
                            {"componentState", "Q09NUA=="},
                            {"controllerState", "Q1RSTCE="}}));

  std::ofstream(folder.path() / "text.vstpreset") << "just some text, not a preset at all\n";
  const Outcome refused =
      vorlantic({"vst3", "preset", "read", (folder.path() / "text.vstpreset").string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("The file is not a VST3 preset Vorlantic can read."),
            std::string::npos);
  const Outcome badClass = vorlantic({"vst3", "preset", "write", "--class", "1234", "--component",
                                      (folder.path() / "component.bin").string(), preset});
  EXPECT_EQ(badClass.status, 1);
  EXPECT_NE(badClass.err.find("The plug-in's class identifier is not valid."), std::string::npos);
}

// The launch check alone, with a home and data folder of the test's own: the first run
// reads every bundle (the hanging one costs its 30 s), logs the two it leaves out and names
// them in the notice; the next reads nothing and leaves the cache as it was; a new bundle
// is read alone and announced.
TEST(VST3Command, CheckReadsWhatIsNewOrChangedThroughTheHelper) {
  testsupport::TemporaryFolder home;
  const fs::path modules = home.path() / ".vst3";
  fs::create_directories(modules);
  const auto install = [&](const char* name) {
    fs::create_directory_symlink(testsupport::testVST3Plugins() / (std::string(name) + ".vst3"),
                                 modules / (std::string(name) + ".vst3"));
  };
  for (const char* name : {"VorlanticTestGain", "VorlanticTestCrash", "VorlanticTestHang"})
    install(name);
  const std::vector<std::string> environment = {"HOME=" + home.path().string(),
                                                "XDG_DATA_HOME=" + (home.path() / "data").string()};
  const fs::path cache = home.path() / "data" / "Vorlantic" / "VST3" / "catalog-v2.json";

  const Outcome first = vorlantic({"vst3", "check"}, environment);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("Vorlantic is reading the VST3 effects that are new or updated on "
                           "this computer, so every Show can use them."),
            std::string::npos)
      << first.err;
  EXPECT_NE(first.err.find("Reading new audio effects: VorlanticTestCrash.vst3 \u00B7 0 of 3"),
            std::string::npos)
      << first.err;
  EXPECT_NE(first.err.find("Reading new audio effects: Finishing\u2026 \u00B7 3 of 3"),
            std::string::npos);
  EXPECT_NE(first.err.find("VST3 module VorlanticTestCrash left out: It crashed while being read."),
            std::string::npos);
  EXPECT_NE(first.err.find("VST3 module VorlanticTestHang left out: It did not answer within 30 "
                           "seconds."),
            std::string::npos);
  EXPECT_EQ(first.out,
            "Left out, as they failed while being read: VorlanticTestCrash, VorlanticTestHang. "
            "See Settings \u25B8 Effects.\n");
  ASSERT_TRUE(fs::exists(cache));

  const auto written = fs::last_write_time(cache);
  const std::string before = testsupport::readText(cache);
  const Outcome second = vorlantic({"vst3", "check"}, environment);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err.find("Reading new audio effects"), std::string::npos) << second.err;
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(fs::last_write_time(cache), written);
  EXPECT_EQ(testsupport::readText(cache), before);

  install("VorlanticTestState");
  const Outcome third = vorlantic({"vst3", "check"}, environment);
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(third.out, "1 new audio effect: Test State.\n");
  EXPECT_NE(third.err.find("VST3 effects found at launch: Test State"), std::string::npos);
}

}  // namespace
}  // namespace vst3_commands_test
}  // namespace vorlantic
