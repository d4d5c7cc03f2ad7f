// The show commands run as the operator runs them: the built program, real files in a
// temporary folder, its output and exit status.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/coding/coding.h"
#include "model/show.h"
#include "model/sources/web_input_settings.h"
#include "platform/tests/test_support.h"

extern char** environ;

namespace vorlantic {
namespace {

using testsupport::readText;
using testsupport::TemporaryFolder;
using testsupport::writeText;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Outcome run(const TemporaryFolder& folder, const std::vector<std::string>& arguments) {
  const std::string outPath = (folder.path() / "stdout.txt").string();
  const std::string errPath = (folder.path() / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> words{VORLANTIC_TOOL};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Outcome result;
  pid_t child = 0;
  const int spawned = posix_spawn(&child, VORLANTIC_TOOL, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readText(outPath);
  result.err = readText(errPath);
  return result;
}

std::string envelope(const Show& show) {
  return encodeDocument([&show](Encoder& e) {
    auto c = e.keyed();
    c.put<std::int64_t>("schemaVersion", 116);
    c.put("show", show);
  });
}

TEST(ShowCommands, ANewShowIsWrittenAsAShowFileAndPassesTheCheck) {
  TemporaryFolder folder;
  const Outcome made = run(folder, {"show", "new", "--name", "Gala"});
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_FALSE(made.out.empty());
  EXPECT_EQ(made.out.back(), '\n');
  const nlohmann::json stored = nlohmann::json::parse(made.out);
  EXPECT_EQ(stored["schemaVersion"], 116);
  EXPECT_EQ(stored["show"]["name"], "Gala");
  EXPECT_EQ(stored.size(), 2u);

  const auto file = folder.path() / "Gala.vorlantic";
  writeText(file, made.out);
  const Outcome checked = run(folder, {"show", "check", file.string()});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.out, "valid\n");
}

TEST(ShowCommands, CheckTellsUnreadableFromInvalid) {
  TemporaryFolder folder;
  Show blankName = Show::new_(Uuid::random());
  blankName.name = " ";
  Show stored = Show::new_(Uuid::random());
  nlohmann::json older = nlohmann::json::parse(envelope(stored));
  older["schemaVersion"] = 5;  // not read here yet
  nlohmann::json withoutName = nlohmann::json::parse(envelope(stored));
  withoutName["show"].erase("name");

  const struct {
    const char* file;
    std::string text;
    int status;
    std::string out;
  } rows[] = {
      {"invalid.vorlantic", envelope(blankName), 2, "The Show name cannot be empty.\n"},
      {"broken.vorlantic", "{\"schemaVersion\": 116, \"show\": {", 1, ""},
      {"nameless.vorlantic", withoutName.dump(), 1, ""},
      {"older.vorlantic", older.dump(), 1, ""},
  };
  for (const auto& row : rows) {
    const auto file = folder.path() / row.file;
    writeText(file, row.text);
    const Outcome checked = run(folder, {"show", "check", file.string()});
    EXPECT_EQ(checked.status, row.status) << row.file;
    EXPECT_EQ(checked.out, row.out) << row.file;
    if (row.status == 1) {
      EXPECT_FALSE(checked.err.empty()) << row.file;
    }
  }
  EXPECT_EQ(run(folder, {"show", "check", (folder.path() / "absent.vorlantic").string()}).status,
            1);
}

TEST(ShowCommands, AFaultQuotingAStreamKeyDoesNotShowIt) {
  TemporaryFolder folder;
  const std::string key = "live_5f3c9a1e7b2d";
  Show show = Show::new_(Uuid::random());
  StreamDestination destination;
  destination.id = Uuid::random();
  destination.name = "Channel";
  destination.serverURL = "rtmp://a.example/live";
  destination.streamKey = key;
  show.outputs.stream.destinations = {destination};
  ShowInput page;
  page.id = Uuid::random();
  page.name = "Page";
  WebInputSettings web;
  web.urlString = "no address " + key;  // no scheme: the check quotes the text
  page.source = web;
  show.inputs = {page};

  const auto file = folder.path() / "keyed.vorlantic";
  writeText(file, envelope(show));
  const Outcome checked = run(folder, {"show", "check", file.string()});
  EXPECT_EQ(checked.status, 2);
  EXPECT_EQ(checked.out.find(key), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find("has an unusable address: no address \u2022\u2022\u2022."),
            std::string::npos)
      << checked.out;
}

}  // namespace
}  // namespace vorlantic
