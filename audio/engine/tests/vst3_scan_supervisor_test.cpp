// The scan supervisor against the real helper and the real bundles (one of which crashes
// and one hangs), and against scripted helpers for what a real one does only when broken.

#include "audio/engine/vst3/scanner/vst3_scan_supervisor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <tuple>

#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "platform/testing/wait_until.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace vst3_scan_supervisor_test {
namespace {

namespace fs = std::filesystem;
using namespace vst3_scan_supervisor_internal;
using Calls = std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>;

std::string bundle(const char* name) {
  return (testsupport::testVST3Plugins() / (std::string(name) + ".vst3")).string();
}

fs::path realHelper() {
  return fs::path(testsupport::builtProgram()).parent_path() / "VorlanticPluginScanner";
}

std::string result(const std::string& path) {
  return "result\t{\"path\":\"" + path + "\",\"plugins\":[],\"issues\":[]}";
}

// No child of this process is left unreaped (looked at without reaping).
bool noZombies() {
  siginfo_t info{};
  info.si_pid = 0;
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0;
}

TEST(VST3ScanSupervisorParse, Lines) {
  const VST3ModuleScan full{"/a.vst3",
                            {{{"com.x", std::string(32, 'A')}, "/real/a.vst3", "Room", "X", "1"}},
                            {{"/real/a.vst3", "Broken."}}};
  struct Case {
    std::string line;
    std::optional<Line> parsed;
  };
  const Case cases[] = {
      {"begin\t/a.vst3", Begin{"/a.vst3"}},
      {"\t\tbegin\t/a\tb.vst3", Begin{"/a\tb.vst3"}},  // later tabs belong to the text
      {"begin\t", std::nullopt},
      {"begin", std::nullopt},
      {"", std::nullopt},
      {"started\t/a.vst3", std::nullopt},
      {"result\t{\"path\":\"/a.vst3\",\"extra\":1,\"plugins\":[{\"moduleIdentifier\":\"com.x\","
       "\"modulePath\":\"/real/a.vst3\",\"classIdentifier\":\"" +
           std::string(32, 'A') +
           "\",\"name\":\"Room\",\"vendor\":\"X\",\"version\":\"1\"}],\"issues\":[{\"modulePath\":"
           "\"/real/a.vst3\",\"message\":\"Broken.\"}]}",
       full},
      {"result\t{}", std::nullopt},
      {"result\tnot json", std::nullopt},
      {"result\t{\"path\":\"/a\",\"plugins\":[]}", std::nullopt},                  // no issues
      {"result\t{\"path\":\"/a\",\"plugins\":[{}],\"issues\":[]}", std::nullopt},  // a bare plug-in
      {"result\t{\"path\":7,\"plugins\":[],\"issues\":[]}", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.line), c.parsed) << c.line;
}

class VST3ScanSupervisorTest : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder;
  Calls calls;
  VST3ScanSupervisor::Progress progress = [this](const std::string& path, std::int64_t at,
                                                 std::int64_t total) {
    calls.emplace_back(path, at, total);
  };

  // A helper made of a shell script; every start appends its arguments to runs.txt.
  VST3ScanSupervisor scripted(const std::string& body, double timeout = 5) {
    const fs::path script = folder.path() / "helper.sh";
    testsupport::writeText(script, "#!/bin/sh\necho \"$*\" >> '" +
                                       (folder.path() / "runs.txt").string() + "'\n" + body);
    fs::permissions(script, fs::perms::owner_all);
    return {script, timeout};
  }
  std::string runs() { return testsupport::readText(folder.path() / "runs.txt"); }

  void TearDown() override {
    EXPECT_TRUE(testsupport::waitUntil(noZombies, std::chrono::seconds(10)));
  }
};

TEST_F(VST3ScanSupervisorTest, TheRealHelperReadsEachBundleAndLosesOnlyTheOneThatCrashes) {
  const VST3ScanSupervisor supervisor{realHelper(), 30};
  const std::vector<std::string> paths = {bundle("VorlanticTestGain"), bundle("VorlanticTestCrash"),
                                          bundle("VorlanticTestLatency")};
  const VST3ScanReport report = supervisor.scan(paths, progress);
  ASSERT_EQ(report.scanned.size(), 2u);
  EXPECT_EQ(report.scanned[0].path, paths[0]);
  ASSERT_EQ(report.scanned[0].plugins.size(), 2u);
  EXPECT_EQ(report.scanned[0].plugins[0].name, "Test Gain");
  EXPECT_EQ(report.scanned[1].path, paths[2]);
  EXPECT_EQ(report.leftOut,
            (std::map<std::string, VST3LeftOutReason>{{paths[1], VST3LeftOutReason::crashed}}));
  EXPECT_EQ(calls, (Calls{{paths[0], 0, 3}, {paths[1], 1, 3}, {paths[2], 2, 3}, {"", 3, 3}}));
}

TEST_F(VST3ScanSupervisorTest, NoPathsStartNoHelper) {
  const VST3ScanReport report = scripted("").scan({}, progress);
  EXPECT_EQ(report, VST3ScanReport{});
  EXPECT_EQ(calls, (Calls{{"", 0, 0}}));
  EXPECT_FALSE(fs::exists(folder.path() / "runs.txt"));
}

TEST_F(VST3ScanSupervisorTest, AHelperThatCannotStartEndsTheScanWithoutTheLastCall) {
  const VST3ScanSupervisor missing{folder.path() / "absent", 5};
  EXPECT_EQ(missing.scan({"/a", "/b"}, progress), VST3ScanReport{});
  EXPECT_TRUE(calls.empty());
}

