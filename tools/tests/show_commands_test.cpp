// `vorlantic show …` run as a separate program, as a user or a script runs it.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "model/coding/coding.h"
#include "model/document/last_show_store.h"
#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "model/show/show_validation_error.h"
#include "model/sources/web_input_settings.h"
#include "model/tests/numbered_values.h"
#include "platform/testing/test_paths.h"
#include "platform/tests/test_support.h"
#include "tools/tests/program_outcome.h"

namespace vorlantic {
namespace {

using testsupport::id;

namespace fs = std::filesystem;
using Json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

using tool_testing::Outcome;

std::string contentsOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class ShowCommand : public ::testing::Test {
 protected:
  const testsupport::TemporaryFolder folder;
  const fs::path root = folder.path();

  // The program with the arguments, in the folder `in` (the test's root by default).
  Outcome run(const std::vector<std::string>& arguments, const fs::path& in = {}) {
    return tool_testing::runProgram(testsupport::builtProgram(), arguments,
                                    {.workingFolder = in.empty() ? root : in, .environment = {}});
  }

  // Every file under the folder with its contents.
  static std::map<std::string, std::string> listing(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      entries[entry.path().string()] = entry.is_regular_file() ? contentsOf(entry.path()) : "/";
    return entries;
  }
};

ShowInput playlist(int n, std::vector<std::string> paths) {
  MediaFileInputSettings settings;
  for (std::size_t i = 0; i < paths.size(); ++i)
    settings.items.push_back({id(100 + n * 4 + static_cast<int>(i)), paths[i]});
  ShowInput input;
  input.id = id(n);
  input.name = "Playlist";
  input.source = settings;
  return input;
}

Show showWith(std::vector<ShowInput> inputs) {
  Show show = Show::new_(id(250));
  show.name = "Evening news";
  show.inputs = std::move(inputs);
  return show;
}

Json fileOf(const Show& show, std::int64_t schemaVersion) {
  return Json{{"schemaVersion", schemaVersion}, {"show", parseJson(encodeJson(show))}};
}

std::vector<std::string> mediaPaths(const Json& show) {
  std::vector<std::string> paths;
  for (const Json& item : show.at("inputs").at(0).at("source").at("settings").at("items"))
    paths.push_back(item.at("filePath").get<std::string>());
  return paths;
}

// ---- new ----

TEST_F(ShowCommand, NewWritesTheEnvelopeOfANewShow) {
  const Outcome result = run({"show", "new", "--name", "Morning"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  ASSERT_FALSE(result.out.empty());
  EXPECT_EQ(result.out.back(), '\n');
  const Json file = parseJson(result.out);
  EXPECT_EQ(file.at("schemaVersion"), 116);
  const Show show = decodeJsonValue<Show>(file.at("show"));
  EXPECT_EQ(show.name, "Morning");
  EXPECT_NO_THROW(show.validate());
  EXPECT_EQ(writeJson(file), result.out);
}

TEST_F(ShowCommand, NewRefusesAShowThatWouldNotBeValid) {
  const Outcome result = run({"show", "new", "--name", "   "});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, ShowValidationError::emptyName().description() + "\n");
}

TEST_F(ShowCommand, WrongArgumentsPrintTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"show"},
      {"show", "open"},
      {"show", "open", "a", "b"},
      {"show", "save", "a"},
      {"show", "save", "a", "--into", "b"},
      {"show", "save", "a", "--to"},
      {"show", "check"},
      {"show", "new", "--colour"},
      {"show", "unknown"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.back());
    const Outcome result = run(arguments);
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr("Usage: vorlantic show "));
  }
  EXPECT_THAT(run({"show"}).err, HasSubstr("vorlantic show open FILE [--with-secrets]\n"));
  EXPECT_THAT(run({"show"}).err, HasSubstr("vorlantic show save FILE --to NEWFILE\n"));
  EXPECT_THAT(run({"--help"}).out, HasSubstr("vorlantic show save FILE --to NEWFILE\n"));
}

// ---- open ----

// A schema 31 show without a name, an overlay whose placement is still in its settings,
// a playlist beside the file and a data source without its file.
Json olderFile(const fs::path& folder) {
  LocalHTMLOverlaySettings overlay;
  overlay.packageDirectoryPath = (folder / "Overlays" / "Score").string();
  ShowInput score;
  score.id = id(2);
  score.name = "Score";
  score.source = overlay;
  Show show = showWith({playlist(1, {"Clips/a.mov", "/Archive/b.mov"}), score});
  show.name = "";
  ShowDataSource scores;
  scores.id = id(3);
  scores.name = "Scores";
  scores.origin = DataSourceOrigin::localFile("");
  show.dataSources = {scores};
  Json file = fileOf(show, 31);
  Json& settings = file["show"]["inputs"][1]["source"]["settings"];
  settings["priority"] = Json{{"value", 2}};
  settings["isOnAir"] = true;
  return file;
}

