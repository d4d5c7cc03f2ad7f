// What every `vorlantic` command does with its words, and the files it refuses to read or
// replace, run as a separate program as a user or a script runs it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "platform/testing/test_paths.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic::command_line_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using tool_testing::Outcome;

class CommandLine : public ::testing::Test {
 protected:
  const testsupport::TemporaryFolder folder;
  const fs::path root = folder.path();

  Outcome run(const std::vector<std::string>& arguments) {
    return tool_testing::runProgram(
        testsupport::builtProgram(), arguments,
        {.workingFolder = root,
         .environment = {"XDG_CONFIG_HOME=" + (root / "config").string(),
                         "XDG_STATE_HOME=" + (root / "state").string(), "HOME=" + root.string()}});
  }
  // For a command that could wait on a FIFO for ever: a bounded run.
  Outcome runBounded(const std::vector<std::string>& arguments) {
    tool_testing::RunningProgram program(testsupport::builtProgram(), arguments,
                                         {.workingFolder = root, .environment = {}});
    return program.finish(std::chrono::seconds(60));
  }

  // A show with a stream key and one image input named "Camera".
  fs::path saveShow(const std::string& name) {
    Show show = Show::new_(Uuid::random());
    show.name = "Evening news";
    ShowInput input;
    input.id = Uuid::random();
    input.name = "Camera";
    ImageInputSettings image;
    image.items = {{Uuid::random(), (root / "still.png").string()}};
    input.source = image;
    show.inputs.push_back(input);
    StreamDestination destination;
    destination.id = Uuid::random();
    destination.name = "Live";
    destination.serverURL = "rtmp://live.example.com/app";
    destination.streamKey = "sk-live-5ecret";
    show.outputs.stream.destinations = {destination};
    const fs::path file = root / name;
    std::ofstream(file, std::ios::binary) << ShowFileCodec::encode(show, root);
    return file;
  }
  fs::path fifo(const std::string& name) {
    const fs::path path = root / name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }
};

// Every command, as the top-level usage lists it.
const std::vector<std::vector<std::string>> kCommands = {{"show", "new"},
                                                         {"show", "check"},
                                                         {"show", "open"},
                                                         {"show", "save"},
                                                         {"show", "audit"},
                                                         {"show", "relink"},
                                                         {"show", "save-with-files"},
                                                         {"show", "last"},
                                                         {"show", "journal"},
                                                         {"show", "changes"},
                                                         {"switcher", "simulate"},
                                                         {"program", "frame"},
                                                         {"multiview", "frame"},
                                                         {"audio", "devices"},
                                                         {"audio", "profile"},
                                                         {"audio", "test-tone"},
                                                         {"audio", "outputs"},
                                                         {"cameras"},
                                                         {"windows"},
                                                         {"loudness"},
                                                         {"lut", "check"},
                                                         {"picture", "apply"},
                                                         {"media", "inspect"},
                                                         {"recordings", "list"},
                                                         {"recordings", "export"},
                                                         {"image", "inspect"},
                                                         {"data", "read"},
                                                         {"data", "sheet-url"},
                                                         {"overlay", "check"},
                                                         {"overlay", "catalog"},
                                                         {"overlay", "fonts"},
                                                         {"overlay", "text"},
                                                         {"statistics", "render"},
                                                         {"vst3", "list"},
                                                         {"vst3", "check"},
                                                         {"vst3", "left-out"},
                                                         {"vst3", "retry"},
                                                         {"vst3", "preset", "read"},
                                                         {"vst3", "preset", "write"},
                                                         {"run"},
                                                         {"issue-report", "gather"},
                                                         {"issue-report", "send"},
                                                         {"cloud", "key"},
                                                         {"cloud", "status"},
                                                         {"cloud", "start"},
                                                         {"cloud", "extend"},
                                                         {"cloud", "end"},
                                                         {"cloud", "login-link"},
                                                         {"cloud", "ended"},
                                                         {"relay", "key"},
                                                         {"relay", "new-address"},
                                                         {"relay", "release-unused"},
                                                         {"relay", "end-all"}};

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

