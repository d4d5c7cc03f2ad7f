#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "model/outputs/recording_settings.h"
#include "model/tests/coding_support.h"
#include "platform/app_folders.h"
#include "platform/fake_file_system.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace outputs_recording_settings_test {
namespace {

namespace fs = std::filesystem;
using testsupport::decoded;
using testsupport::decodingFailure;
using testsupport::encoded;
using Json = nlohmann::json;

using testsupport::TemporaryFolder;

TEST(OutputsRecordingSettings, FallbackFolders) {
  EXPECT_EQ(RecordingOutputSettings::fallbackFolderURL(), AppFolders::videos() / "Vorlantic");
  EXPECT_EQ(InputRecordingSettings::fallbackFolderURL(),
            AppFolders::videos() / "Vorlantic" / "Inputs");
}

TEST(OutputsRecordingSettings, FolderRuleOnTheFileSystem) {
  TemporaryFolder temporary;
  const fs::path show = temporary.path() / "Show";
  fs::create_directory(show);
  const fs::path file = temporary.path() / "a file";
  std::ofstream(file) << "x";
  const fs::path existing = temporary.path() / "Existing";
  fs::create_directory(existing);

  const fs::path programFallback = RecordingOutputSettings::fallbackFolderURL();
  const fs::path inputFallback = InputRecordingSettings::fallbackFolderURL();

  struct Case {
    const char* what;
    std::optional<std::string> folderPath;
    std::optional<fs::path> showFolder;
    fs::path program;
    fs::path input;
  };
  const Case cases[] = {
      {"untitled show", std::nullopt, std::nullopt, programFallback, inputFallback},
      {"saved show, subfolder not made yet", std::nullopt, show, show / "Recording",
       show / "Inputs"},
      {"chosen folder exists", existing.string(), show, existing, existing},
      {"chosen folder with a trailing slash", existing.string() + "/", std::nullopt,
       existing.string() + "/", existing.string() + "/"},
      {"chosen folder to be made", (existing / "New").string(), show, existing / "New",
       existing / "New"},
      {"chosen folder is a file", file.string(), show, programFallback, inputFallback},
      {"chosen folder's parent is missing", (temporary.path() / "missing" / "New").string(), show,
       programFallback, inputFallback},
      {"chosen folder's parent is a file", (file / "New").string(), show, programFallback,
       inputFallback},
      {"show folder gone", std::nullopt, temporary.path() / "gone" / "Show", programFallback,
       inputFallback},
  };
  for (const Case& c : cases) {
    RecordingOutputSettings recording;
    recording.folderPath = c.folderPath;
    InputRecordingSettings inputs;
    inputs.folderPath = c.folderPath;
    EXPECT_EQ(recording.resolvedFolderURL(c.showFolder), c.program) << c.what;
    EXPECT_EQ(inputs.resolvedFolderURL(c.showFolder), c.input) << c.what;
  }
  // Nothing is created.
  EXPECT_FALSE(fs::exists(show / "Recording"));
  EXPECT_FALSE(fs::exists(existing / "New"));
}

TEST(OutputsRecordingSettings, FolderUnderAReadOnlyParentFallsBack) {
  // A folder that exists but may not be written, which a privileged test run cannot make.
  FakeFileSystem files;
  files.entries = {{"/srv", FileEntry::folder()},
                   {"/srv/readonly", FileEntry::folder()},
                   {"/srv/open", FileEntry::folder()}};
  files.writable = {"/srv/open"};

  RecordingOutputSettings recording;
  recording.folderPath = "/srv/readonly/New";
  EXPECT_EQ(recording.resolvedFolderURL(std::nullopt, files),
            RecordingOutputSettings::fallbackFolderURL());
  recording.folderPath = "/srv/open/New";
  EXPECT_EQ(recording.resolvedFolderURL(std::nullopt, files), "/srv/open/New");
  // An existing folder is taken as it is.
  recording.folderPath = "/srv/readonly";
  EXPECT_EQ(recording.resolvedFolderURL(std::nullopt, files), "/srv/readonly");

  InputRecordingSettings inputs;
  EXPECT_EQ(inputs.resolvedFolderURL(fs::path("/srv/readonly"), files),
            InputRecordingSettings::fallbackFolderURL());
  EXPECT_EQ(inputs.resolvedFolderURL(fs::path("/srv/open"), files), "/srv/open/Inputs");
}

TEST(OutputsRecordingSettings, ProgramRecordingCoding) {
  const auto empty = decoded<RecordingOutputSettings>(Json::object());
  EXPECT_EQ(empty, RecordingOutputSettings::default_());
  EXPECT_EQ(empty.video, (OutputVideoEncodingSettings{std::nullopt, std::nullopt, 20000, 2.0}));
  EXPECT_EQ(empty.codec, RecordingVideoCodec::hevc);
  EXPECT_EQ(encoded(RecordingOutputSettings::default_()), Json::parse(R"({
      "video":{"bitrateKilobitsPerSecond":20000,"keyframeIntervalSeconds":2.0},"codec":"hevc"})"));

  RecordingOutputSettings full;
  full.folderPath = "/home/me/Recordings";
  full.filenamePrefix = "Keynote";
  full.video = {3840, 2160, 45000, 1.0};
  full.codec = RecordingVideoCodec::proRes422HQ;
  full.leavesOutOverlays = true;
  EXPECT_EQ(testsupport::roundTripped(full), full);
  EXPECT_EQ(encoded(full).size(), 5u);

  EXPECT_EQ(decoded<RecordingOutputSettings>(Json{{"codec", "proRes422HQ"}}).codec,
            RecordingVideoCodec::proRes422HQ);
  for (const Json& bad :
       {Json{{"codec", "HEVC"}}, Json{{"codec", "prores422"}}, Json{{"video", {{"width", 1280}}}},
        Json{{"folderPath", 1}}, Json{{"leavesOutOverlays", "yes"}}})
    EXPECT_TRUE(decodingFailure<RecordingOutputSettings>(bad)) << bad;
}

TEST(OutputsRecordingSettings, InputRecordingCoding) {
  const auto onlyFolder = decoded<InputRecordingSettings>(Json{{"folderPath", "/media/in"}});
  InputRecordingSettings expected;
  expected.folderPath = "/media/in";
  EXPECT_EQ(onlyFolder, expected);
  EXPECT_EQ(onlyFolder.codec, RecordingVideoCodec::hevc);
  EXPECT_EQ(onlyFolder.videoBitrateKilobitsPerSecond, 20000);
  EXPECT_EQ(onlyFolder.keyframeIntervalSeconds, 2.0);
  EXPECT_EQ(encoded(InputRecordingSettings::default_()), Json::parse(R"({"codec":"hevc",
      "videoBitrateKilobitsPerSecond":20000,"keyframeIntervalSeconds":2.0})"));
  InputRecordingSettings changed{std::nullopt, RecordingVideoCodec::proRes422LT, 9000, 0.5};
  EXPECT_EQ(testsupport::roundTripped(changed), changed);
  EXPECT_TRUE(
      decodingFailure<InputRecordingSettings>(Json{{"videoBitrateKilobitsPerSecond", "x"}}));
}

}  // namespace
}  // namespace outputs_recording_settings_test
}  // namespace vorlantic
