#include "sources/window/process_ancestry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/testing/wait_until.h"

namespace vorlantic {
namespace {

TEST(ProcessAncestry, FollowsTheParentsProcGives) {
  // A real child and grandchild: a shell that starts a sleep and waits for it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execlp("sh", "sh", "-c", "sleep 30 & wait", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The grandchild is there once the shell has a child of its own.
  pid_t grandchild = -1;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
          const std::string name = entry.path().filename().string();
          if (name.find_first_not_of("0123456789") != std::string::npos) continue;
          const auto pid = static_cast<pid_t>(std::stol(name));
          if (parentProcess(pid) == child) grandchild = pid;
        }
        return grandchild > 0;
      },
      std::chrono::seconds(20), std::chrono::milliseconds(5)));
  struct Case {
    const char* name;
    pid_t pid, ancestor;
    bool expected;
  };
  const pid_t self = ::getpid();
  for (const Case& c :
       {Case{"itself", self, self, true}, Case{"a child", child, self, true},
        Case{"a grandchild", grandchild, self, true},
        Case{"the grandchild of its shell", grandchild, child, true},
        Case{"a parent is no descendant", self, child, false},
        Case{"init is no descendant", 1, self, false},
        Case{"no such process", 0x3fffffff, self, false}, Case{"no pid", 0, self, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isSameOrDescendantProcess(c.pid, c.ancestor), c.expected);
  }
  ::kill(grandchild, SIGKILL);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace vorlantic