TEST_F(ShowCommand, OpenPrintsTheVersionTheReportAndTheFileOfTheRepairedShow) {
  const fs::path folder = root / "Shows";
  const std::string bytes = olderFile(folder).dump();
  write(folder / "news.vorlantic", bytes);

  // A path relative to where the command runs: the show's paths still resolve in the
  // file's own folder.
  const Outcome result = run({"show", "open", "Shows/news.vorlantic"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  ASSERT_FALSE(result.out.empty());
  EXPECT_EQ(result.out.back(), '\n');

  const Json printed = parseJson(result.out);
  EXPECT_EQ(printed.size(), 4u);
  EXPECT_EQ(printed.at("schemaVersion"), 31);
  EXPECT_EQ(printed.at("changes"),
            Json::array({"The Show had no name, so it is called Untitled Show."}));
  EXPECT_EQ(printed.at("unfinished"), Json::array({"Scores needs a file to read."}));

  const ShowOpenRepair::Result opened = ShowFileCodec::decodeRepairing(bytes, folder);
  EXPECT_EQ(printed.at("file"), parseJson(ShowFileCodec::encode(opened.show, folder)));
  const Json& show = printed.at("file").at("show");
  EXPECT_EQ(printed.at("file").at("schemaVersion"), 116);
  EXPECT_EQ(show.at("name"), "Untitled Show");
  EXPECT_EQ(mediaPaths(show), (std::vector<std::string>{"Clips/a.mov", "/Archive/b.mov"}));
  EXPECT_EQ(show.at("inputs").at(1).at("overlayPlacement"),
            (Json{{"priority", {{"value", 2}}}, {"isOnAir", true}}));
  EXPECT_EQ(show.at("inputs").at(1).at("source").at("settings").at("packageDirectoryPath"),
            "Overlays/Score");

  // Opening writes nothing.
  EXPECT_EQ(contentsOf(folder / "news.vorlantic"), bytes);
}

TEST_F(ShowCommand, OpenOfAShowThatNeedsNothingReportsNothing) {
  write(root / "clean.vorlantic", fileOf(showWith({}), 116).dump());
  const Outcome result = run({"show", "open", (root / "clean.vorlantic").string()});
  ASSERT_EQ(result.status, 0) << result.err;
  const Json printed = parseJson(result.out);
  EXPECT_EQ(printed.at("changes"), Json::array());
  EXPECT_EQ(printed.at("unfinished"), Json::array());
  EXPECT_EQ(decodeJsonValue<Show>(printed.at("file").at("show")), showWith({}));
}

TEST_F(ShowCommand, AFileThatCannotBeReadPrintsOnlyItsError) {
  Json unsupported = fileOf(showWith({}), 117);
  Json fractional = fileOf(showWith({}), 116);
  fractional["schemaVersion"] = 16.9;
  write(root / "117.vorlantic", unsupported.dump());
  write(root / "fraction.vorlantic", fractional.dump());
  write(root / "empty.vorlantic", "");
  fs::create_directories(root / "folder.vorlantic");

  const struct {
    std::string file;
    std::string error;
  } cases[] = {
      {"absent.vorlantic", "The file absent.vorlantic could not be read.\n"},
      {"folder.vorlantic", "The file folder.vorlantic could not be read: Is a directory.\n"},
      {"117.vorlantic", "This Show uses unsupported schema version 117.\n"},
      {"fraction.vorlantic", "schemaVersion could not be read.\n"},
      {"empty.vorlantic", "it is not readable JSON.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome result = run({"show", "open", c.file});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.error);
    const Outcome saved = run({"show", "save", c.file, "--to", "copy.vorlantic"});
    EXPECT_EQ(saved.status, 1);
    EXPECT_EQ(saved.err, c.error);
    EXPECT_FALSE(fs::exists(root / "copy.vorlantic"));
  }
}

TEST_F(ShowCommand, AnErrorNeverQuotesAStreamKey) {
  Show show = showWith({});
  StreamDestination destination;
  destination.id = id(9);
  destination.name = "Live";
  destination.serverURL = "rtmp://live.example.com/app";
  destination.streamKey = "sk-live-5ecret";
  show.outputs.stream.destinations = {destination};
  const std::string bytes = fileOf(show, 116).dump();
  // Cut off just after the key: the parser's own message would quote it.
  const std::size_t end = bytes.find("5ecret") + 6;
  write(root / "cut.vorlantic", bytes.substr(0, end));

  for (const char* command : {"open", "check"}) {
    const Outcome result = run({"show", command, "cut.vorlantic"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, Not(HasSubstr("5ecret")));
  }
}

// ---- save ----

TEST_F(ShowCommand, SaveWritesTheRepairedShowRelativeToTheNewFolder) {
  const fs::path from = root / "A";
  const fs::path to = root / "B";
  fs::create_directories(to);
  Show show = showWith({playlist(1, {"Clips/a.mov", (to / "Media/b.mov").string()})});
  show.name = " ";
  const std::string bytes = fileOf(show, 116).dump();
  write(from / "show.vorlantic", bytes);

  const Outcome result = run({"show", "save", "A/show.vorlantic", "--to", "B/copy.vorlantic"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");

  const std::string saved = contentsOf(to / "copy.vorlantic");
  const ShowOpenRepair::Result opened = ShowFileCodec::decodeRepairing(bytes, from);
  EXPECT_EQ(saved, ShowFileCodec::encode(opened.show, to));
  const Json file = parseJson(saved);
  EXPECT_EQ(file.at("show").at("name"), "Untitled Show");
  EXPECT_EQ(mediaPaths(file.at("show")),
            (std::vector<std::string>{(from / "Clips/a.mov").string(), "Media/b.mov"}));
  // Nothing else is left beside it, and the original is untouched.
  EXPECT_EQ(listing(to).size(), 1u);
  EXPECT_EQ(contentsOf(from / "show.vorlantic"), bytes);
}

TEST_F(ShowCommand, SaveOverAnExistingFileReplacesItWhole) {
  write(root / "show.vorlantic", fileOf(showWith({}), 116).dump());
  write(root / "copy.vorlantic", std::string(100000, 'x'));
  const Outcome result = run({"show", "save", "show.vorlantic", "--to", "copy.vorlantic"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(contentsOf(root / "copy.vorlantic"), ShowFileCodec::encode(showWith({}), root));

  // Saving a file onto itself works too.
  const Outcome again = run({"show", "save", "copy.vorlantic", "--to", "copy.vorlantic"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(contentsOf(root / "copy.vorlantic"), ShowFileCodec::encode(showWith({}), root));
}

TEST_F(ShowCommand, AFailedSaveLeavesEveryFileAsItWas) {
  write(root / "show.vorlantic", fileOf(showWith({}), 116).dump());
  write(root / "broken.vorlantic", "{\"schemaVersion\": 116, \"show\": {");
  write(root / "Out" / "old.vorlantic", "old contents");
  fs::create_directories(root / "Out" / "folder.vorlantic");
  const auto before = listing(root / "Out");

  const struct {
    std::string from;
    std::string to;
  } cases[] = {
      {"broken.vorlantic", "Out/old.vorlantic"},
      {"show.vorlantic", "Out/folder.vorlantic"},
      {"show.vorlantic", "Missing/new.vorlantic"},
      {"absent.vorlantic", "Out/old.vorlantic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " to " + c.to);
    const Outcome result = run({"show", "save", c.from, "--to", c.to});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
    EXPECT_EQ(listing(root / "Out"), before);
  }
  EXPECT_FALSE(fs::exists(root / "Missing"));
}

// ---- check ----

TEST_F(ShowCommand, CheckReportsTheStoredShowWithoutRepairingIt) {
  Show unnamed = showWith({});
  unnamed.name = "";
  write(root / "valid.vorlantic", fileOf(showWith({}), 116).dump());
  write(root / "unnamed.vorlantic", fileOf(unnamed, 116).dump());

  const Outcome valid = run({"show", "check", "valid.vorlantic"});
  EXPECT_EQ(valid.status, 0);
  EXPECT_EQ(valid.out, "valid\n");
  EXPECT_EQ(valid.err, "");

  const Outcome unnamedRun = run({"show", "check", "unnamed.vorlantic"});
  EXPECT_EQ(unnamedRun.status, 2);
  EXPECT_EQ(unnamedRun.out, ShowValidationError::emptyName().description() + "\n");
  EXPECT_EQ(unnamedRun.err, "");
}

TEST_F(ShowCommand, CheckReadsAnOlderSchemaThroughItsMigration) {
  // The placement of schema 31 lives in the overlay's settings; read through the
  // migration its priority is checked like any other.
  Json file = olderFile(root);
  file["show"]["name"] = "News";
  file["show"]["inputs"][1]["source"]["settings"]["priority"] = Json{{"value", 9}};
  write(root / "old.vorlantic", file.dump());
  const Outcome result = run({"show", "check", "old.vorlantic"});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.out, HasSubstr("has invalid priority 9"));

  file["show"]["inputs"][1]["source"]["settings"]["priority"] = Json{{"value", 2}};
  write(root / "old.vorlantic", file.dump());
  EXPECT_EQ(run({"show", "check", "old.vorlantic"}).out, "valid\n");
}

TEST_F(ShowCommand, CheckOfAFileThatCannotBeReadFails) {
  write(root / "117.vorlantic", fileOf(showWith({}), 117).dump());
  const Outcome unsupported = run({"show", "check", "117.vorlantic"});
  EXPECT_EQ(unsupported.status, 1);
  EXPECT_EQ(unsupported.out, "");
  EXPECT_EQ(unsupported.err, "This Show uses unsupported schema version 117.\n");

  const Outcome absent = run({"show", "check", "absent.vorlantic"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.err, "The file absent.vorlantic could not be read.\n");
}

TEST_F(ShowCommand, CheckMasksAStreamKeyThatTheFaultQuotes) {
  const std::string key = "live_5f3c9a1e7b2d";
  Show show = showWith({});
  StreamDestination destination;
  destination.id = id(9);
  destination.name = "Channel";
  destination.serverURL = "rtmp://a.example/live";
  destination.streamKey = key;
  show.outputs.stream.destinations = {destination};
  ShowInput page;
  page.id = id(10);
  page.name = "Page";
  WebInputSettings web;
  web.urlString = "no address " + key;  // no scheme: the fault quotes the text
  page.source = web;
  show.inputs = {page};
  write(root / "keyed.vorlantic", fileOf(show, 116).dump());

  const Outcome checked = run({"show", "check", "keyed.vorlantic"});
  EXPECT_EQ(checked.status, 2);
  EXPECT_THAT(checked.out, Not(HasSubstr(key)));
  EXPECT_THAT(checked.out, HasSubstr("has an unusable address: no address \u2022\u2022\u2022."));
}

// ---- last ----

// The data folder of the program's runs, for the length of one test.
class DataHome {
 public:
  explicit DataHome(const fs::path& folder) {
    if (const char* value = std::getenv("XDG_DATA_HOME")) previous_ = value;
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  }
  ~DataHome() {
    if (previous_) {
      ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }

 private:
  std::optional<std::string> previous_;
};

TEST_F(ShowCommand, LastPrintsTheLastShowTheStartUpChoiceOffers) {
  const DataHome home(root / "data");
  const Outcome none = run({"show", "last"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "No Last Show.\n");

  Show show = Show::new_(id(1));
  show.name = "Rehearsal";
  LastShowStore store(root / "data" / "Vorlantic" / "LastShow");
  const LastShowMetadata metadata{"Rehearsal", (root / "Rehearsal.vorlantic").string(),
                                  Date(std::chrono::seconds(1740852245))};
  store.write(show, root / "Rehearsal.vorlantic", metadata.autosavedAt);
  const Outcome written = run({"show", "last"});
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.err, "");
  EXPECT_EQ(written.out, "{\n  \"autosavedAt\": \"2025-03-01T18:04:05Z\",\n  \"originPath\": \"" +
                             metadata.originPath.value() +
                             "\",\n  \"showName\": \"Rehearsal\"\n}\n");

  fs::remove(store.metadataFileURL());
  const Outcome derived = run({"show", "last"});
  EXPECT_EQ(derived.status, 0);
  const Json json = Json::parse(derived.out);
  EXPECT_EQ(json["showName"], "Rehearsal");
  EXPECT_FALSE(json.contains("originPath"));
  // The show file's modification time, in whole seconds.
  EXPECT_EQ(LastShowMetadata::decoded(derived.out).autosavedAt,
            std::chrono::floor<std::chrono::seconds>(store.derivedMetadata()->autosavedAt));

  fs::remove(store.showFileURL());
  EXPECT_EQ(run({"show", "last"}).err, "No Last Show.\n");
  EXPECT_EQ(run({"show", "last", "extra"}).status, 64);
}

}  // namespace
}  // namespace vorlantic
