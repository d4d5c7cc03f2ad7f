// Against a private PipeWire with a 2-channel and a 4-channel null sink and a null source
// (started by the CTest fixture; skipped when it is not there).

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "audio/devices/audio_device.h"
#include "audio/devices/audio_device_error.h"
#include "audio/devices/audio_device_output.h"
#include "audio/devices/pipewire_audio_system.h"
#include "audio/tests/recorded_wav.h"
#include "platform/testing/wait_until.h"

namespace vorlantic::audio {
namespace {

constexpr const char* stereoUID = "vorlantic-test-stereo";
constexpr const char* quadUID = "vorlantic-test-quad";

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

// Waits for a condition of the real daemon, polling; false after the timeout.
bool eventually(const std::function<bool()>& condition, int timeoutMilliseconds = 20000) {
  return testsupport::waitUntil(condition, std::chrono::milliseconds(timeoutMilliseconds),
                                std::chrono::milliseconds(10));
}

std::optional<std::uint32_t> globalID(const std::string& nodeName) {
  const auto dump = nlohmann::json::parse(run("pw-dump 2>/dev/null"), nullptr, false);
  if (!dump.is_array()) return std::nullopt;
  for (const auto& object : dump) {
    const auto props =
        object.value("info", nlohmann::json::object()).value("props", nlohmann::json::object());
    if (props.value("node.name", "") == nodeName) return object.value("id", 0u);
  }
  return std::nullopt;
}

void setDefaultSink(const std::string& name) {
  run("pw-metadata 0 default.audio.sink '{\"name\":\"" + name + "\"}' >/dev/null 2>&1");
}

class PipeWireDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("VORLANTIC_PIPEWIRE_TEST") == nullptr)
      GTEST_SKIP() << "needs the PipeWire fixture (ctest runs it)";
  }
  PipeWireAudioSystem& system() {
    static PipeWireAudioSystem* shared = new PipeWireAudioSystem();
    return *shared;
  }
};