TEST_F(CommandLine, TheUsageListsEveryCommandOnOneAlignedLine) {
  const Outcome help = run({"--help"});
  ASSERT_EQ(help.status, 0);
  std::istringstream lines(help.out);
  std::vector<std::string> listed;
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(line.starts_with(listed.empty() ? "Usage: vorlantic " : "       vorlantic "));
    listed.push_back(line.substr(7));
  }
  ASSERT_EQ(listed.size(), kCommands.size() + 1);
  EXPECT_EQ(listed[0], "vorlantic [--version | --help]");
  for (std::size_t i = 0; i < kCommands.size(); ++i)
    EXPECT_TRUE((listed[i + 1] + " ").starts_with("vorlantic " + joined(kCommands[i]) + " "))
        << listed[i + 1];
  // Without words the same usage goes to standard error as a usage error.
  const Outcome none = run({});
  EXPECT_EQ(none.status, 64);
  EXPECT_EQ(none.err, help.out);
}

TEST_F(CommandLine, EveryCommandAnswersHelpWithItsUsage) {
  for (std::vector<std::string> words : kCommands) {
    const std::string name = joined(words);
    SCOPED_TRACE(name);
    for (const char* help : {"--help", "-h"}) {
      words.push_back(help);
      const Outcome outcome = run(words);
      words.pop_back();
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.err, "");
      EXPECT_TRUE(outcome.out.starts_with("Usage: vorlantic " + name)) << outcome.out;
    }
  }
  for (const char* group : {"show", "switcher", "program", "audio", "lut", "picture", "media",
                            "recordings", "image", "data"}) {
    SCOPED_TRACE(group);
    const Outcome outcome = run({group, "--help"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.out, HasSubstr(std::string("Usage: vorlantic ") + group + " "));
  }
}

TEST_F(CommandLine, AWrongOptionIsOneSentenceThenTheUsage) {
  for (std::vector<std::string> words : kCommands) {
    const std::string name = joined(words);
    SCOPED_TRACE(name);
    words.push_back("--loud");
    const Outcome outcome = run(words);
    EXPECT_EQ(outcome.status, 64);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("vorlantic " + name + ": unexpected \"--loud\".\nUsage: "))
        << outcome.err;
  }
  const Outcome twice = run({"show", "save", "a", "--to", "b", "--to", "c"});
  EXPECT_EQ(twice.status, 64);
  EXPECT_THAT(twice.err, HasSubstr("vorlantic show save: --to can be given only once.\n"));
  const Outcome unknown = run({"show", "rename"});
  EXPECT_EQ(unknown.status, 64);
  EXPECT_THAT(unknown.err, HasSubstr("vorlantic show: unknown command \"rename\".\n"));
}

TEST_F(CommandLine, ARunLongerThanTheClockHoldsIsAUsageError) {
  const std::string show = saveShow("show.vorlantic").string();
  for (const char* seconds : {"10000000000", "3153600001", "1e300"}) {
    SCOPED_TRACE(seconds);
    const Outcome outcome = run({"run", show, "--for", seconds});
    EXPECT_EQ(outcome.status, 64);
    EXPECT_THAT(outcome.err, HasSubstr("--for takes a positive number of seconds up to "
                                       "3153600000, not \"" +
                                       std::string(seconds) + "\"."));
  }
}

