// `vorlantic run` playing a replay clip to Program and back, as a separate program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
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
using ::testing::Not;
using namespace std::chrono_literals;
using testsupport::id;
using tool_testing::Outcome;
using Date = std::chrono::system_clock::time_point;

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

// A show whose opening clip plays once, after which its rule plays replay clips of the
// one bucket, "Goals", read from the clip list of an earlier capture.
class RunReplayPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::programExists("ffprobe") || !testsupport::programExists("ffmpeg"))
      GTEST_SKIP() << "ffmpeg makes and reads the movies";
    ASSERT_EQ(picturetesting::runFFmpeg({"-f", "lavfi", "-i", "color=c=lime:s=320x180:r=25:d=1",
                                         "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                         "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                         "-shortest", (root / "opening.mp4").string()}),
              0);
    show.name = "Match";
    show.video.width = 640;
    show.video.height = 360;
    show.video.frameRate = FrameRate{25, 1};
    show.replay.interClipFadeMilliseconds = 100;  // the shortest fade, there and back
    show.replay.buckets = {{bucket, "Goals"}};
    opening.id = id(8);
    opening.name = "Opening";
    MediaFileInputSettings media;
    media.items = {{id(81), (root / "opening.mp4").string()}};
    media.playsContinuously = true;
    opening.source = media;
    replay.id = id(9);
    replay.name = "Replay";
    replay.source = ReplayInputSettings{};
    fs::create_directories(clips);
  }

  // Two seconds of a colour with a tone, listed as captured `second` seconds in.
  ReplayClip clipOf(int number, const std::string& colour, int second) {
    const fs::path file = clips / (colour + ".mp4");
    EXPECT_EQ(picturetesting::runFFmpeg(
                  {"-f", "lavfi", "-i", "color=c=" + colour + ":s=640x360:r=25:d=2", "-f", "lavfi",
                   "-i", "sine=frequency=1000:duration=2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                   "-g", "25", "-c:a", "aac", "-shortest", file.string()}),
              0);
    ReplayClip clip;
    clip.id = id(number);
    clip.bucketID = bucket;
    clip.url = file;
    clip.durationSeconds = 2;
    clip.capturedAt = Date(std::chrono::seconds(1'700'000'000 + second));
    return clip;
  }

  // A rule of the replay input: delay after it reaches Program, one action.
  static SourceAutomation onReachingProgram(std::int64_t delay, const AutomationActionKind& kind,
                                            std::optional<Uuid> target = std::nullopt) {
    SourceAutomation rule;
    rule.id = id(110);
    rule.name = "While the replay plays";
    rule.trigger = AutomationTrigger::reachedProgram;
    rule.delayMilliseconds = delay;
    AutomationAction action;
    action.id = id(111);
    action.kind = kind;
    action.targetInputID = target;
    rule.actions = {action};
    return rule;
  }

  Outcome run(const AutomationActionKind& action, const std::vector<ReplayClip>& listed,
              int seconds, std::vector<SourceAutomation> replayRules = {}) {
    SourceAutomation rule;
    rule.id = id(100);
    rule.name = "Replay the goal";
    rule.trigger = AutomationTrigger::playlistFinished;
    AutomationAction play;
    play.id = id(101);
    play.kind = action;
    rule.actions = {play};
    return runWith({rule}, listed, seconds, std::move(replayRules));
  }

  // The opening input's rules as given.
  Outcome runWith(std::vector<SourceAutomation> openingRules, const std::vector<ReplayClip>& listed,
                  int seconds, std::vector<SourceAutomation> replayRules = {}) {
    opening.automations = std::move(openingRules);
    replay.automations = std::move(replayRules);
    show.inputs = {opening, replay};
    show.switcher.programInputID = opening.id;
    const fs::path showFile = root / "show.vorlantic";
    std::ofstream(showFile, std::ios::binary) << ShowFileCodec::encode(show, root);
    ReplayClipManifest{listed}.write(clips);
    return tool_testing::runProgram(
        testsupport::builtProgram(),
        {"run", showFile.string(), "--for", std::to_string(seconds), "--transport", "--record"},
        {.workingFolder = root,
         .environment = {"XDG_STATE_HOME=" + (root / "state").string(),
                         "XDG_DATA_HOME=" + (root / "data").string(),
                         "XDG_CONFIG_HOME=" + (root / "config").string(),
                         "NDI_CONFIG_DIR=" + root.string(), "TZ=UTC",
                         // The recording warms up libx265, which keeps a block past its close.
                         "LSAN_OPTIONS=suppressions=" +
                             (testsupport::testFixtures("tools") / "x265_leak.supp").string()}});
  }

  std::string journal() const {
    return testsupport::readText(root / "state" / "Vorlantic" / "Logs" / "journal.log");
  }
  std::vector<picturetesting::Bgra> recordedMiddles() const {
    std::vector<fs::path> recorded;
    for (const auto& entry : fs::recursive_directory_iterator(root / "Recording"))
      if (entry.path().extension() == ".mov") recorded.push_back(entry.path());
    EXPECT_EQ(recorded.size(), 1u);
    return recorded.empty() ? std::vector<picturetesting::Bgra>{} : middles(recorded[0], root);
  }
  // The run's time of the first line of an event for an input, from its "t".
  static double timeOf(const std::string& err, const std::string& event, const Uuid& input) {
    const std::string tail = ",\"event\":\"" + event + "\",\"input\":\"" + input.string();
    const auto at = err.find(tail);
    if (at == std::string::npos) return -1;
    const auto open = err.rfind("{\"t\":", at);
    return std::stod(err.substr(open + 5, at - open - 5));
  }

  const testsupport::TemporaryFolder folder{"run-replay-playback"};
  const fs::path root = folder.path();
  Show show = Show::new_(id(250));
  const Uuid bucket = id(30);
  const fs::path clips = root / "Replays" / show.id.string();
  ShowInput opening, replay;
};

TEST_F(RunReplayPlayback, PlaysTheSelectedClipToProgramAndGoesBackWhenItEnds) {
  const ReplayClip goal = clipOf(40, "red", 0);
  const Outcome outcome = run(AutomationActionKind::PlayReplayClip{}, {goal}, 9);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string text = journal();

  // Program there and back, each once, in that order.
  const auto there = text.find("Program: Opening \u2192 Replay");
  const auto back = text.find("Program: Replay \u2192 Opening");
  ASSERT_NE(there, std::string::npos) << text;
  ASSERT_NE(back, std::string::npos) << text;
  EXPECT_LT(there, back);
  EXPECT_EQ(count(text, "Program: Opening \u2192 Replay"), 1u) << text;

  // The replay's transport while it played, and its end once, a clip's length after it
  // reached Program.
  EXPECT_THAT(outcome.err, HasSubstr("\"event\":\"transport\",\"input\":\"" + replay.id.string() +
                                     "\",\"kind\":\"replay\",\"itemID\":\"" + goal.id.string()));
  EXPECT_THAT(outcome.err, HasSubstr("\"isPlaying\":true"));
  EXPECT_EQ(
      count(outcome.err, "\"event\":\"replayPlayoutFinished\",\"input\":\"" + replay.id.string()),
      1u)
      << outcome.err;
  const double reached = timeOf(outcome.err, "reachedProgram", replay.id);
  const double finished = timeOf(outcome.err, "replayPlayoutFinished", replay.id);
  ASSERT_GT(reached, 0) << outcome.err;
  // The take and the start go out together; a loaded machine may start the readers late.
  EXPECT_NEAR(finished - reached, 2.0, 0.5);

  // The recording shows the replayed pictures for about the clip's length.
  std::size_t red = 0;
  for (const auto& colour : recordedMiddles())
    if (isRed(colour)) ++red;
  // Five a second of a two-second clip; a fade on each side may take a picture.
  EXPECT_GE(red, 8u);
  EXPECT_LE(red, 12u);
}

TEST_F(RunReplayPlayback, PlaysABucketAtHalfSpeedWithTheCrossfadeBetweenItsClips) {
  show.replay.playbackSpeed = 0.5;
  show.replay.interClipFadeMilliseconds = 1000;
  const ReplayClip first = clipOf(40, "red", 0), second = clipOf(41, "blue", 10);
  const Outcome outcome = run(AutomationActionKind::PlayReplayBucket{bucket}, {first, second}, 13);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // 4 s each at half speed, overlapping by the 1 s fade, from the rule that started them
  // (the replay input reaches Program only when the 1 s take has ended).
  const double reached = timeOf(outcome.err, "playlistFinished", opening.id);
  const double finished = timeOf(outcome.err, "replayPlayoutFinished", replay.id);
  ASSERT_GT(reached, 0) << outcome.err;
  ASSERT_GT(finished, 0) << outcome.err;
  EXPECT_NEAR(finished - reached, 7.0, 0.6);
  EXPECT_THAT(journal(), HasSubstr("Program: Replay \u2192 Opening"));

  std::size_t red = 0, blue = 0, mixed = 0;
  for (const auto& c : recordedMiddles()) {
    if (isRed(c)) ++red;
    if (c.b > 200 && c.r < 50 && c.g < 50) ++blue;
    if (c.r > 50 && c.b > 50 && c.g < 60) ++mixed;
  }
  // Five pictures a second: about 3 s of each alone and 1 s of the two crossfading.
  EXPECT_GE(red, 12u);
  EXPECT_GE(blue, 12u);
  EXPECT_GE(mixed, 2u) << "the crossfade shows in the recording";
}

TEST_F(RunReplayPlayback, AShowThatPlaysReplaysAsAnOverlayLaysThemOverProgram) {
  show.replay.playsAsOverlay = true;
  replay.overlayPlacement = InputOverlayPlacement{OverlayPriority{1}, false, std::nullopt};
  const ReplayClip goal = clipOf(40, "red", 0);
  const Outcome outcome = run(AutomationActionKind::PlayReplayClip{}, {goal}, 9);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The overlay goes on air and comes off once the clip has played; Program never changes.
  const double in = timeOf(outcome.err, "overlayIn", replay.id);
  const double out = timeOf(outcome.err, "overlayOut", replay.id);
  ASSERT_GT(in, 0) << outcome.err;
  ASSERT_GT(out, 0) << outcome.err;
  EXPECT_NEAR(out - in, 2.0, 0.5);
  EXPECT_EQ(
      count(outcome.err, "\"event\":\"replayPlayoutFinished\",\"input\":\"" + replay.id.string()),
      1u);
  EXPECT_THAT(journal(), Not(HasSubstr("Program: Opening \u2192 Replay")));
  // (What the overlay looks like on Program is the renderer's: it draws no overlays yet.)
}

TEST_F(RunReplayPlayback, ACutAwayMidPlayoutStopsItWithoutItsPlayoutTrigger) {
  const ReplayClip goal = clipOf(40, "red", 0);
  const Outcome outcome = run(AutomationActionKind::PlayReplayClip{}, {goal}, 8,
                              {onReachingProgram(800, AutomationActionKind::Cut{}, opening.id)});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string text = journal();
  const auto there = text.find("Program: Opening \u2192 Replay");
  const auto stopped = text.find("Replay stopped: it left Program");
  ASSERT_NE(there, std::string::npos) << text;
  ASSERT_NE(stopped, std::string::npos) << text;
  EXPECT_LT(there, stopped);
  EXPECT_THAT(text, HasSubstr("Program: Replay \u2192 Opening"));
  // The cut came well before the clip's end, and the playout's end never did.
  const double reached = timeOf(outcome.err, "reachedProgram", replay.id);
  const double left = timeOf(outcome.err, "leftProgram", replay.id);
  ASSERT_GT(reached, 0) << outcome.err;
  ASSERT_GT(left, 0) << outcome.err;
  EXPECT_LT(left - reached, 1.6);
  EXPECT_EQ(
      count(outcome.err, "\"event\":\"replayPlayoutFinished\",\"input\":\"" + replay.id.string()),
      0u)
      << outcome.err;
}

TEST_F(RunReplayPlayback, StoppingTheReplayLeavesProgramAlone) {
  const ReplayClip goal = clipOf(40, "red", 0);
  const Outcome outcome = run(AutomationActionKind::PlayReplayClip{}, {goal}, 7,
                              {onReachingProgram(800, AutomationActionKind::StopReplay{})});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string text = journal();
  EXPECT_THAT(text, HasSubstr("Program: Opening \u2192 Replay"));
  // Program stays on the replay input, which keeps its last picture; no end is reported.
  EXPECT_THAT(text, Not(HasSubstr("Program: Replay \u2192 Opening")));
  EXPECT_THAT(text, Not(HasSubstr("Replay stopped: it left Program")));
  EXPECT_EQ(timeOf(outcome.err, "leftProgram", replay.id), -1) << outcome.err;
  EXPECT_EQ(
      count(outcome.err, "\"event\":\"replayPlayoutFinished\",\"input\":\"" + replay.id.string()),
      0u)
      << outcome.err;
}

TEST_F(RunReplayPlayback, PlaysAClipCapturedEarlierInTheSameRun) {
  show.replay.ringDurationSeconds = 10;
  // Once the opening has played through: 1.5 s on, two seconds of Program are captured;
  // 4 s on, the selected clip, the one just captured, plays.
  const auto after = [](int number, std::int64_t delay, const AutomationActionKind& kind) {
    SourceAutomation rule;
    rule.id = id(number);
    rule.name = "Rule " + std::to_string(number);
    rule.trigger = AutomationTrigger::playlistFinished;
    rule.delayMilliseconds = delay;
    AutomationAction action;
    action.id = id(number + 1);
    action.kind = kind;
    rule.actions = {action};
    return rule;
  };
  const Outcome outcome = runWith({after(100, 1500, AutomationActionKind::CaptureReplayClip{2}),
                                   after(102, 4000, AutomationActionKind::PlayReplayClip{})},
                                  {}, 10);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string text = journal();
  const auto captured = text.find("Replay captured: ");
  const auto there = text.find("Program: Opening \u2192 Replay");
  const auto back = text.find("Program: Replay \u2192 Opening");
  ASSERT_NE(captured, std::string::npos) << text;
  ASSERT_NE(there, std::string::npos) << text;
  ASSERT_NE(back, std::string::npos) << text;
  EXPECT_LT(captured, there);
  EXPECT_LT(there, back);
  EXPECT_EQ(
      count(outcome.err, "\"event\":\"replayPlayoutFinished\",\"input\":\"" + replay.id.string()),
      1u)
      << outcome.err;
  const double reached = timeOf(outcome.err, "reachedProgram", replay.id);
  const double finished = timeOf(outcome.err, "replayPlayoutFinished", replay.id);
  ASSERT_GT(reached, 0) << outcome.err;
  // The capture starts on a keyframe of the ring (one a second): one to two seconds.
  EXPECT_GT(finished - reached, 0.8);
  EXPECT_LT(finished - reached, 2.6);
}

}  // namespace
}  // namespace run_replay_playback_test
}  // namespace vorlantic
