// `vorlantic relay` against a fake relay service on 127.0.0.1, with the account key in GNOME
// Keyring under a session bus of the test's own, and without any Secret Service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "model/sources/network_input_settings.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/peer_process.h"
#include "platform/tests/test_support.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic::relay_commands_test {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* noKey =
    "Receiving over the internet needs the relay account key to be set.\n";

class RelayCommand : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder;
  const fs::path root = folder.path();
  testsupport::FakeWebService service;

  void SetUp() override {
    fs::create_directories(root / "config" / "Vorlantic");
    std::ofstream(root / "config" / "Vorlantic" / "settings.json")
        << json{{"streamRelayBaseURL", service.baseURL()}}.dump();
  }
  std::vector<std::string> environment() const {
    return {"XDG_CONFIG_HOME=" + (root / "config").string(),
            "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_STATE_HOME=" + (root / "state").string(), "HOME=" + root.string()};
  }
};

TEST_F(RelayCommand, WithoutAKeyNothingIsSent) {
  std::vector<std::string> env = environment();
  env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus");
  env.push_back("ASAN_OPTIONS=detect_leaks=0");  // GLib keeps its types for good
  const struct {
    std::vector<std::string> words;
    int status;
    const char* err;
  } cases[] = {
      {{"relay", "new-address", "hel1"}, 1, noKey},
      {{"relay", "release-unused"}, 1, noKey},
      {{"relay", "end-all"}, 1, noKey},
      {{"relay", "new-address", "ams1"}, 64, "vorlantic relay new-address: which region?"},
      {{"relay", "key", "show"}, 64, "vorlantic relay key: set or remove?"},
      {{"relay", "end-all", "now"}, 64, "Usage: vorlantic relay end-all"},
  };
  for (const auto& c : cases) {
    const tool_testing::Outcome outcome = tool_testing::runProgram(
        testsupport::builtProgram(), c.words, {.workingFolder = root, .environment = env});
    EXPECT_EQ(outcome.status, c.status) << c.words[1] << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(c.err)) << c.words[1];
    EXPECT_EQ(outcome.out, "") << c.words[1];
  }
  EXPECT_TRUE(service.requests().empty());
}

