// `vorlantic windows` as a user runs it: without a display, and on an Xvfb with our client.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/testing/test_paths.h"
#include "sources/tests/x_display.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic::window_commands_test {
namespace {

using Json = nlohmann::json;
using tool_testing::Outcome;
using tool_testing::runProgram;

TEST(WindowsCommand, WithoutADisplaySaysSoWithStatus69) {
  for (const char* display : {"DISPLAY=", "DISPLAY=:987654"}) {
    SCOPED_TRACE(display);
    const Outcome outcome = runProgram(testsupport::builtProgram(), {"windows"},
                                       {.workingFolder = {}, .environment = {display}});
    EXPECT_EQ(outcome.status, 69);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "Window capture needs an X11 display: DISPLAY is not set or cannot be opened.\n");
  }
}

TEST(WindowsCommand, ListsTheClientsWindowsFrontToBackWithTheRunningApplications) {
  if (!xtesting::Display::available()) GTEST_SKIP() << "Xvfb, openbox and xprop are needed";
  const xtesting::Display display(true);
  if (!display.isManaged()) GTEST_SKIP() << xtesting::Display::stalledWindowManager;
  xtesting::TestWindows client(
      display, {"--window", "impress", "libreoffice-impress", "Slides", "640", "480", "ff0000",
                "--window", "writer", "libreoffice-writer", "Letter", "320", "200", "00ff00"});
  if (!client.isReady()) GTEST_SKIP() << xtesting::Display::stalledWindowManager;
  Json listed;
  // The window manager takes the windows on in its own time.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        const Outcome outcome =
            runProgram(testsupport::builtProgram(), {"windows"},
                       {.workingFolder = {}, .environment = {display.variable()}});
        if (outcome.status != 0) return false;
        listed = Json::parse(outcome.out);
        return listed["candidates"].size() >= 2;
      },
      std::chrono::seconds(20), std::chrono::milliseconds(50)));
  const Json& candidates = listed["candidates"];
  ASSERT_EQ(candidates.size(), 2u) << listed.dump();
  EXPECT_EQ(candidates[0], (Json{{"windowID", client.ids()[1]},
                                 {"applicationID", "writer.libreoffice-writer"},
                                 {"title", "Letter"},
                                 {"layer", 0},
                                 {"isOnScreen", true},
                                 {"width", 320},
                                 {"height", 200}}));
  EXPECT_EQ(candidates[1]["windowID"], client.ids()[0]);
  EXPECT_EQ(candidates[1]["applicationID"], "impress.libreoffice-impress");
  EXPECT_EQ(listed["runningApplications"],
            (Json{"impress.libreoffice-impress", "writer.libreoffice-writer"}));
}

}  // namespace
}  // namespace vorlantic::window_commands_test
