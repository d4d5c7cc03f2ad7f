// `vorlantic run` capturing replay clips of its Program, as a separate program.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "model/automation/source_automation.h"
#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "model/sources/media_file_input_settings.h"
#include "model/tests/numbered_values.h"
#include "outputs/tests/peers.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "platform/testing/wait_until.h"
#include "platform/tests/test_support.h"
#include "sources/replay/replay_clip.h"
#include "video/tests/picture_fixtures.h"

extern char** environ;

namespace vorlantic {
namespace run_replay_test {
namespace {

using ::testing::HasSubstr;
using testsupport::id;
namespace fs = std::filesystem;

std::size_t occurrences(const std::string& text, const std::string& of) {
  std::size_t count = 0;
  for (auto at = text.find(of); at != std::string::npos; at = text.find(of, at + of.size()))
    ++count;
  return count;
}

std::string probe(const fs::path& file, const std::string& what) {
  return testsupport::commandOutput("ffprobe -v error " + what +
                                    " -of default=noprint_wrappers=1:nokey=1 '" + file.string() +
                                    "'");
}

class RunReplay : public ::testing::Test {
 protected:
  const testsupport::TemporaryFolder folder{"run-replay"};
  const fs::path root = folder.path();
  const fs::path logs = root / "state" / "Vorlantic" / "Logs";

  std::string journal() const { return testsupport::readText((logs / "journal.log").string()); }

  pid_t spawn(const std::string& show) {
    std::vector<std::string> words{testsupport::builtProgram(), "run", show};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables{"XDG_STATE_HOME=" + (root / "state").string(),
                                       "XDG_DATA_HOME=" + (root / "data").string(),
                                       "XDG_CONFIG_HOME=" + (root / "config").string(),
                                       "NDI_CONFIG_DIR=" + root.string(), "TZ=UTC"};
    for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : variables) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (root / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return child;
  }

