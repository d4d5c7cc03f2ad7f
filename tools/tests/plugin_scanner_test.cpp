// VorlanticPluginScanner run as the application runs it, over the test bundles and real
// folders: one begin and one result line per module, and a module that crashes ends the
// output after its begin line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"

namespace vorlantic {
namespace plugin_scanner_test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using Json = nlohmann::json;

struct Scan {
  int waitStatus = 0;
  std::string out;
  std::vector<std::string> lines;
};

std::string helper() {
  return (fs::path(testsupport::builtProgram()).parent_path() / "VorlanticPluginScanner").string();
}

std::string bundle(const char* name) {
  return (testsupport::testVST3Plugins() / (std::string(name) + ".vst3")).string();
}

// Runs the helper with standard error to /dev/null, reading its standard output to the end.
Scan scan(const std::vector<std::string>& arguments) {
  int pipe[2];
  EXPECT_EQ(::pipe(pipe), 0);
  const pid_t child = fork();
  if (child == 0) {
    ::dup2(pipe[1], STDOUT_FILENO);
    ::close(pipe[0]);
    ::close(pipe[1]);
    std::vector<char*> argv;
    const std::string program = helper();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  ::close(pipe[1]);
  Scan result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe[0]);
  while (::waitpid(child, &result.waitStatus, 0) < 0 && errno == EINTR) {
  }
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
  return result;
}

bool exitedWith(const Scan& scan, int status) {
  return WIFEXITED(scan.waitStatus) && WEXITSTATUS(scan.waitStatus) == status;
}

Json result(const std::string& line) {
  EXPECT_EQ(line.rfind("result\t", 0), 0u) << line;
  return Json::parse(line.substr(7));
}

TEST(PluginScanner, NoArgumentsAndEmptyArgumentsWriteNothing) {
  for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{""},
                                std::vector<std::string>{"", ""}}) {
    const Scan outcome = scan(arguments);
    EXPECT_TRUE(exitedWith(outcome, 0));
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(PluginScanner, ReadsEachModuleBetweenItsBeginAndResultLines) {
  testsupport::TemporaryFolder folder;
  const fs::path plain = folder.path() / "Plain";
  fs::create_directories(plain);
  fs::create_directory_symlink(plain, folder.path() / "Linked.vst3");
  const std::string linked = (folder.path() / "Linked.vst3").string() + "/";
  const Scan outcome =
      scan({bundle("VorlanticTestGain"), "", linked, bundle("VorlanticTestLatency")});
  EXPECT_TRUE(exitedWith(outcome, 0));
  ASSERT_EQ(outcome.lines.size(), 6u) << outcome.out;
  EXPECT_EQ(outcome.lines[0], "begin\t" + bundle("VorlanticTestGain"));
  EXPECT_EQ(outcome.lines[2], "begin\t" + linked);  // the argument as given
  EXPECT_EQ(outcome.lines[4], "begin\t" + bundle("VorlanticTestLatency"));

  const Json gain = result(outcome.lines[1]);
  EXPECT_EQ(gain["path"], bundle("VorlanticTestGain"));
  EXPECT_EQ(gain["issues"], Json::array());
  const std::string gainPath = fs::canonical(bundle("VorlanticTestGain")).string();
  EXPECT_EQ(gain["plugins"], (Json{{{"moduleIdentifier", "fi.quolbaxen.vorlantic.test.gain"},
                                    {"modulePath", gainPath},
                                    {"classIdentifier", "56545354000000000000000000000001"},
                                    {"name", "Test Gain"},
                                    {"vendor", "Vorlantic Tests"},
                                    {"version", "1.0.0"}},
                                   {{"moduleIdentifier", "fi.quolbaxen.vorlantic.test.gain"},
                                    {"modulePath", gainPath},
                                    {"classIdentifier", "56545354000000000000000000000002"},
                                    {"name", "Test Mono"},
                                    {"vendor", "Vorlantic Tests"},
                                    {"version", "1.0.0"}}}));

  // A folder that is no bundle, through a link: the issue names the real folder.
  const Json notBundle = result(outcome.lines[3]);
  EXPECT_EQ(notBundle["path"], linked);
  EXPECT_EQ(notBundle["plugins"], Json::array());
  EXPECT_EQ(notBundle["issues"],
            (Json{{{"modulePath", fs::canonical(plain).string()},
                   {"message", "The VST3 bundle or its executable is invalid."}}}));

  const Json latency = result(outcome.lines[5]);
  std::vector<std::string> names;
  for (const Json& plugin : latency["plugins"]) names.push_back(plugin["name"]);
  EXPECT_THAT(names, ElementsAre("Test Latency", "Test Hidden Delay"));
  EXPECT_EQ(latency["plugins"][0]["moduleIdentifier"], "VorlanticTestLatency.vst3");
}

TEST(PluginScanner, ACrashingModuleEndsTheOutputAfterItsBeginLine) {
  const Scan outcome = scan(
      {bundle("VorlanticTestGain"), bundle("VorlanticTestCrash"), bundle("VorlanticTestLatency")});
  ASSERT_TRUE(WIFSIGNALED(outcome.waitStatus)) << outcome.out;
  EXPECT_EQ(WTERMSIG(outcome.waitStatus), SIGSEGV);
  ASSERT_EQ(outcome.lines.size(), 3u) << outcome.out;
  EXPECT_EQ(outcome.lines[2], "begin\t" + bundle("VorlanticTestCrash"));
  EXPECT_EQ(outcome.out.back(), '\n');  // the begin line went out whole before the crash
}

}  // namespace
}  // namespace plugin_scanner_test
}  // namespace vorlantic