TEST_F(VST3ScanSupervisorTest, ScriptedHelpers) {
  // Each script reads its arguments; "/quit" makes it exit before the module, "/mute" hang
  // before, "/stall" hang after the module's result.
  const std::string perModule = R"(for p in "$@"; do
  case "$p" in /quit) exit 0;; /mute) exec sleep 600;; esac
  printf 'beg'; printf 'in\t%s\n' "$p"
  printf 'result\t{"path":"%s",' "$p"; printf '"plugins":[],"issues":[]}\n'
  case "$p" in /stall) exec sleep 600;; esac
done
)";
  using Left = std::map<std::string, VST3LeftOutReason>;
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> paths;
    std::vector<std::string> scanned;
    Left leftOut;
    std::string runs;
  };
  const std::string huge(2 << 20, 'x');
  const Case cases[] = {
      {"lines split across writes",
       perModule,
       {"/a", "/b", "/c"},
       {"/a", "/b", "/c"},
       {},
       "/a /b /c\n"},
      {"a clean exit after two results is no one's fault",
       "[ $# -gt 2 ] && set -- \"$1\" \"$2\"\n" + perModule,
       {"/a", "/b", "/c"},
       {"/a", "/b", "/c"},
       {},
       "/a /b /c\n/c\n"},
      {"an exit at once blames the run's first module",
       perModule,
       {"/a", "/quit", "/c"},
       {"/a", "/c"},
       {{"/quit", VST3LeftOutReason::crashed}},
       "/a /quit /c\n/quit /c\n/c\n"},
      {"an exit before any line blames the run's first module",
       "[ \"$1\" = /bad ] && exit 3\n" + perModule,
       {"/bad", "/b"},
       {"/b"},
       {{"/bad", VST3LeftOutReason::crashed}},
       "/bad /b\n/b\n"},
      {"a last line without its line feed is lost",
       "printf 'begin\\t%s\\n' \"$1\"; printf '" + result("/a") + "'\n",
       {"/a"},
       {},
       {{"/a", VST3LeftOutReason::crashed}},
       "/a\n"},
      {"a result that does not decode leaves its module open",
       "printf 'begin\\t/a\\nresult\\t{}\\nbegin\\t/b\\n" + result("/b") + "\\n'\n",
       {"/a", "/b"},
       {"/b"},
       {},
       "/a /b\n"},
      {"a line over 1 MiB is dropped",
       "printf 'begin\\t/a\\nbegin\\t" + huge + "\\n" + result("/a") + "\\n'\n",
       {"/a"},
       {"/a"},
       {},
       "/a\n"},
      {"silence after a result blames the next module",
       perModule,
       {"/stall", "/b", "/c"},
       {"/stall", "/c"},
       {{"/b", VST3LeftOutReason::hung}},
       "/stall /b /c\n/c\n"},
      {"silence before a begin blames that module",
       perModule,
       {"/a", "/mute", "/c"},
       {"/a", "/c"},
       {{"/mute", VST3LeftOutReason::hung}},
       "/a /mute /c\n/c\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(folder.path() / "runs.txt");
    calls.clear();
    const VST3ScanReport report = scripted(c.body, 3).scan(c.paths, progress);
    std::vector<std::string> scanned;
    for (const VST3ModuleScan& scan : report.scanned) scanned.push_back(scan.path);
    EXPECT_EQ(scanned, c.scanned);
    EXPECT_EQ(report.leftOut, c.leftOut);
    EXPECT_EQ(runs(), c.runs);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_tuple(std::string(), std::int64_t(c.paths.size()),
                                            std::int64_t(c.paths.size())));
  }
}

// The one test that waits out the helper's full 30 s for a module that never answers.
TEST_F(VST3ScanSupervisorTest, AHangingModuleIsKilledAfter30SecondsAndReadingGoesOn) {
  const auto supervisor = *VST3ScanSupervisor::bundled(realHelper());
  ASSERT_EQ(supervisor.moduleTimeoutSeconds, 30);
  const std::vector<std::string> paths = {bundle("VorlanticTestHang"), bundle("VorlanticTestGain")};
  const auto started = std::chrono::steady_clock::now();
  const VST3ScanReport report = supervisor.scan(paths, progress);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(report.leftOut,
            (std::map<std::string, VST3LeftOutReason>{{paths[0], VST3LeftOutReason::hung}}));
  ASSERT_EQ(report.scanned.size(), 1u);
  EXPECT_EQ(report.scanned[0].path, paths[1]);
}

TEST(VST3ScanSupervisorBundled, FindsTheHelperBesideOrUnderLibexec) {
  testsupport::TemporaryFolder folder;
  const fs::path bin = folder.path() / "bin";
  fs::create_directories(bin);
  EXPECT_EQ(VST3ScanSupervisor::bundled(bin / "vorlantic"), std::nullopt);
  testsupport::writeText(bin / "VorlanticPluginScanner", "#!/bin/sh\n");
  EXPECT_EQ(VST3ScanSupervisor::bundled(bin / "vorlantic"), std::nullopt);  // not executable
  fs::permissions(bin / "VorlanticPluginScanner", fs::perms::owner_all);
  EXPECT_EQ(VST3ScanSupervisor::bundled(bin / "vorlantic")->helperURL,
            bin / "VorlanticPluginScanner");
  const fs::path libexec = folder.path() / "libexec" / "vorlantic";
  fs::create_directories(libexec);
  fs::copy_file(bin / "VorlanticPluginScanner", libexec / "VorlanticPluginScanner");
  EXPECT_EQ(VST3ScanSupervisor::bundled(bin / "vorlantic")->helperURL,
            libexec / "VorlanticPluginScanner");
  EXPECT_TRUE(VST3ScanSupervisor::bundled());  // this test program's, beside the built vorlantic
}

}  // namespace
}  // namespace vst3_scan_supervisor_test
}  // namespace vorlantic
