// `vorlantic run` playing a replay clip to Program and back, as a separate program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/automation/source_automation.h"
#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "model/sources/media_file_input_settings.h"
#include "model/tests/numbered_values.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "platform/tests/test_support.h"
#include "sources/replay/replay_clip.h"
#include "tools/tests/program_outcome.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic {
namespace run_replay_playback_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
using testsupport::id;
using tool_testing::Outcome;

std::size_t count(const std::string& text, const std::string& of) {
  std::size_t found = 0;
  for (auto at = text.find(of); at != std::string::npos; at = text.find(of, at + of.size()))
    ++found;
  return found;
}

// The middle pixels of a movie's pictures, five a second, as FFmpeg decodes them.
std::vector<picturetesting::Bgra> middles(const fs::path& movie, const fs::path& scratch) {
  const fs::path raw = scratch / "middles.bgra";
  if (picturetesting::runFFmpeg({"-i", movie.string(), "-vf", "fps=5,scale=64:36", "-f", "rawvideo",
                                 "-pix_fmt", "bgra", raw.string()}) != 0)
    return {};
  const std::string bytes = testsupport::readText(raw);
  std::vector<picturetesting::Bgra> found;
  const std::size_t frame = 64 * 36 * 4;
  for (std::size_t at = 0; at + frame <= bytes.size(); at += frame) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at + (18 * 64 + 32) * 4;
    found.push_back({p[0], p[1], p[2], p[3]});
  }
  return found;
}

bool isRed(picturetesting::Bgra c) { return c.r > 200 && c.g < 50 && c.b < 50; }

TEST(RunReplayPlayback, PlaysTheSelectedClipToProgramAndGoesBackWhenItEnds) {
  if (!testsupport::programExists("ffprobe") || !testsupport::programExists("ffmpeg"))
    GTEST_SKIP() << "ffmpeg makes and reads the movies";
  const testsupport::TemporaryFolder folder{"run-replay-playback"};
  const fs::path root = folder.path();
  ASSERT_EQ(picturetesting::runFFmpeg({"-f", "lavfi", "-i", "color=c=lime:s=320x180:r=25:d=1", "-f",
                                       "lavfi", "-i", "sine=frequency=440:duration=1", "-c:v",
                                       "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                                       (root / "opening.mp4").string()}),
            0);
  Show show = Show::new_(id(250));
  show.name = "Match";
  show.video.width = 640;
  show.video.height = 360;
  show.video.frameRate = FrameRate{25, 1};
  show.replay.interClipFadeMilliseconds = 100;  // the shortest fade, there and back
  const Uuid bucket = id(30);
  show.replay.buckets = {{bucket, "Goals"}};
  ShowInput opening;
  opening.id = id(8);
  opening.name = "Opening";
  MediaFileInputSettings media;
  media.items = {{id(81), (root / "opening.mp4").string()}};
  media.playsContinuously = true;
  opening.source = media;
  // Once the opening has played, the selected replay clip plays.
  SourceAutomation rule;
  rule.id = id(100);
  rule.name = "Replay the goal";
  rule.trigger = AutomationTrigger::playlistFinished;
  AutomationAction play;
  play.id = id(101);
  play.kind = AutomationActionKind::PlayReplayClip{};
  rule.actions = {play};
  opening.automations = {rule};
  ShowInput replay;
  replay.id = id(9);
  replay.name = "Replay";
  replay.source = ReplayInputSettings{};
  show.inputs = {opening, replay};
  show.switcher.programInputID = opening.id;
  const fs::path showFile = root / "show.vorlantic";
  std::ofstream(showFile, std::ios::binary) << ShowFileCodec::encode(show, root);

  // The clip list of an earlier capture: two seconds of red with a tone.
  const fs::path clips = root / "Replays" / show.id.string();
  fs::create_directories(clips);
  ASSERT_EQ(picturetesting::runFFmpeg({"-f", "lavfi", "-i", "color=c=red:s=640x360:r=25:d=2", "-f",
                                       "lavfi", "-i", "sine=frequency=1000:duration=2", "-c:v",
                                       "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac",
                                       "-shortest", (clips / "goal.mp4").string()}),
            0);
  ReplayClip goal;
  goal.id = id(40);
  goal.bucketID = bucket;
  goal.url = clips / "goal.mp4";
  goal.durationSeconds = 2;
  ReplayClipManifest{{goal}}.write(clips);

  const fs::path logs = root / "state" / "Vorlantic" / "Logs";
  const Outcome outcome = tool_testing::runProgram(
      testsupport::builtProgram(),
      {"run", showFile.string(), "--for", "9", "--transport", "--record"},
      {.workingFolder = root,
       .environment = {"XDG_STATE_HOME=" + (root / "state").string(),
                       "XDG_DATA_HOME=" + (root / "data").string(),
                       "XDG_CONFIG_HOME=" + (root / "config").string(),
                       "NDI_CONFIG_DIR=" + root.string(), "TZ=UTC",
                       // The recording warms up libx265, which keeps a block past its close.
                       "LSAN_OPTIONS=suppressions=" +
                           (testsupport::testFixtures("tools") / "x265_leak.supp").string()}});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string journal = testsupport::readText(logs / "journal.log");

  // Program there and back, each once, in that order.
  const auto there = journal.find("Program: Opening \u2192 Replay");
  const auto back = journal.find("Program: Replay \u2192 Opening");
  ASSERT_NE(there, std::string::npos) << journal;
  ASSERT_NE(back, std::string::npos) << journal;
  EXPECT_LT(there, back);
  EXPECT_EQ(count(journal, "Program: Opening \u2192 Replay"), 1u) << journal;

  // The replay's transport while it played, and its end once.
  const std::string replayID = replay.id.string();
  EXPECT_THAT(outcome.err, HasSubstr("\"event\":\"transport\",\"input\":\"" + replayID +
                                     "\",\"kind\":\"replay\",\"itemID\":\"" + goal.id.string()));
  EXPECT_THAT(outcome.err, HasSubstr("\"isPlaying\":true"));
  EXPECT_EQ(count(outcome.err, "\"event\":\"replayPlayoutFinished\",\"input\":\"" + replayID), 1u)
      << outcome.err;

  // The recording shows the replayed pictures for about the clip's length.
  std::vector<fs::path> recorded;
  for (const auto& entry : fs::recursive_directory_iterator(root / "Recording"))
    if (entry.path().extension() == ".mov") recorded.push_back(entry.path());
  ASSERT_EQ(recorded.size(), 1u);
  std::size_t red = 0;
  for (const auto& colour : middles(recorded[0], root))
    if (isRed(colour)) ++red;
  // Five a second of a two-second clip; a cut on each side may take a picture.
  EXPECT_GE(red, 8u);
  EXPECT_LE(red, 12u);
}

}  // namespace
}  // namespace run_replay_playback_test
}  // namespace vorlantic