TEST_F(CommandLine, EveryReaderOfANamedFileRefusesAFifo) {
  const std::string show = saveShow("show.vorlantic").string();
  const std::string pipe = fifo("pipe").string();
  const std::string refusal = "The file " + pipe + " could not be read: Not a regular file.\n";
  const std::string out = (root / "out.png").string();
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"loudness", pipe},
           {"picture", "apply", show, "Camera", pipe, out},
           {"program", "frame", show, "--picture", "Camera=" + pipe, "--at", "0", out},
           {"program", "frame", show, "--switch", pipe, "--at", "0", out},
           {"switcher", "simulate", pipe},
           {"lut", "check", pipe},
           {"audio", "profile", "--set", pipe},
           {"show", "check", pipe},
           {"show", "journal", pipe},
       }) {
    SCOPED_TRACE(joined(words));
    const Outcome outcome = runBounded(words);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr(refusal));
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(CommandLine, ASaveNeverReplacesWhatIsNoRegularFile) {
  const std::string show = saveShow("show.vorlantic").string();
  const fs::path pipe = fifo("pipe.vorlantic");
  const Outcome outcome = runBounded({"show", "save", show, "--to", pipe.string()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "The file " + pipe.string() + " could not be written: Not a regular file.\n");
  EXPECT_TRUE(fs::is_fifo(pipe));
  fs::create_directory(root / "folder.vorlantic");
  EXPECT_EQ(run({"show", "save", show, "--to", (root / "folder.vorlantic").string()}).status, 1);
  EXPECT_TRUE(fs::is_directory(root / "folder.vorlantic"));
  EXPECT_EQ(run({"show", "save", show, "--to", ""}).status, 64);
}

TEST_F(CommandLine, SaveWithFilesRefusesAnEmptyFolderAndAnExistingShowFile) {
  const fs::path show = saveShow("Show.vorlantic");
  const std::string before = testsupport::readText(show);
  // Beside the show, an empty folder would be the show's own.
  const Outcome empty = run({"show", "save-with-files", show.string(), "--to", ""});
  EXPECT_EQ(empty.status, 64);
  EXPECT_THAT(empty.err, HasSubstr("Usage: vorlantic show save-with-files"));
  EXPECT_EQ(testsupport::readText(show), before);

  fs::create_directory(root / "Saved");
  testsupport::writeText(root / "Saved" / "Show.vorlantic", "the earlier show");
  const Outcome existing =
      run({"show", "save-with-files", show.string(), "--to", (root / "Saved").string()});
  EXPECT_EQ(existing.status, 1);
  EXPECT_EQ(existing.err, "The folder " + (root / "Saved").string() +
                              " already has a show file named Show.vorlantic; --replace "
                              "replaces it.\n");
  EXPECT_EQ(testsupport::readText(root / "Saved" / "Show.vorlantic"), "the earlier show");
  EXPECT_FALSE(fs::exists(root / "Saved" / "Media files"));

  // Run beside the show, into its own folder: the source is not rewritten either.
  const Outcome itself = run({"show", "save-with-files", show.string(), "--to", "."});
  EXPECT_EQ(itself.status, 1);
  EXPECT_EQ(testsupport::readText(show), before);

  const Outcome replaced = run(
      {"show", "save-with-files", show.string(), "--to", (root / "Saved").string(), "--replace"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(
      ShowFileCodec::decodeStored(testsupport::readText(root / "Saved" / "Show.vorlantic")).name,
      "Evening news");
}

TEST_F(CommandLine, OpenMasksSecretsUnlessAskedForThem) {
  const std::string show = saveShow("show.vorlantic").string();
  const Outcome masked = run({"show", "open", show});
  ASSERT_EQ(masked.status, 0) << masked.err;
  EXPECT_THAT(masked.out, Not(HasSubstr("5ecret")));
  const nlohmann::json printed = nlohmann::json::parse(masked.out);
  EXPECT_EQ(printed.at("file")
                .at("show")
                .at("outputs")
                .at("stream")
                .at("destinations")
                .at(0)
                .at("streamKey"),
            "\u2022\u2022\u2022");

  const Outcome whole = run({"show", "open", show, "--with-secrets"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(nlohmann::json::parse(whole.out)
                .at("file")
                .at("show")
                .at("outputs")
                .at("stream")
                .at("destinations")
                .at(0)
                .at("streamKey"),
            "sk-live-5ecret");
  // Only the secret differs.
  EXPECT_EQ(nlohmann::json::parse(whole.out)["file"]["show"]["name"], "Evening news");
}

TEST_F(CommandLine, AProfileThatCannotBeReadIsSaidOnce) {
  // Larger than any profile, without a byte on disk.
  const fs::path profile = root / "profile.json";
  testsupport::writeText(profile, "{}");
  fs::resize_file(profile, 300'000'000);
  const Outcome outcome = run({"audio", "profile", "--set", profile.string()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("Could not read the audio output profile: "));
  EXPECT_THAT(outcome.err, Not(HasSubstr("the the")));
}

}  // namespace
}  // namespace vorlantic::command_line_test
