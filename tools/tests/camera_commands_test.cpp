// `vorlantic cameras` as a user runs it: nothing connected, and the PipeWire peers listed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "platform/testing/wait_until.h"
#include "tools/tests/program_outcome.h"

extern char** environ;

namespace vorlantic::camera_commands_test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using tool_testing::Outcome;
using tool_testing::runProgram;

bool hasV4L2Nodes() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error))
    if (entry.path().filename().string().rfind("video", 0) == 0) return true;
  return false;
}

TEST(CamerasCommand, NoneConnectedSaysSoOnStandardError) {
  if (hasV4L2Nodes()) GTEST_SKIP() << "this machine has V4L2 cameras";
  // No PipeWire where this runtime folder points.
  testsupport::TemporaryFolder runtime{"vorlantic-cameras-runtime"};
  const Outcome outcome = runProgram(testsupport::builtProgram(), {"cameras"},
                                     {.workingFolder = {},
                                      .environment = {"XDG_RUNTIME_DIR=" + runtime.path().string(),
                                                      "PIPEWIRE_REMOTE=vorlantic-none"}});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(Json::parse(outcome.out), Json::array());
  EXPECT_EQ(outcome.err, "No video devices found\n");
}

TEST(CamerasCommand, PipeWirePeersAreListedWithTheirFormats) {
  if (std::getenv("VORLANTIC_PIPEWIRE_TEST") == nullptr)
    GTEST_SKIP() << "needs the PipeWire fixture (ctest runs it)";
  std::vector<std::string> words{
      "gst-launch-1.0",
      "-q",
      "videotestsrc",
      "is-live=true",
      "!",
      "video/x-raw,format=NV12,width=640,height=360,framerate=30/1",
      "!",
      "pipewiresink",
      "mode=provide",
      "stream-properties=props,media.class=Video/Source,node.name=gst-cameras-command,"
      "node.description=GStreamer-Camera"};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t peer = -1;
  ASSERT_EQ(posix_spawnp(&peer, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  Json found;
  // The peer's node appears as another process's progress: polled, bounded.
  const bool listed = testsupport::waitUntil(
      [&] {
        const Outcome outcome = runProgram(testsupport::builtProgram(), {"cameras"});
        if (outcome.status != 0) return false;
        for (const Json& camera : Json::parse(outcome.out))
          if (camera["uniqueID"] == "gst-cameras-command") found = camera;
        return !found.is_null();
      },
      15s, 200ms);
  kill(peer, SIGKILL);
  waitpid(peer, nullptr, 0);
  ASSERT_TRUE(listed);
  EXPECT_EQ(found, Json::parse(R"({"uniqueID": "gst-cameras-command", "name": "GStreamer-Camera",
    "manufacturer": "", "modelID": "", "mediaKind": "video", "deviceType": "pipewire",
    "formats": [{"id": "640x360-progressive-30-1", "label": "640 × 360 · 30p"}]})"));
}

}  // namespace
}  // namespace vorlantic::camera_commands_test
