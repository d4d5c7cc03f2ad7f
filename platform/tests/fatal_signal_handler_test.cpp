#include "platform/fatal_signal_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/testing/temporary_folder.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;

TEST(FatalSignalHandler, ACrashLeavesOnePrivateReportAndStillEndsByItsSignal) {
  for (int number : {SIGSEGV, SIGABRT}) {
    testsupport::TemporaryFolder folder("crashes");
    const fs::path crashes = folder.path() / "Crashes";
    const pid_t child = ::fork();
    if (child == 0) {
      installFatalSignalHandler(crashes);
      ::raise(number);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << number;
    EXPECT_EQ(WTERMSIG(status), number);

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(crashes)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u) << number;
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(name.starts_with("Vorlantic-")) << name;
    EXPECT_TRUE(name.ends_with("-" + std::to_string(child) + ".crash")) << name;
    struct stat info {};
    ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::status(crashes).permissions() & fs::perms::all, fs::perms(0700));
    std::ifstream file(files[0]);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_TRUE(text.str().starts_with("Signal: " + std::to_string(number) + " (")) << text.str();
    EXPECT_NE(text.str().find("\nProcess: " + std::to_string(child) + "\n"), std::string::npos);
    EXPECT_NE(text.str().find(" UTC\n\nBacktrace:\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace vorlantic
