// `vorlantic run` serving the loopback control socket to clients outside the process:
// curl for the HTTP form and Python's websockets for the WebSocket form.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "model/sources/image_input_settings.h"
#include "model/sources/ndi_input_settings.h"
#include "model/tests/numbered_values.h"
#include "platform/testing/peer_process.h"
#include "platform/testing/test_paths.h"
#include "platform/testing/wait_until.h"
#include "platform/tests/test_support.h"
#include "tools/tests/program_outcome.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic {
namespace run_control_api_test {
namespace {

using ::testing::HasSubstr;
using testsupport::id;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A port the system had free a moment ago.
std::uint16_t freePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(
      io, {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(0)});
  return probe.local_endpoint().port();
}

// Two image inputs, "Still green" on Program and "Still blue", and an NDI camera.
class RunControlAPI : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::programExists("curl") || !testsupport::programExists("ffmpeg"))
      GTEST_SKIP() << "curl and ffmpeg are the peers here";
    Show show = Show::new_(id(250));
    show.name = "Control";
    int n = 2;
    for (const char* colour : {"green", "blue"}) {
      const auto picture = root / (std::string(colour) + ".png");
      ASSERT_EQ(picturetesting::runFFmpeg({"-f", "lavfi", "-i",
                                           std::string("color=c=") + colour + ":s=64x36",
                                           "-frames:v", "1", picture.string()}),
                0);
      ShowInput still;
      still.id = id(n);
      still.name = std::string("Still ") + colour;
      ImageInputSettings images;
      images.items = {{id(n * 10), picture.string()}};
      still.source = images;
      show.inputs.push_back(still);
      ++n;
    }
    ShowInput camera;
    camera.id = id(4);
    camera.name = "PTZ camera";
    camera.source = NDIInputSettings{"STUDIO (PTZ)", std::nullopt, std::nullopt, std::nullopt};
    show.inputs.push_back(camera);  // offline without the NDI library; moves still run
    show.switcher.programInputID = id(2);
    const fs::path file = root / "show.vorlantic";
    std::ofstream(file, std::ios::binary) << ShowFileCodec::encode(show, root);
    port = freePort();
    program = std::make_unique<tool_testing::RunningProgram>(
        testsupport::builtProgram(), std::vector<std::string>{"run", file.string(), "--for", "120"},
        tool_testing::ProgramOptions{
            root,
            {"XDG_STATE_HOME=" + (root / "state").string(),
             "XDG_DATA_HOME=" + (root / "data").string(),
             "XDG_CONFIG_HOME=" + (root / "config").string(), "NDI_CONFIG_DIR=" + root.string(),
             "HOME=" + (root / "home").string(),
             "VORLANTIC_CONTROL_PORT=" + std::to_string(port)}});
    // Listening once the state can be read; a loaded machine takes its time to start.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return status("-X GET", "/v2/state") == "200"; }, 90s, 50ms))
        << program->errorText();
  }

  void TearDown() override {
    if (!program) return;
    program->signal(SIGTERM);
    program->finish(30s);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
  // The status code of a curl request with these words.
  std::string status(const std::string& words, const std::string& path) const {
    return testsupport::commandOutput("curl -s -o /dev/null -w %{http_code} " + words + " '" +
                                      url(path) + "'");
  }
  std::string body(const std::string& words, const std::string& path) const {
    return testsupport::commandOutput("curl -s " + words + " '" + url(path) + "'");
  }
  std::string journal() const {
    return testsupport::readText((root / "state" / "Vorlantic" / "Logs" / "journal.log").string());
  }

  const testsupport::TemporaryFolder folder;
  const fs::path root = folder.path();
  std::uint16_t port = 0;
  std::unique_ptr<tool_testing::RunningProgram> program;
};

