// The controller and the real worker on the private PipeWire of the device tests (started
// by the CTest fixture; skipped when it is not there): Master on the stereo null sink, bus A
// on channels 3–4 of a four-channel sink that goes away and comes back.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "audio/devices/audio_device.h"
#include "audio/devices/audio_device_error.h"
#include "audio/devices/pipewire_audio_system.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "audio/tests/recorded_wav.h"
#include "model/journal/show_journal.h"
#include "model/show/show.h"
#include "platform/main_queue.h"
#include "platform/media_host_clock.h"
#include "platform/tests/test_support.h"
#include "platform/user_defaults.h"

namespace vorlantic::live_audio_output_controller_pipewire_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* quadName = "vorlantic-test-hotplug-quad";

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

void createQuadSink() {
  run(std::string("pw-cli create-node adapter '{ factory.name = support.null-audio-sink "
                  "node.name = ") +
      quadName +
      " node.description = \"Hot Quad\" media.class = Audio/Sink audio.position = [ FL FR RL RR ] "
      "audio.rate = 48000 object.linger = true }' >/dev/null 2>&1");
}

void destroyQuadSink() {
  const auto dump = nlohmann::json::parse(run("pw-dump 2>/dev/null"), nullptr, false);
  if (!dump.is_array()) return;
  for (const auto& object : dump) {
    const auto props =
        object.value("info", nlohmann::json::object()).value("props", nlohmann::json::object());
    if (props.value("node.name", "") == quadName)
      run("pw-cli destroy " + std::to_string(object.value("id", 0u)) + " >/dev/null 2>&1");
  }
}

// Runs the main queue until the condition holds, at most 20 s of real time.
bool eventually(const std::function<bool()>& condition) {
  return MainQueue::shared().runUntil(condition, 20s);
}

// A source sending a 1 kHz tone at 0.5 in 10 ms blocks, each shortly before the
// controller's scheduling lead asks for it.
class Tone {
 public:
  Tone(LiveAudioOutputController& controller, const Uuid& source)
      : thread_([this, &controller, source] {
          const std::int64_t lead = controller.mediaSchedulingLeadNanoseconds();
          const std::int64_t start = MediaHostClock::currentTimestamp().nanoseconds() + lead;
          for (std::int64_t i = 0; !stop_; ++i) {
            const std::int64_t at = start + i * 10'000'000;
            const std::int64_t wait = at - lead - MediaHostClock::currentTimestamp().nanoseconds();
            // Real time: the source paces itself as a capture card would.
            if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
            const auto worker = controller.worker();
            if (!worker) continue;
            auto samples = std::make_shared<std::vector<float>>(960);
            for (std::int64_t k = 0; k < 480; ++k) {
              const auto v = static_cast<float>(
                  0.5 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i * 480 + k) / 48000.0));
              (*samples)[static_cast<std::size_t>(k)] = v;
              (*samples)[static_cast<std::size_t>(480 + k)] = v;
            }
            PlanarFloat32AudioBlock block;
            block.descriptor.sourceID = source;
            block.descriptor.streamKind = MediaStreamKind::audio;
            block.sampleRate = 48000;
            block.channelCount = 2;
            block.sampleCount = 480;
            block.channelStrideBytes = 480 * sizeof(float);
            block.data = samples->data();
            block.storage = samples;
            worker->submit(block, MediaTimestamp(at), std::nullopt);
          }
        }) {}
  ~Tone() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

