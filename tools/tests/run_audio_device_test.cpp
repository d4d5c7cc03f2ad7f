// `vorlantic run` capturing a microphone from a real PipeWire: the peer is a pw-play
// stream that is itself an Audio/Source node, as a USB microphone would be.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "model/file/show_file_codec.h"
#include "model/show/show.h"
#include "model/sources/audio_device_input_settings.h"
#include "model/tests/numbered_values.h"
#include "outputs/tests/peers.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/test_paths.h"
#include "platform/testing/wait_until.h"
#include "platform/tests/test_support.h"
#include "tools/tests/program_outcome.h"

extern char** environ;

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// A process of the test's own, ended (SIGTERM) and reaped when it goes.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& words, const std::vector<std::string>& extraEnvironment,
        const std::string& errorFile) {
    std::vector<std::string> args = words;
    std::vector<char*> argv;
    for (auto& word : args) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = extraEnvironment;
    for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : variables) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child& operator=(Child&& other) noexcept {
    end();
    pid_ = std::exchange(other.pid_, -1);
    return *this;
  }
  ~Child() { end(); }

  bool isRunning() const { return pid_ > 0; }
  // The exit status, or none when it was ended by a signal.
  std::optional<int> end(int signal = SIGTERM) {
    if (pid_ <= 0) return std::nullopt;
    ::kill(pid_, signal);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }

 private:
  pid_t pid_ = -1;
};

class PipeWireCapture : public ::testing::Test {
 protected:
  static constexpr const char* retryLine = "PipeWire input interrupted; retrying saved device: ";

  void SetUp() override {
    if (std::getenv("VORLANTIC_PIPEWIRE_TEST") == nullptr)
      GTEST_SKIP() << "needs the PipeWire fixture (ctest runs it)";
    if (!testsupport::programExists("pw-play") || !testsupport::programExists("ffmpeg"))
      GTEST_SKIP() << "pw-play and ffmpeg are needed";
    // A 1 kHz tone at half scale, long enough for every run here.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=1000:duration=120 "
                           "-af volume=0.5 -ar 48000 -ac 2 '" +
                           tone.string() + "'")
                              .c_str()),
              0);
  }

  const testsupport::TemporaryFolder folder{"vorlantic-capture"};
  const fs::path root = folder.path();
  const fs::path tone = root / "tone.wav";
  const fs::path logs = root / "state" / "Vorlantic" / "Logs";

  std::vector<std::string> environment() const {
    return {"XDG_STATE_HOME=" + (root / "state").string(),
            "XDG_DATA_HOME=" + (root / "data").string(),
            "XDG_CONFIG_HOME=" + (root / "config").string(), "HOME=" + (root / "home").string()};
  }

  // A microphone: a stream that is its own source node, not linked anywhere by itself.
  Child microphone(const std::string& nodeName, const std::string& description) {
    return Child({"pw-play", "-P",
                  "{ media.class=Audio/Source node.name=" + nodeName + " node.description=\"" +
                      description + "\" node.autoconnect=false }",
                  tone.string()},
                 {}, (root / "peers.log").string());
  }

  // Waits until the node is in the graph (the peer's registration is another process's).
  bool nodeAppears(const std::string& nodeName, bool present = true) {
    return testsupport::waitUntil(
        [&] {
          const bool listed = testsupport::commandOutput("pw-cli ls Node 2>/dev/null")
                                  .find("\"" + nodeName + "\"") != std::string::npos;
          return listed == present;
        },
        10s, 50ms);
  }

  static ShowInput microphoneInput(const std::string& uid) {
    ShowInput input;
    input.id = testsupport::id(5);
    input.name = "Mic";
    input.source = AudioDeviceInputSettings{uid, std::nullopt};
    input.isArmedForInputRecording = true;
    return input;
  }

  std::string save(const Show& show) {
    const fs::path path = root / "show.vorlantic";
    std::ofstream(path, std::ios::binary) << ShowFileCodec::encode(show, root);
    return path.string();
  }

  Show showWith(const ShowInput& input) {
    Show show = Show::new_(testsupport::id(250));
    show.name = "Capture";
    show.inputs = {input};
    show.outputs.inputRecording.folderPath = (root / "Inputs").string();
    return show;
  }

  std::string errors() const { return testsupport::readText(root / "run.err"); }
  Child runShow(const std::string& show, std::vector<std::string> arguments = {}) {
    std::vector<std::string> words{testsupport::builtProgram(), "run", show};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return Child(words, environment(), (root / "run.err").string());
  }
  bool errorsSay(const std::string& text, std::size_t times = 1,
                 std::chrono::milliseconds limit = 60s) {
    return testsupport::waitUntil(
        [&] {
          const std::string all = errors();
          std::size_t count = 0;
          for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++count;
          return count >= times;
        },
        limit, 50ms);
  }

  // Links from a node's ports to our capture stream, as pw-link lists them:
  // "node:capture_FL" followed by "  |-> vorlantic:input_FL".
  std::size_t linksFrom(const std::string& nodeName) {
    std::istringstream links(testsupport::commandOutput("pw-link -l 2>/dev/null"));
    std::size_t count = 0;
    bool underNode = false;
    for (std::string line; std::getline(links, line);) {
      if (!line.starts_with(" ")) {
        underNode = line.starts_with(nodeName + ":");
      } else if (underNode && line.find("|-> vorlantic:input_") != std::string::npos) {
        ++count;
      }
    }
    return count;
  }
  // The session manager links a started stream a moment later, in its own process.
  bool linked(const std::string& nodeName) {
    return testsupport::waitUntil([&] { return linksFrom(nodeName) == 2; }, 10s, 50ms);
  }
};