std::string address(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

TEST_F(RelayCommand, WithTheKeyInGNOMEKeyringEachReachesTheService) {
  if (!testsupport::programExists("dbus-run-session") ||
      !testsupport::programExists("gnome-keyring-daemon"))
    GTEST_SKIP() << "dbus-run-session and gnome-keyring-daemon hold the key";
  // A show whose one internet input keeps its address.
  Show show = Show::new_(Uuid::random());
  NetworkInputSettings settings = NetworkInputSettings::new_(NetworkInputTransport::srt);
  settings = settings.choosingInternet(NetworkRelayRegion::helsinki);
  NetworkRelayAddress kept;
  kept.id = address('1', 32);
  kept.controlSecret = address('2', 64);
  kept.host = "hel1.relay.quolbaxen.fi";
  kept.srtPort = 9000;
  kept.rtmpPort = 1935;
  kept.publishPassword = kept.publishPassphrase = kept.readPassword = kept.readPassphrase =
      address('3', 32);
  settings.relay->address = kept;
  ShowInput input;
  input.id = Uuid::random();
  input.name = "Phone";
  input.source = settings;
  show.inputs = {input};
  std::ofstream(root / "show.vorlantic", std::ios::binary) << ShowFileCodec::encode(show, root);
  service.plan(
      {{"POST /v1/licence/end", {{"status", 200}, {"body", R"({"ended":2,"servers_freed":1})"}}},
       {"POST /v1/licence/release", {{"status", 200}, {"body", R"({"released":1,"running":1})"}}},
       {"POST /v1/streams",
        {{"status", 201},
         {"body", json{{"stream",
                        {{"id", address('a', 32)},
                         {"region", "hel1"},
                         {"host", "hel1.127.0.0.1"},
                         {"publish",
                          {{"user", "publish"},
                           {"password", address('b', 32)},
                           {"passphrase", address('c', 32)}}},
                         {"read",
                          {{"user", "read"},
                           {"password", address('d', 32)},
                           {"passphrase", address('e', 32)}}},
                         {"control_secret", address('f', 64)},
                         {"srt_port", 9000},
                         {"rtmp_port", 1935}}}}
                      .dump()}}}});
  // Each command's output and status into files of its own, inside one session bus.
  const std::string program = testsupport::builtProgram();
  const auto step = [&](const std::string& name, const std::string& words) {
    return "\"$0\" relay " + words + " >'" + (root / (name + ".out")).string() + "' 2>'" +
           (root / (name + ".err")).string() + "'; echo $? >'" +
           (root / (name + ".status")).string() + "'; ";
  };
  const std::string script =
      "printf vorlantic | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 9; "
      "printf 'account-key-7\\n' | " +
      step("set", "key set") + step("end", "end-all") +
      step("release", "release-unused '" + (root / "show.vorlantic").string() + "'") +
      step("new", "new-address hel1") + step("remove", "key remove") + step("after", "end-all");
  std::vector<std::string> env = environment();
  env.push_back("XDG_RUNTIME_DIR=" + root.string());
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  testsupport::PeerProcess session(
      {"timeout", "60", "dbus-run-session", "--", "sh", "-c", script, program},
      root / "session.log", env);
  ASSERT_EQ(session.waitFor(std::chrono::seconds(70)), 0)
      << testsupport::readText(root / "session.log");
  const auto said = [&](const std::string& name) {
    return std::make_tuple(testsupport::readText(root / (name + ".status")),
                           testsupport::readText(root / (name + ".out")),
                           testsupport::readText(root / (name + ".err")));
  };
  EXPECT_EQ(said("set"), std::make_tuple("0\n", "The relay account key is set.\n", ""));
  EXPECT_EQ(said("end"),
            std::make_tuple("0\n", "Stopped 2 streams. The relay server was shut down.\n", ""));
  EXPECT_EQ(said("release"),
            std::make_tuple("0\n", "Released 1 address. 1 receiving right now was kept.\n", ""));
  const auto [newStatus, newOut, newErr] = said("new");
  EXPECT_EQ(newStatus, "0\n") << newErr;
  const json printed = json::parse(newOut);
  EXPECT_EQ(printed["id"], address('a', 32));
  EXPECT_EQ(printed["controlSecret"], address('f', 64));
  EXPECT_EQ(printed["host"], "hel1.127.0.0.1");
  EXPECT_EQ(said("remove"), std::make_tuple("0\n", "The relay account key is removed.\n", ""));
  EXPECT_EQ(said("after"), std::make_tuple("1\n", "", noKey));

  const std::vector<json> requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const json& request : requests) {
    const std::map<std::string, std::string> headers = request["headers"];
    EXPECT_EQ(headers.at("authorization"), "Pass account-key-7");
  }
  EXPECT_EQ(requests[0]["path"], "/v1/licence/end");
  EXPECT_EQ(requests[0]["body"], "{}");
  EXPECT_EQ(requests[1]["path"], "/v1/licence/release");
  EXPECT_EQ(requests[1]["body"], R"({"keep":[")" + address('1', 32) + R"("]})");
  EXPECT_EQ(requests[2]["path"], "/v1/streams");
  EXPECT_EQ(requests[2]["body"], R"({"region":"hel1"})");
  // The key never shows in what the commands said.
  for (const char* name : {"set", "end", "release", "new", "remove", "after"})
    EXPECT_THAT(testsupport::readText(root / (std::string(name) + ".err")),
                ::testing::Not(HasSubstr("account-key-7")));
}

}  // namespace
}  // namespace vorlantic::relay_commands_test