  static int exitStatus(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

AutomationAction capture(int number, std::optional<std::int64_t> seconds) {
  AutomationAction action;
  action.id = id(number);
  action.kind = AutomationActionKind::CaptureReplayClip{seconds};
  return action;
}

TEST_F(RunReplay, ACaptureWritesAClipBesideTheShowAndListsIt) {
  if (!testsupport::programExists("ffprobe")) GTEST_SKIP() << "ffprobe reads the clips";
  // A 3 s clip with a tone on Program; its end captures twice.
  ASSERT_EQ(picturetesting::runFFmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:d=3",
                                       "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:v",
                                       "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                                       (root / "clip.mp4").string()}),
            0);
  Show show = Show::new_(id(250));
  show.name = "Evening news";
  show.video.width = 640;
  show.video.height = 360;
  show.video.frameRate = FrameRate{25, 1};
  show.replay.ringDurationSeconds = 10;
  const Uuid bucket = id(30);
  show.replay.buckets = {{bucket, "Goals"}};
  ShowInput clip;
  clip.id = id(8);
  clip.name = "Clip";
  MediaFileInputSettings media;
  media.items = {{id(81), (root / "clip.mp4").string()}};
  media.playsContinuously = true;
  clip.source = media;
  SourceAutomation rule;
  rule.id = id(100);
  rule.name = "Capture";
  rule.trigger = AutomationTrigger::mediaPlaybackFinished;
  // Two seconds, and more than the ring holds: it is cut to the ring's ten.
  rule.actions = {capture(101, 2), capture(102, 60)};
  clip.automations = {rule};
  ShowInput replay;
  replay.id = id(9);
  replay.name = "Replay";
  replay.source = ReplayInputSettings{};
  show.inputs = {clip, replay};
  show.switcher.programInputID = id(8);
  const fs::path showFile = root / "show.vorlantic";
  std::ofstream(showFile, std::ios::binary) << ShowFileCodec::encode(show, root);

  // A list from an earlier run: one clip whose file is gone, one in a bucket that is gone.
  const fs::path clips = root / "Replays" / show.id.string();
  fs::create_directories(clips);
  fs::copy_file(root / "clip.mp4", clips / "earlier.mp4");
  ReplayClip earlier;
  earlier.id = id(40);
  earlier.bucketID = id(41);
  earlier.url = clips / "earlier.mp4";
  earlier.durationSeconds = 3;
  ReplayClip deleted = earlier;
  deleted.id = id(42);
  deleted.bucketID = bucket;
  deleted.url = clips / "deleted.mp4";
  ReplayClipManifest{{earlier, deleted}}.write(clips);

  const pid_t child = spawn(showFile.string());
  ASSERT_GT(child, 0);
  // A real process: wait for its two journal lines, then end it.
  const bool captured = testsupport::waitUntil(
      [&] {
        return fs::exists(logs / "journal.log") && occurrences(journal(), "Replay captured: ") >= 2;
      },
      std::chrono::seconds(90), std::chrono::milliseconds(50));
  ::kill(child, SIGTERM);
  EXPECT_EQ(exitStatus(child), 0) << testsupport::readText((root / "stderr").string());
  ASSERT_TRUE(captured) << journal() << testsupport::readText((root / "stderr").string());

  const std::string text = journal();
  // The capture of more than the ring came out short of what it asked.
  EXPECT_THAT(text, HasSubstr("s short of what was asked for \u2014 "));
  EXPECT_THAT(text, HasSubstr(" in " + clips.string()));

  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(clips))
    if (entry.path().extension() == ".mp4" && entry.path().filename() != "earlier.mp4")
      made.push_back(entry.path());
  ASSERT_EQ(made.size(), 2u);
  std::sort(made.begin(), made.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string().size() < b.filename().string().size();
  });
  const std::regex named(R"(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d (2|10)s [0-9A-F]{8}\.mp4)");
  for (const fs::path& file : made) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_TRUE(std::regex_match(file.filename().string(), named));
    EXPECT_EQ(probe(file, "-select_streams v -show_entries stream=codec_name"), "h264\n");
    EXPECT_EQ(probe(file, "-select_streams a -show_entries stream=codec_name"), "aac\n");
    const double video = std::stod(probe(file, "-select_streams v -show_entries stream=duration"));
    const double sound = std::stod(probe(file, "-select_streams a -show_entries stream=duration"));
    // A cut starts on a keyframe (one a second). The sound starts with the pictures; it
    // ends up to a second before them, since Master reaches the ring only after the mix's
    // grace and a sanitized build on a loaded machine renders it later still (0.65 s was
    // seen): the newest pictures of a capture have no sound yet.
    EXPECT_GE(video, 1.9);
    EXPECT_LE(video, 10.1);
    EXPECT_NEAR(std::stod(probe(file, "-select_streams a -show_entries stream=start_time")), 0,
                0.05);
    EXPECT_LE(sound, video + 0.05);
    EXPECT_GE(sound, video - 1.0);
    // And it is the clip's tone, not silence.
    const std::string volume = testsupport::commandOutput(
        "ffmpeg -v info -i '" + file.string() + "' -af volumedetect -vn -f null - 2>&1 | cat");
    const auto at = volume.find("mean_volume: ");
    ASSERT_NE(at, std::string::npos) << volume;
    EXPECT_GT(std::stod(volume.substr(at + 13)), -40.0) << volume;
    EXPECT_EQ(testsupport::commandOutput("ffmpeg -v error -i '" + file.string() +
                                         "' -f null - 2>&1 | cat"),
              "");
  }
  EXPECT_THAT(made[0].filename().string(), HasSubstr(" 2s "));
  EXPECT_THAT(made[1].filename().string(), HasSubstr(" 10s "));

  // The list names the earlier clip, now in the show's bucket, and the two new ones.
  const auto listed = ReplayClipManifest::load(clips);
  ASSERT_EQ(listed.size(), 3u) << testsupport::readText((clips / "clips.json").string());
  for (const ReplayClip& each : listed) {
    EXPECT_EQ(each.bucketID, bucket);
    EXPECT_NE(each.id, deleted.id);
    EXPECT_GT(each.durationSeconds, 0);
  }
  const auto longer = std::find_if(listed.begin(), listed.end(),
                                   [&](const ReplayClip& each) { return each.url == made[1]; });
  ASSERT_NE(longer, listed.end());
  EXPECT_GT(longer->shortfallSeconds, 0);
  EXPECT_EQ(longer->byteCount, static_cast<std::int64_t>(fs::file_size(made[1])));
}

}  // namespace
}  // namespace run_replay_test
}  // namespace vorlantic