TEST_F(RunControlAPI, CurlReadsTheStateAndCutsThroughTheHTTPForm) {
  const auto state = nlohmann::json::parse(body("", "/v2/state"));
  EXPECT_EQ(state["type"], "state");
  EXPECT_EQ(state["protocol"], 2);
  EXPECT_EQ(state["show"], "Control");
  EXPECT_EQ(state["program"], id(2).string());

  const std::string cut =
      R"('{"verb":"cut","inputID":")" + id(3).string() + R"(","requestID":"k"}')";
  EXPECT_EQ(body("-X POST -d " + cut, "/v2/action"), R"({"type":"done","requestID":"k"})");
  const std::string line =
      ": " + std::string(operatorLabel(AutomationActionVerb::cut)) + " \u00B7 Still blue";
  EXPECT_TRUE(
      testsupport::waitUntil([&] { return journal().find(line) != std::string::npos; }, 30s, 50ms))
      << journal();
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        const auto now = nlohmann::json::parse(body("", "/v2/state"), nullptr, false);
        return now.is_object() && now["program"] == id(3).string();
      },
      30s, 50ms));

  const std::string unknown = R"('{"verb":"cut","inputID":")" + id(9).string() + R"("}')";
  const std::string big = "@" + (root / "big.json").string();
  std::ofstream(root / "big.json") << std::string(70000, ' ');
  struct Case {
    const char* name;
    std::string words;
    std::string path;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"action by GET", "-X GET", "/v2/action", "405"},
      {"unknown path", "-X GET", "/v2/nothing", "404"},
      {"an input the show does not have", "-X POST -d " + unknown, "/v2/action", "409"},
      {"a body that is no request", "-X POST -d 'not json'", "/v2/action", "400"},
      {"a body over the limit", "-X POST --data-binary " + big, "/v2/action", "413"},
      {"a web page", "-H 'Origin: http://example.com'", "/v2/state", "403"},
      {"a rebound host name", "-H 'Host: rebound.example:" + std::to_string(port) + "'",
       "/v2/state", "403"},
  };
  for (const auto& c : cases) EXPECT_EQ(status(c.words, c.path), c.status) << c.name;
}

TEST_F(RunControlAPI, PythonWebSocketClientsOfBothVersions) {
  if (!fs::exists("/usr/bin/python3") ||
      testsupport::commandOutput("/usr/bin/python3 -c 'import websockets; print(1)'") != "1\n")
    GTEST_SKIP() << "Python's websockets is the peer here";
  const auto script = testsupport::testFixtures("tools") / "control_api_client.py";
  const auto out = testsupport::commandOutput("/usr/bin/python3 '" + script.string() + "' " +
                                              std::to_string(port) + " " + id(2).string() + " " +
                                              id(3).string());
  EXPECT_EQ(out, "ok\n") << program->errorText();
}

std::size_t occurrences(const std::string& text, const std::string& of) {
  std::size_t count = 0;
  for (auto at = text.find(of); at != std::string::npos; at = text.find(of, at + of.size()))
    ++count;
  return count;
}

TEST_F(RunControlAPI, AHeldCameraMoveIsStoppedWhenItsClientGoes) {
  if (!fs::exists("/usr/bin/python3") ||
      testsupport::commandOutput("/usr/bin/python3 -c 'import websockets; print(1)'") != "1\n")
    GTEST_SKIP() << "Python's websockets is the peer here";
  const auto script = testsupport::testFixtures("tools") / "control_api_ptz.py";
  const auto out = testsupport::commandOutput("/usr/bin/python3 '" + script.string() + "' " +
                                              std::to_string(port) + " " + id(4).string());
  EXPECT_EQ(out, "ok\n") << program->errorText();
  // The release of the first client's hold, and the second client's own stop.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return occurrences(program->errorText(), "API (Python) PTZ: stop at") >= 2; }, 30s,
      50ms))
      << program->errorText();
  program->signal(SIGTERM);
  const auto ended = program->finish(30s);
  program.reset();
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(occurrences(ended.err, "API (Python) PTZ: left at 0.50"), 1u) << ended.err;
  EXPECT_EQ(occurrences(ended.err, "API (Python) PTZ: right at 1.00"), 1u) << ended.err;
  EXPECT_EQ(occurrences(ended.err, "API (Python) PTZ: stop at 0.00"), 1u) << ended.err;
  EXPECT_EQ(occurrences(ended.err, "API (Python) PTZ: stop at 0.10"), 1u) << ended.err;
}

TEST_F(RunControlAPI, ANodeWebSocketClient) {
  const std::string node = "NODE_PATH=/usr/share/nodejs node";
  if (!testsupport::programExists("node") ||
      testsupport::commandOutput("env " + node + " -e \"require('ws');console.log(1)\"") != "1\n")
    GTEST_SKIP() << "node with ws is the peer here";
  const auto script = testsupport::testFixtures("tools") / "control_api_client.js";
  const auto out = testsupport::commandOutput("env " + node + " '" + script.string() + "' " +
                                              std::to_string(port) + " " + id(2).string() + " " +
                                              id(3).string());
  EXPECT_EQ(out, "ok\n") << program->errorText();
}

}  // namespace
}  // namespace run_control_api_test
}  // namespace vorlantic
