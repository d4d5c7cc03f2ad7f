// `vorlantic cloud` against a fake of the service, with the key in a real GNOME Keyring
// under a session bus of the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "platform/tests/test_support.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic {
namespace cloud_commands_test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string readAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

json sessionBody(const char* state) {
  return {{"id", "sw-1"},
          {"state", state},
          {"region", "fsn1"},
          {"host", "sw-1.tessarine.test"},
          {"format", "1280x720@25"},
          {"login", {{"user", "op"}, {"password", "pw"}}},
          {"ends_at", "2099-01-01T12:00:00Z"}};
}

TEST(CloudCommand, EveryCommandAgainstTheServiceWithTheKeyInTheKeyring) {
  if (!testsupport::programExists("dbus-run-session") ||
      !testsupport::programExists("gnome-keyring-daemon"))
    GTEST_SKIP() << "dbus-run-session and gnome-keyring-daemon are needed for the keyring";
  testsupport::TemporaryFolder root("cloud-command");
  testsupport::FakeWebService service;
  const json ended = sessionBody("ended");
  service.plan(
      {{"POST /v1/switchers/status", {{"status", 200}, {"body", sessionBody("ready").dump()}}},
       {"POST /v1/switchers/start", {{"status", 200}, {"body", sessionBody("starting").dump()}}},
       {"POST /v1/switchers/extend",
        {{"status", 200},
         {"body",
          [] {
            json later = sessionBody("ready");
            later["ends_at"] = "2099-01-01T14:00:00Z";
            return later.dump();
          }()}}},
       {"POST /v1/switchers/end", {{"status", 409}, {"body", R"({"error":"ended"})"}}},
       {"POST /v1/switchers/login-link",
        {{"status", 200}, {"body", R"({"url":"https://sw-1.tessarine.test/auth/link?t=9"})"}}},
       {"POST /v1/switchers/ended", {{"status", 200}, {"body", R"({"ended":["b","c"]})"}}}});
  fs::create_directories(root.path() / "config/Vorlantic");
  std::ofstream(root.path() / "config/Vorlantic/settings.json") << json{
      {"tessarineServiceURL", service.baseURL()},
      {"tessarineSessionHostSuffix", ".tessarine.test"}}.dump();
  Show show = Show::new_(Uuid::random());
  show.video.width = 1280;
  show.video.height = 720;
  show.video.frameRate = {25, 1};
  std::ofstream(root.path() / "show.vorlantic", std::ios::binary)
      << ShowFileCodec::encode(show, root.path());

  // Each command's output, error and status into files named after it.
  const std::string script =
      "printf vorlantic | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 9\n"
      "run() { name=$1; shift; \"$V\" cloud \"$@\" >$name.out 2>$name.err; echo $? >$name.rc; }\n"
      "printf ' TS-KEY-0000000001 \\n' | run key key\n"
      "run status status\n"
      "run start start show.vorlantic --region nbg1\n"
      "printf 'TS-EXT-2\\r\\n' | run extend extend\n"
      "run end end\n"
      "run link login-link\n"
      "run ended ended a b\n"
      "run clear key --clear\n"
      "run none status\n";
  const auto outcome = tool_testing::runProgram(
      "/usr/bin/dbus-run-session", {"--", "sh", "-c", script},
      {.workingFolder = root.path(),
       .environment = {
           "V=" + testsupport::builtProgram(), "HOME=" + root.path().string(),
           "XDG_CONFIG_HOME=" + (root.path() / "config").string(),
           "XDG_DATA_HOME=" + (root.path() / "data").string(),
           "XDG_STATE_HOME=" + (root.path() / "state").string(),
           "XDG_RUNTIME_DIR=" + root.path().string(),
           "VORLANTIC_EXTRA_CA_FILE=" + std::string(std::getenv("VORLANTIC_EXTRA_CA_FILE"))}});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto out = [&](const char* name) {
    return readAll(root.path() / (std::string(name) + ".out"));
  };
  const auto err = [&](const char* name) {
    return readAll(root.path() / (std::string(name) + ".err"));
  };
  const auto rc = [&](const char* name) {
    return readAll(root.path() / (std::string(name) + ".rc"));
  };

  EXPECT_EQ(out("key"), "TS-K…0001\n") << err("key");
  EXPECT_EQ(rc("status"), "0\n") << err("status");
  EXPECT_TRUE(out("status").starts_with("state: ready\nplace: Falkenstein\nends: "))
      << out("status");
  EXPECT_NE(out("status").find("User: op\nPassword: pw\n"), std::string::npos);
  EXPECT_EQ(rc("start"), "0\n") << err("start");
  EXPECT_TRUE(out("start").starts_with("state: starting\n"));
  EXPECT_EQ(rc("extend"), "0\n") << err("extend");
  EXPECT_EQ(rc("end"), "1\n");
  EXPECT_EQ(err("end"), "This Plenavo has ended.\n");
  EXPECT_EQ(out("link"), "https://sw-1.tessarine.test/auth/link?t=9\n");
  EXPECT_EQ(out("ended"), "b\n");
  EXPECT_EQ(out("clear"), "");
  EXPECT_EQ(out("none"), "state: none\n");

  // What the service was sent, in order; the key trimmed, the extension key too.
  std::vector<std::string> sent;
  for (const auto& request : service.requests())
    sent.push_back(request["path"].get<std::string>() + " " + request["body"].get<std::string>());
  EXPECT_EQ(sent,
            (std::vector<std::string>{
                "/v1/switchers/status {\"key\":\"TS-KEY-0000000001\"}",
                "/v1/switchers/start "
                "{\"format\":\"1280x720@25\",\"key\":\"TS-KEY-0000000001\",\"region\":\"nbg1\"}",
                "/v1/switchers/status {\"key\":\"TS-KEY-0000000001\"}",
                "/v1/switchers/extend "
                "{\"extension_key\":\"TS-EXT-2\",\"key\":\"TS-KEY-0000000001\"}",
                "/v1/switchers/end {\"key\":\"TS-KEY-0000000001\"}",
                "/v1/switchers/login-link {\"key\":\"TS-KEY-0000000001\"}",
                "/v1/switchers/ended {\"ids\":[\"a\",\"b\"]}"}));
}

}  // namespace
}  // namespace cloud_commands_test
}  // namespace vorlantic
