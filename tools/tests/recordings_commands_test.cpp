// `vorlantic recordings list|export` run as a separate program over movies made by ffmpeg.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "platform/testing/wait_until.h"
#include "tools/tests/program_outcome.h"

extern char** environ;

namespace vorlantic::recordings_commands_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using tool_testing::runProgram;

bool makeMovie(const fs::path& movie, int seconds) {
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
      "sine=sample_rate=48000 -t " +
      std::to_string(seconds) +
      " -c:v libx264 -preset ultrafast -g 50 -bf 0 -pix_fmt yuv420p -c:a pcm_s24le -ac 2 "
      "-movflags +frag_keyframe+empty_moov -frag_duration 1000000 '" +
      movie.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string twelveDigits(int n) {
  std::string digits = std::to_string(n);
  return std::string(12 - digits.size(), '0') + digits;
}

void writeSidecar(const fs::path& path, const std::string& movieName, std::vector<double> marks) {
  nlohmann::json json;
  json["version"] = 1;
  json["recordingFileName"] = movieName;
  json["marks"] = nlohmann::json::array();
  int n = 0;
  for (double seconds : marks)
    json["marks"].push_back({{"id", "0B7F1C2E-3F1A-4C55-9D1E-" + twelveDigits(n++)},
                             {"seconds", seconds},
                             {"takenAt", "2025-03-07T18:05:09Z"}});
  std::ofstream(path) << json.dump(2);
}

class RecordingsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "Recordings");
    fs::create_directories(root / "Pieces");
    environment = {"XDG_CONFIG_HOME=" + (root / "config").string(),
                   "XDG_STATE_HOME=" + (root / "state").string(), "HOME=" + root.string()};
  }
  tool_testing::Outcome run(const std::vector<std::string>& arguments) {
    return runProgram(testsupport::builtProgram(), arguments, {root, environment});
  }
  testsupport::TemporaryFolder folder{"vorlantic-recordings"};
  const fs::path root = folder.path();
  std::vector<std::string> environment;
  fs::path logs() const { return root / "state" / "Vorlantic" / "Logs"; }
};

TEST_F(RecordingsCommands, ListsTheFolderNewestFirstWithItsMarks) {
  ASSERT_TRUE(makeMovie(root / "Recordings" / "Early.mov", 1));
  ASSERT_TRUE(makeMovie(root / "Recordings" / "Late.mov", 1));
  writeSidecar(root / "Recordings" / "Early.cutmarks.json", "Early.mov", {0.5});
  const auto outcome = run({"recordings", "list", (root / "Recordings").string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto json = nlohmann::json::parse(outcome.out);
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0]["recording"], "Late.mov");
  EXPECT_EQ(json[1]["recording"], "Early.mov");
  EXPECT_EQ(json[1]["marks"]["marks"].size(), 1u);
  EXPECT_EQ(json[0]["marks"]["marks"].size(), 0u);
  const std::string created = json[0]["createdAt"];
  EXPECT_EQ(created.size(), 20u);
  EXPECT_EQ(created.back(), 'Z');
}

TEST_F(RecordingsCommands, AFolderThatCannotBeReadListsNothingAndSaysWhy) {
  std::ofstream(root / "file.mov") << "x";
  for (const auto& [folder, why] : std::vector<std::pair<fs::path, std::string>>{
           {root / "missing", "No such file or directory"}, {root / "file.mov", "Not a folder"}}) {
    SCOPED_TRACE(folder.string());
    const auto outcome = run({"recordings", "list", folder.string()});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "[]\n");
    EXPECT_EQ(outcome.err, "The folder " + folder.string() + " cannot be read: " + why + ".\n");
  }
  EXPECT_EQ(run({"recordings", "list"}).status, 64);
  EXPECT_EQ(run({"recordings", "export", "x.mov"}).status, 64);
}

TEST_F(RecordingsCommands, ExportsThePiecesWithProgressLines) {
  const fs::path movie = root / "Recordings" / "Show.mov";
  ASSERT_TRUE(makeMovie(movie, 3));
  writeSidecar(root / "Recordings" / "Show.cutmarks.json", "Show.mov", {1.0, 2.0});
  const auto outcome = run({"recordings", "export", movie.string(), "--to", "Pieces"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  for (const char* name : {"Show 01.mov", "Show 02.mov", "Show 03.mov"})
    EXPECT_TRUE(fs::exists(root / "Pieces" / name)) << name;
  EXPECT_THAT(outcome.err, HasSubstr("Exporting piece 1 of 3: 0%"));
  EXPECT_THAT(outcome.err, HasSubstr("Exporting piece 3 of 3: 100%"));
  EXPECT_THAT(outcome.out, HasSubstr("Exported 3 piece(s) of Show.mov"));
  // The journal holds the export as the window's would.
  EXPECT_THAT(testsupport::readText((logs() / "journal.log").string()),
              HasSubstr("Exported 3 piece(s) of Show.mov at its cut marks"));
  EXPECT_FALSE(fs::exists(logs() / "journal.running"));
}

TEST_F(RecordingsCommands, ARefusalPrintsItsTextAndExitsWithOne) {
  const fs::path movie = root / "Recordings" / "Plain.mov";
  ASSERT_TRUE(makeMovie(movie, 1));
  const auto outcome = run({"recordings", "export", movie.string(), "--to", "Pieces"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Add a mark, or trim the recording, to export it\n");
  EXPECT_TRUE(fs::is_empty(root / "Pieces"));
}

TEST_F(RecordingsCommands, CtrlCCancelsAndLeavesNoPartialFile) {
  const fs::path movie = root / "Recordings" / "Long.mov";
  ASSERT_TRUE(makeMovie(movie, 60));
  std::vector<double> marks;
  for (int s = 1; s < 60; ++s) marks.push_back(s);
  writeSidecar(root / "Recordings" / "Long.cutmarks.json", "Long.mov", marks);
  const std::string program = testsupport::builtProgram();
  const std::string out = (root / "err.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = {program,        "recordings", "export",
                                    movie.string(), "--to",       (root / "Pieces").string()};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Interrupt once the first piece is being written.
  const bool exporting = testsupport::waitUntil(
      [&] { return testsupport::readText(out).find("Exporting piece 2 of") != std::string::npos; },
      std::chrono::seconds(30), std::chrono::milliseconds(50));
  ::kill(pid, exporting ? SIGINT : SIGKILL);
  ASSERT_TRUE(exporting);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  for (const auto& entry : fs::directory_iterator(root / "Pieces"))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  EXPECT_FALSE(fs::exists(root / "Pieces" / "Long 60.mov"));
}

}  // namespace
}  // namespace vorlantic::recordings_commands_test