// A recorded file's left channel as FFmpeg decodes it, at 48 kHz.
std::vector<float> leftSamples(const fs::path& file) {
  const std::string raw = testsupport::commandOutput(
      "ffmpeg -v error -i '" + file.string() + "' -ar 48000 -af 'pan=mono|c0=c0' -f f32le - | cat");
  std::vector<float> samples(raw.size() / sizeof(float));
  if (!samples.empty()) std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  return samples;
}

// The level of the sounding 10 ms windows (RMS, dBFS), and the share of windows that sound,
// from the first sound on (a recording starts before its input is live).
struct SoundingLevel {
  double rmsDecibels = -200;
  double soundingShare = 0;
};
SoundingLevel soundingLevel(const std::vector<float>& samples) {
  constexpr std::size_t window = 480;
  double energy = 0;
  std::size_t sounding = 0, windows = 0, counted = 0;
  bool started = false;
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    double sum = 0;
    for (std::size_t i = at; i < at + window; ++i) sum += double(samples[i]) * samples[i];
    const bool sounds = std::sqrt(sum / window) > 0.001;  // -60 dBFS
    started = started || sounds;
    if (!started) continue;
    ++windows;
    if (!sounds) continue;
    ++sounding;
    // Windows cut by a gap would lower the figure; only whole ones count.
    const bool whole = at >= window && at + 2 * window <= samples.size();
    if (whole) {
      energy += sum;
      counted += window;
    }
  }
  SoundingLevel level;
  if (counted > 0) level.rmsDecibels = 10 * std::log10(energy / counted);
  if (windows > 0) level.soundingShare = double(sounding) / double(windows);
  return level;
}

std::vector<fs::path> recordedFiles(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       it != fs::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file()) found.push_back(it->path());
  return found;
}

TEST_F(PipeWireCapture, AMicrophoneIsLiveAndItsRecordingHoldsTheTone) {
  Child peer = microphone("vorlantic-capture-mic", "Capture Mic");
  ASSERT_TRUE(nodeAppears("vorlantic-capture-mic"));
  const std::string show = save(showWith(microphoneInput("vorlantic-capture-mic")));
  Child run = runShow(show, {"--record-inputs"});
  ASSERT_TRUE(errorsSay("Mic: Live")) << errors();
  EXPECT_TRUE(linked("vorlantic-capture-mic")) << testsupport::commandOutput("pw-link -l");
  // Three seconds of sound in the file, judged by its length, not by the clock.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        const auto files = recordedFiles(root / "Inputs");
        return files.size() == 1 && fs::file_size(files[0]) > 3 * 48000 * 2 * 2;
      },
      60s, 100ms))
      << errors();
  EXPECT_EQ(run.end(SIGTERM), 0) << errors();
  const auto files = recordedFiles(root / "Inputs");
  ASSERT_EQ(files.size(), 1u);
  // At the peer's own level (the input's gain is unity): 1 dB is what a listener would not
  // notice, a lost channel or a doubled block is more.
  const SoundingLevel recorded = soundingLevel(leftSamples(files[0]));
  const SoundingLevel played = soundingLevel(leftSamples(tone));
  ASSERT_GT(played.soundingShare, 0.99);
  EXPECT_NEAR(recorded.rmsDecibels, played.rmsDecibels, 1.0) << files[0];
  // The tone runs through the recording. What silence is left here is the peer's own:
  // PipeWire hands over silent blocks, in time, when pw-play's real-time thread went
  // without its share of the machine (measured 0.98 to 1.0 of the windows sounding at
  // load 20 in the sanitized build, 0.94 at load 35, where the other programs' real-time
  // threads took it). Fewer than one window in ten silent still marks the microphone as
  // working to a listener; the loss this test guards against silenced a quarter to three
  // quarters of them.
  RecordProperty("soundingShare", std::to_string(recorded.soundingShare));
  EXPECT_GT(recorded.soundingShare, 0.9) << files[0];
}