pid_t record(const std::string& target, int channels, const std::string& file) {
  const pid_t recorder = fork();
  if (recorder == 0) {
    const std::string count = std::to_string(channels);
    execlp("pw-record", "pw-record", "--target", target.c_str(), "-P",
           "{ stream.capture.sink = true }", "--rate", "48000", "--channels", count.c_str(),
           "--format", "f32", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return recorder;
}

// The loudest sample of each channel over the second half of a recording.
std::vector<float> peaks(const std::vector<float>& samples, std::size_t channels) {
  std::vector<float> peak(channels, 0.0f);
  const std::size_t frames = samples.size() / channels;
  for (std::size_t f = frames / 2; f < frames; ++f)
    for (std::size_t c = 0; c < channels; ++c)
      peak[c] = std::max(peak[c], std::fabs(samples[f * channels + c]));
  return peak;
}

TEST(PipeWireLiveAudioOutputController, MasterAndBusAPlayAndTheQuadSinkComesBack) {
  const char* folder = std::getenv("VORLANTIC_PIPEWIRE_TEST");
  if (folder == nullptr) GTEST_SKIP() << "needs the PipeWire fixture (ctest runs it)";
  static auto* system = new audio::PipeWireAudioSystem();
  createQuadSink();
  const auto present = [] {
    try {
      return audio::AudioDevice::outputDeviceWithUID(*system, quadName).outputChannelCount == 4;
    } catch (const audio::AudioDeviceError&) {
      return false;
    }
  };
  ASSERT_TRUE(eventually(present));

  testsupport::TemporaryFolder temporary;
  UserDefaults defaults(temporary.path() / "settings.json");
  LiveAudioOutputController::Environment environment;
  environment.audioSystem = system;
  environment.defaults = &defaults;
  auto controller = LiveAudioOutputController::create(environment);

  Show show = Show::new_(Uuid::random());
  ShowInput tone;
  tone.id = Uuid::random();
  tone.name = "Tone";
  tone.source = AudioDeviceInputSettings{};
  tone.audio.followsProgram = false;
  tone.audio.mixAssignments = InputAudioMixAssignments{};
  tone.audio.mixAssignments[AudioMix::master] = true;
  tone.audio.mixAssignments[AudioMix::busA] = true;
  show.inputs.push_back(tone);
  show.audio.auxBusReturnsToMaster = AudioBusMasterReturnSettings{};

  AudioOutputSettings settings = AudioOutputSettings::default_();
  settings.device = {AudioOutputDeviceMode::specificDevice, "vorlantic-test-stereo"};
  settings.routes[1].channelPair = StereoChannelPair{3};
  settings.routes[1].device =
      AudioOutputDeviceSelection{AudioOutputDeviceMode::specificDevice, quadName};

  std::vector<std::string> journal;
  const auto journalHas = [&](const std::string& text) {
    for (JournalLine& line : ShowJournal::shared().buffer().drain().lines)
      journal.push_back(std::move(line.text));
    return std::find(journal.begin(), journal.end(), text) != journal.end();
  };
  ShowJournal::shared().buffer().drain();
  controller->start(show, settings, SwitcherRuntimeState{}, nullptr);
  ASSERT_TRUE(controller->isRunning().get()) << controller->statusText().get();
  EXPECT_TRUE(journalHas("Audio output: Hot Quad, Bus A 3–4"));
  EXPECT_TRUE(journalHas("Audio output: Test Stereo Sink, Master 1–2"));
  {
    Tone playing(*controller, tone.id);
    MainQueue::shared().runFor(500ms);
    const std::string stereoFile = std::string(folder) + "/controller-stereo.wav";
    const std::string quadFile = std::string(folder) + "/controller-quad.wav";
    const pid_t stereo = record("vorlantic-test-stereo", 2, stereoFile);
    const pid_t quad = record(quadName, 4, quadFile);
    MainQueue::shared().runFor(1500ms);
    for (pid_t recorder : {stereo, quad}) {
      kill(recorder, SIGINT);
      int status = 0;
      waitpid(recorder, &status, 0);
    }
    const auto stereoPeaks = peaks(testsupport::wavSamples(stereoFile), 2);
    const auto quadPeaks = peaks(testsupport::wavSamples(quadFile), 4);
    EXPECT_NEAR(stereoPeaks[0], 0.5, 0.05);
    EXPECT_NEAR(stereoPeaks[1], 0.5, 0.05);
    EXPECT_LT(quadPeaks[0], 0.01);
    EXPECT_LT(quadPeaks[1], 0.01);
    EXPECT_NEAR(quadPeaks[2], 0.5, 0.05);
    EXPECT_NEAR(quadPeaks[3], 0.5, 0.05);

    destroyQuadSink();
    EXPECT_TRUE(eventually([&] {
      return journalHas(
          "Audio output: waiting for Hot Quad, which is not connected; the mix carries on "
          "without it");
    }));
    EXPECT_EQ(controller->waitingForDeviceName().get(), "Hot Quad");
    createQuadSink();
    EXPECT_TRUE(eventually([&] { return journalHas("Audio output: connected to Hot Quad"); }));
    EXPECT_EQ(controller->waitingForDeviceName().get(), std::nullopt);
    // Gone again while the output runs: the fixture keeps its own devices only. (Removing a
    // sink once its last stream has gone crashes WirePlumber 0.4.13, so not after the stop.)
    destroyQuadSink();
    EXPECT_TRUE(eventually([&] { return controller->waitingForDeviceName().get().has_value(); }));
  }
  bool stopped = false;
  controller->stop([&](std::optional<LiveAudioVST3StateCapture>) { stopped = true; });
  EXPECT_TRUE(eventually([&] { return stopped; }));
  controller.reset();
}

}  // namespace
}  // namespace vorlantic::live_audio_output_controller_pipewire_test
