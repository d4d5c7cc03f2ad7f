#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"

#include "platform/testing/fake_web_service.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class IssueReportCommand : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder root{"issue-command"};
  testsupport::FakeWebService service;

  void SetUp() override {
    // A show journal as a run leaves it, with its run marker.
    const fs::path logs = root.path() / "state/Vorlantic/Logs";
    fs::create_directories(logs);
    std::ofstream(logs / "2026-12-17.log") << "2026-12-17 10:00:00 Show opened\n";
    std::ofstream(logs / "journal.running") << "1";
  }

  tool_testing::Outcome run(std::vector<std::string> words) {
    words.insert(words.begin(), "issue-report");
    return program(std::move(words));
  }
  tool_testing::Outcome program(std::vector<std::string> words) {
    return tool_testing::runProgram(
        testsupport::builtProgram(), words,
        {.workingFolder = root.path(),
         .environment = {
             "HOME=" + root.path().string(), "TMPDIR=" + root.path().string(),
             "XDG_STATE_HOME=" + (root.path() / "state").string(),
             "XDG_DATA_HOME=" + (root.path() / "data").string(),
             "XDG_CONFIG_HOME=" + (root.path() / "config").string(),
             "VORLANTIC_EXTRA_CA_FILE=" + std::string(std::getenv("VORLANTIC_EXTRA_CA_FILE"))}});
  }
  fs::path scratchBase() const { return root.path() / "Vorlantic Issue Report"; }
};

TEST_F(IssueReportCommand, GatherPrintsTheArchiveThenEachPartAndKeepsTheFolder) {
  const auto outcome = run({"gather", "--email", "Ann@Example.com", "--description", "It froze",
                            "--include", "journal,summary"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::istringstream lines(outcome.out);
  std::string archive, journal, summary;
  std::getline(lines, archive);
  std::getline(lines, journal);
  std::getline(lines, summary);
  EXPECT_TRUE(archive.ends_with(".zip")) << archive;
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_EQ(fs::path(archive).parent_path().parent_path(), scratchBase());
  EXPECT_EQ(journal, "journal 32");  // the one .log file, not the run marker
  EXPECT_TRUE(summary.starts_with("summary ")) << summary;
  EXPECT_EQ(fs::status(scratchBase()).permissions() & fs::perms::all, fs::perms(0700));
}

TEST_F(IssueReportCommand, SendReportsTheOutcomeAndRemovesItsFolder) {
  const json created = {{"status", 201},
                        {"body", R"({"id":77,"archive":"/v1/reports/77/archive"})"}};
  const struct {
    const char* label;
    json plan;
    int status;
    const char* message;
  } cases[] = {
      {"sent",
       {{"POST", created}, {"PUT", {{"status", 201}}}},
       0,
       "Sent. Your report's number is 77; you will hear back at the address you gave.\n"},
      {"without files",
       {{"POST", created}, {"PUT", {{"status", 500}}}},
       0,
       "Your report (number 77) was sent, but its files could not be. Its text has arrived.\n"},
      {"too many",
       {{"POST", {{"status", 429}}}},
       1,
       "This computer has sent ten reports today. Send this one tomorrow, or write to "
       "support@quolbaxen.fi.\n"},
  };
  for (const auto& c : cases) {
    service.plan(c.plan);
    const auto outcome = run({"send", "--email", "ann@example.com", "--description", "It froze",
                              "--base-url", service.baseURL()});
    EXPECT_EQ(outcome.status, c.status) << c.label << outcome.err;
    EXPECT_EQ(outcome.out, c.message) << c.label;
    EXPECT_TRUE(fs::is_empty(scratchBase())) << c.label;
    const auto requests = service.requests();
    ASSERT_FALSE(requests.empty()) << c.label;
    const json body = json::parse(requests[0]["body"].get<std::string>());
    EXPECT_EQ(body["included"], json({"journal", "log", "crashes", "summary"})) << c.label;
  }
}

std::string readAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string unzipped(const fs::path& archive, const std::string& entry) {
  const std::string command = "/usr/bin/unzip -p '" + archive.string() + "' '" + entry + "'";
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  std::array<char, 4096> chunk{};
  std::size_t count = 0;
  while ((count = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
    text.append(chunk.data(), count);
  ::pclose(pipe);
  return text;
}

TEST_F(IssueReportCommand, ShipsTheJournalAnEarlierRunLeft) {
  const fs::path logs = root.path() / "state/Vorlantic/Logs";
  fs::remove_all(logs);
  Show show = Show::new_(Uuid::random());
  show.name = "Evening news";
  const fs::path file = root.path() / "show.vorlantic";
  std::ofstream(file, std::ios::binary) << ShowFileCodec::encode(show, root.path());
  const auto ran = program({"run", file.string(), "--for", "1"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string journal = readAll(logs / "journal.log");
  ASSERT_NE(journal.find("Show opened: Evening news"), std::string::npos) << journal;

  const auto gathered = run({"gather", "--email", "ann@example.com", "--description", "It froze",
                             "--include", "journal"});
  ASSERT_EQ(gathered.status, 0) << gathered.err;
  std::istringstream lines(gathered.out);
  std::string archive, item;
  std::getline(lines, archive);
  std::getline(lines, item);
  EXPECT_EQ(item, "journal " + std::to_string(journal.size()));
  const std::string top = fs::path(archive).stem().string();
  EXPECT_EQ(unzipped(archive, top + "/journal/journal.log"), journal);

  service.plan(
      {{"POST", {{"status", 201}, {"body", R"({"id":78,"archive":"/v1/reports/78/archive"})"}}},
       {"PUT", {{"status", 201}}}});
  const auto sent = run({"send", "--email", "ann@example.com", "--description", "It froze",
                         "--include", "journal", "--base-url", service.baseURL()});
  EXPECT_EQ(sent.status, 0) << sent.err;
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  const json body = json::parse(requests[0]["body"].get<std::string>());
  EXPECT_EQ(body["included"], json({"journal"}));
  // The upload is the archive with the journal inside: at least the journal's deflated size.
  EXPECT_GT(requests[1]["bytes"].get<std::int64_t>(), 100);
}

TEST_F(IssueReportCommand, ADraftProblemOrBadWordsStopBeforeAnythingIsMade) {
  const struct {
    std::vector<std::string> words;
    int status;
    const char* error;
  } cases[] = {
      {{"send", "--email", "nobody", "--description", "x"},
       1,
       "Give an email address we can reply to.\n"},
      {{"gather", "--email", "a@b.co", "--description", "  \n"}, 1, "Say what happened.\n"},
      {{"gather", "--email", "a@b.co", "--description", "x", "--screenshot", "a.gif"},
       1,
       "a.gif is not a PNG, JPEG or HEIC picture.\n"},
      {{"gather", "--email", "a@b.co", "--description", "x", "--include", "everything"}, 64, ""},
      {{"gather", "--description", "x"}, 64, ""},
  };
  for (const auto& c : cases) {
    const auto outcome = run(c.words);
    EXPECT_EQ(outcome.status, c.status) << c.words.back() << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with(c.error)) << outcome.err;
  }
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace vorlantic