// The mix places each captured block at its capture time, a grace behind the clock: a block
// that reaches the mix later than that loses its front. Program's recording hears the mix.
TEST_F(PipeWireCapture, TheMixHearsTheMicrophoneWithoutGaps) {
  Child peer = microphone("vorlantic-capture-mic", "Capture Mic");
  ASSERT_TRUE(nodeAppears("vorlantic-capture-mic"));
  Show show = showWith(microphoneInput("vorlantic-capture-mic"));
  // Small pictures, so that Program encodes in real time in any build.
  show.video.width = 320;
  show.video.height = 180;
  show.video.frameRate = FrameRate{25, 1};
  show.outputs.recording.folderPath = (root / "Recording").string();
  show.outputs.recording.codec = RecordingVideoCodec::h264;
  // Heard in Master whatever Program shows.
  show.inputs[0].audio.followsProgram = false;
  Child run = runShow(save(show), {"--record"});
  ASSERT_TRUE(errorsSay("Mic: Live")) << errors();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        const auto files = recordedFiles(root / "Recording");
        return files.size() == 1 && leftSamples(files[0]).size() > 4 * 48000;
      },
      60s, 250ms))
      << errors();
  EXPECT_EQ(run.end(SIGTERM), 0) << errors();
  const auto files = recordedFiles(root / "Recording");
  ASSERT_EQ(files.size(), 1u);
  const SoundingLevel recorded = soundingLevel(leftSamples(files[0]));
  RecordProperty("soundingShare", std::to_string(recorded.soundingShare));
  // As for the input's own recording.
  EXPECT_GT(recorded.soundingShare, 0.9) << files[0] << "\n" << errors();
}

TEST_F(PipeWireCapture, AKilledMicrophoneIsRetriedEverySecondAndNoOtherSourceIsTaken) {
  Child peer = microphone("vorlantic-capture-mic", "Capture Mic");
  ASSERT_TRUE(nodeAppears("vorlantic-capture-mic"));
  // Another source, present all along and made the default input.
  Child other = microphone("vorlantic-capture-other", "Other Mic");
  ASSERT_TRUE(nodeAppears("vorlantic-capture-other"));
  std::system(
      "pw-metadata -n default 0 default.audio.source "
      "'{ \"name\": \"vorlantic-capture-other\" }' >/dev/null 2>&1");

  Child run = runShow(save(showWith(microphoneInput("vorlantic-capture-mic"))));
  ASSERT_TRUE(errorsSay("Mic: Live")) << errors();
  ASSERT_TRUE(linked("vorlantic-capture-mic")) << testsupport::commandOutput("pw-link -l");
  EXPECT_EQ(linksFrom("vorlantic-capture-other"), 0u);
  peer.end();
  ASSERT_TRUE(nodeAppears("vorlantic-capture-mic", false));
  ASSERT_TRUE(errorsSay("Mic: Reconnecting")) << errors();
  // A retry a second, each written to the log; none takes the other source.
  ASSERT_TRUE(errorsSay(retryLine, 4)) << errors();
  EXPECT_EQ(linksFrom("vorlantic-capture-other"), 0u) << testsupport::commandOutput("pw-link -l");

  peer = microphone("vorlantic-capture-mic", "Capture Mic");
  ASSERT_TRUE(errorsSay("Mic: Live", 2)) << errors();
  EXPECT_TRUE(linked("vorlantic-capture-mic")) << testsupport::commandOutput("pw-link -l");
  EXPECT_EQ(linksFrom("vorlantic-capture-other"), 0u);
  EXPECT_EQ(run.end(SIGTERM), 0) << errors();
  EXPECT_THAT(errors(), Not(HasSubstr("Mic: Offline")));
}

// The silent stretch between the first and the last sound of a recording, in seconds.
double silenceBetweenSounds(const std::vector<float>& samples) {
  constexpr std::size_t window = 480;
  std::optional<std::size_t> firstEnd, lastStart;
  bool sounding = false;
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    double sum = 0;
    for (std::size_t i = at; i < at + window; ++i) sum += double(samples[i]) * samples[i];
    const bool sounds = std::sqrt(sum / window) > 0.001;
    if (sounding && !sounds && !firstEnd) firstEnd = at;
    if (!sounding && sounds && firstEnd) lastStart = at;
    sounding = sounds;
  }
  if (!firstEnd || !lastStart) return -1;
  return double(*lastStart - *firstEnd) / 48000.0;
}