// Feeds planes to outputs in real time, like the worker, until stopped.
class Feeder {
 public:
  using Fill = std::function<void(std::vector<std::vector<float>>&, std::uint64_t frame)>;
  Feeder(AudioDeviceOutput& output, std::size_t planes, Fill fill)
      : thread_([this, &output, planes, fill] {
          std::vector<std::vector<float>> data(planes, std::vector<float>(480));
          std::vector<const float*> pointers;
          for (auto& p : data) pointers.push_back(p.data());
          std::uint64_t frame = 0;
          while (!stop_) {
            while (output.queueStatistics().availableFrameCount < 4800) {
              fill(data, frame);
              output.enqueueMixPlanes(pointers.data(), planes, 480);
              frame += 480;
            }
            // The output's queue gives no wake-up: topped up every 2 ms, as the worker does.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~Feeder() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Whether this process may run a thread at real-time priority at all.
bool systemGrantsRealTime() {
  bool granted = false;
  std::thread probe([&] {
    sched_param parameter{};
    parameter.sched_priority = 1;
    granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
  });
  probe.join();
  return granted;
}

// Records the scheduling policy of the thread its stream's cycles run on.
class PolicyProbe final : public AudioStreamCallback {
 public:
  std::atomic<int> policy{-1};
  void process(float* const* planes, std::uint32_t planeCount, std::uint32_t frameCount,
               std::uint64_t) noexcept override {
    for (std::uint32_t p = 0; p < planeCount; ++p) std::fill_n(planes[p], frameCount, 0.0f);
    policy.store(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK);
  }
};

TEST_F(PipeWireDevices, StreamsRunInRealTimeWhereTheSystemGrantsIt) {
  EXPECT_TRUE(system().hasRealTimeModule());
  const auto nodes = system().nodes();
  const auto sink = std::find_if(nodes.begin(), nodes.end(),
                                 [](const AudioNodeDescription& n) { return n.name == stereoUID; });
  ASSERT_NE(sink, nodes.end());
  auto probe = std::make_shared<PolicyProbe>();
  AudioStreamParameters parameters;
  parameters.direction = AudioDirection::output;
  parameters.targetSerial = sink->serial;
  parameters.channelCount = 2;
  parameters.sampleRate = 48000;
  parameters.name = "vorlantic-policy-probe";
  auto stream = system().openStream(parameters, probe);
  stream->start();
  ASSERT_TRUE(eventually([&] { return probe->policy.load() >= 0; }));
  stream.reset();
  // Where nothing is granted the stream still plays, at normal priority.
  if (systemGrantsRealTime())
    EXPECT_TRUE(probe->policy == SCHED_FIFO || probe->policy == SCHED_RR) << probe->policy;
  else
    EXPECT_EQ(probe->policy.load(), SCHED_OTHER);
}

TEST_F(PipeWireDevices, ListsDevicesDefaultAndLooksUpByUID) {
  const auto outputs = AudioDevice::outputDevices(system());
  std::map<std::string, AudioDevice> byUID;
  for (const auto& d : outputs) byUID[d.deviceUID] = d;
  ASSERT_TRUE(byUID.count(stereoUID));
  ASSERT_TRUE(byUID.count(quadUID));
  EXPECT_EQ(byUID[stereoUID].outputChannelCount, 2u);  // the monitor ports do not count
  EXPECT_EQ(byUID[quadUID].outputChannelCount, 4u);
  EXPECT_EQ(byUID[quadUID].name, "Test Quad Sink");
  EXPECT_EQ(byUID[quadUID].nominalSampleRate, 48000);
  EXPECT_EQ(byUID[quadUID].hardwareBufferFrameCount, 512u);
  EXPECT_EQ(byUID[quadUID].minimumHardwareBufferFrameCount, 32u);
  EXPECT_EQ(byUID[quadUID].maximumHardwareBufferFrameCount, 4096u);
  EXPECT_TRUE(std::is_sorted(outputs.begin(), outputs.end(),
                             [](const auto& a, const auto& b) { return a.deviceID < b.deviceID; }));

  const auto inputs = AudioDevice::inputDevices(system());
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].deviceUID, "vorlantic-test-source");
  EXPECT_EQ(inputs[0].inputChannelCount, 2u);

  EXPECT_EQ(AudioDevice::systemDefaultOutputDevice(system()).deviceUID, stereoUID);
  EXPECT_EQ(AudioDevice::outputDeviceWithUID(system(), quadUID).deviceID, byUID[quadUID].deviceID);
  try {
    AudioDevice::outputDeviceWithUID(system(), "alsa_output.usb-Absent-00.analog-stereo");
    ADD_FAILURE();
  } catch (const AudioDeviceError& error) {
    EXPECT_EQ(error.code(), 2);
  }
}

using testsupport::wavSamples;

TEST_F(PipeWireDevices, MasterAndBusAReachTheirChannelsOnly) {
  const auto stereo = AudioDevice::outputDeviceWithUID(system(), stereoUID);
  const auto quad = AudioDevice::outputDeviceWithUID(system(), quadUID);
  AudioDeviceOutput masterOut(system(), stereo, 48000, 2400, 1, std::vector<std::int64_t>{}, true);
  AudioDeviceOutput busOut(system(), quad, 48000, 2400, 0, std::vector<std::int64_t>{3}, false);
  const auto tone = [](std::vector<std::vector<float>>& planes, std::uint64_t frame) {
    for (std::size_t i = 0; i < planes[0].size(); ++i) {
      const float v = 0.5f * std::sin(2 * M_PI * 1000.0 * double(frame + i) / 48000.0);
      for (std::size_t p = 0; p < planes.size(); ++p) planes[p][i] = p >= 2 ? v : 0.25f * v;
    }
  };
  const auto masterTone = [](std::vector<std::vector<float>>& planes, std::uint64_t frame) {
    for (std::size_t i = 0; i < planes[0].size(); ++i)
      planes[0][i] = planes[1][i] =
          0.5f * std::sin(2 * M_PI * 1000.0 * double(frame + i) / 48000.0);
  };
  // Master plays on the stereo sink only; on the quad sink, only bus A does.
  Feeder masterFeeder(masterOut, 2, masterTone);
  Feeder busFeeder(busOut, 4, tone);
  masterOut.start();
  busOut.start();
  ASSERT_TRUE(eventually([&] { return busOut.queueStatistics().renderedFrameCount > 4800; }));

  const std::string file = std::string(std::getenv("VORLANTIC_PIPEWIRE_TEST")) + "/quad.wav";
  const pid_t recorder = fork();
  if (recorder == 0) {
    execlp("pw-record", "pw-record", "--target", quadUID, "-P", "{ stream.capture.sink = true }",
           "--rate", "48000", "--channels", "4", "--channel-map", "FL,FR,RL,RR", "--format", "f32",
           file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_TRUE(testsupport::waitForRecordedFrames(file, 4, 72000));  // 1.5 s
  kill(recorder, SIGINT);
  int status = 0;
  waitpid(recorder, &status, 0);

  const auto samples = wavSamples(file);
  ASSERT_GT(samples.size(), 4u * 24000);
  // Levels over the second half: the tone's peak on channels 3 and 4 (robust to a
  // dropout on a loaded machine), silence on 1 and 2.
  double energy[4] = {0, 0, 0, 0};
  float peak[4] = {0, 0, 0, 0};
  const std::size_t frames = samples.size() / 4;
  for (std::size_t f = frames / 2; f < frames; ++f) {
    for (int c = 0; c < 4; ++c) {
      energy[c] += samples[f * 4 + c] * samples[f * 4 + c];
      peak[c] = std::max(peak[c], std::fabs(samples[f * 4 + c]));
    }
  }
  const double half = static_cast<double>(frames - frames / 2);
  EXPECT_LT(std::sqrt(energy[0] / half), 0.01);
  EXPECT_LT(std::sqrt(energy[1] / half), 0.01);
  EXPECT_NEAR(peak[2], 0.5, 0.05);
  EXPECT_NEAR(peak[3], 0.5, 0.05);
  EXPECT_GT(std::sqrt(energy[2] / half), 0.15);
  EXPECT_GT(std::sqrt(energy[3] / half), 0.15);
  // A null sink reports no latency of its own.
  EXPECT_GE(busOut.outputLatencySeconds(), 0);
  EXPECT_LT(busOut.outputLatencySeconds(), 0.2);
  EXPECT_FALSE(masterOut.isSuspendedForDeviceChange());
}

TEST_F(PipeWireDevices, RemovingTheSinkSuspendsItsOutput) {
  run("pw-cli create-node adapter '{ factory.name = support.null-audio-sink node.name = "
      "vorlantic-test-temp node.description = Temp media.class = Audio/Sink audio.position = "
      "[ FL FR ] object.linger = true }' >/dev/null 2>&1");
  std::optional<AudioDevice> temp;
  ASSERT_TRUE(eventually([&] {
    try {
      temp = AudioDevice::outputDeviceWithUID(system(), "vorlantic-test-temp");
      return temp->outputChannelCount == 2;
    } catch (const AudioDeviceError&) {
      return false;
    }
  }));
  AudioDeviceOutput output(system(), *temp, 48000, 2400, 1, std::vector<std::int64_t>{}, false);
  output.start();
  ASSERT_TRUE(eventually([&] { return output.isBoundToDevice(*temp); }));
  const auto id = globalID("vorlantic-test-temp");
  ASSERT_TRUE(id);
  run("pw-cli destroy " + std::to_string(*id) + " >/dev/null 2>&1");
  EXPECT_TRUE(eventually([&] { return output.isSuspendedForDeviceChange(); }));
  EXPECT_FALSE(output.isBoundToDevice(*temp));
}

TEST_F(PipeWireDevices, MovingTheDefaultSuspendsADefaultFollowingOutput) {
  const auto stereo = AudioDevice::systemDefaultOutputDevice(system());
  ASSERT_EQ(stereo.deviceUID, stereoUID);
  AudioDeviceOutput fixed(system(), stereo, 48000, 2400, 1, std::vector<std::int64_t>{}, false);
  AudioDeviceOutput following(system(), stereo, 48000, 2400, 1, std::vector<std::int64_t>{}, true);
  fixed.start();
  following.start();
  setDefaultSink(quadUID);
  EXPECT_TRUE(eventually([&] { return following.isSuspendedForDeviceChange(); }));
  EXPECT_EQ(AudioDevice::systemDefaultOutputDevice(system()).deviceUID, quadUID);
  EXPECT_FALSE(fixed.isSuspendedForDeviceChange());
  setDefaultSink(stereoUID);
  EXPECT_TRUE(eventually(
      [&] { return AudioDevice::systemDefaultOutputDevice(system()).deviceUID == stereoUID; }));
}

}  // namespace
}  // namespace vorlantic::audio