// What the delay line held when the microphone went is lost with it; what the microphone
// captures once it is back leaves the line the same delay later.
TEST_F(PipeWireCapture, AReconnectedMicrophoneIsLiveAgainWithTheSameDelay) {
  constexpr double delaySeconds = 3;
  Child peer = microphone("vorlantic-capture-mic", "Capture Mic");
  ASSERT_TRUE(nodeAppears("vorlantic-capture-mic"));
  ShowInput input = microphoneInput("vorlantic-capture-mic");
  input.synchronizationDelay = {static_cast<std::int64_t>(delaySeconds * 1000)};
  Child run = runShow(save(showWith(input)), {"--record-inputs"});
  ASSERT_TRUE(errorsSay("Mic: Live")) << errors();
  const auto recordedBytes = [&]() -> std::uintmax_t {
    const auto files = recordedFiles(root / "Inputs");
    return files.size() == 1 ? fs::file_size(files[0]) : 0;
  };
  constexpr std::uintmax_t second = 48000 * 2 * 2;
  ASSERT_TRUE(testsupport::waitUntil([&] { return recordedBytes() > 3 * second; }, 60s, 50ms))
      << errors();

  const auto gone = std::chrono::steady_clock::now();
  peer.end();
  ASSERT_TRUE(errorsSay("Mic: Reconnecting")) << errors();
  peer = microphone("vorlantic-capture-mic", "Capture Mic");
  ASSERT_TRUE(errorsSay("Mic: Live", 2)) << errors();
  const auto back = std::chrono::steady_clock::now();
  const std::uintmax_t atReturn = recordedBytes();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return recordedBytes() > atReturn + std::uintmax_t(delaySeconds + 2) * second; }, 60s,
      50ms))
      << errors();
  EXPECT_EQ(run.end(SIGTERM), 0) << errors();

  const auto files = recordedFiles(root / "Inputs");
  ASSERT_EQ(files.size(), 1u);
  const double silence = silenceBetweenSounds(leftSamples(files[0]));
  const double away = std::chrono::duration<double>(back - gone).count();
  // The sound comes back the delay after the microphone did; without its delay it would
  // come back 3 s sooner. The session manager links the new stream a moment after it is
  // live, longer on a busy machine: up to a second and a half later is allowed.
  EXPECT_GT(silence, away + delaySeconds - 0.3) << files[0] << "\n" << errors();
  EXPECT_LT(silence, away + delaySeconds + 1.5) << files[0] << "\n" << errors();
}

TEST_F(PipeWireCapture, ASavedMicrophoneMissingAtStartReconnectsInsteadOfGoingOffline) {
  Child run = runShow(save(showWith(microphoneInput("vorlantic-capture-absent"))));
  ASSERT_TRUE(errorsSay("Mic: Reconnecting")) << errors();
  ASSERT_TRUE(errorsSay(retryLine, 2)) << errors();
  Child peer = microphone("vorlantic-capture-absent", "Late Mic");
  ASSERT_TRUE(errorsSay("Mic: Live")) << errors();
  EXPECT_EQ(run.end(SIGTERM), 0) << errors();
  EXPECT_THAT(errors(), Not(HasSubstr("Mic: The")));
}

TEST_F(PipeWireCapture, TheInputListLeavesOutOurOwnNodeAndOrdersNumbersByValue) {
  std::vector<Child> peers;
  peers.push_back(microphone("vorlantic-capture-mic", "Capture Mic"));
  peers.push_back(microphone("fi.quolbaxen.Vorlantic.MeetingMicrophone",
                             "Meeting camera and microphone 1: Microphone"));
  peers.push_back(microphone("vorlantic-capture-mic10", "Mic 10"));
  peers.push_back(microphone("vorlantic-capture-mic2", "Mic 2"));
  for (const char* node : {"vorlantic-capture-mic", "fi.quolbaxen.Vorlantic.MeetingMicrophone",
                           "vorlantic-capture-mic10", "vorlantic-capture-mic2"})
    ASSERT_TRUE(nodeAppears(node)) << node;
  const tool_testing::Outcome listed =
      tool_testing::runProgram(testsupport::builtProgram(), {"audio", "devices", "--input"},
                               {.workingFolder = root, .environment = environment()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::vector<std::string> names;
  for (const auto& device : nlohmann::json::parse(listed.out))
    names.push_back(device["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"Capture Mic", "Mic 2", "Mic 10", "Test Source"}));
}

}  // namespace
}  // namespace vorlantic
