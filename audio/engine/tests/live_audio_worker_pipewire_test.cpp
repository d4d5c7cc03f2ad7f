// The worker rendering into a real output unit on a private PipeWire's stereo null sink
// (started by the CTest fixture; skipped when it is not there).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "audio/devices/audio_device.h"
#include "audio/devices/audio_device_output.h"
#include "audio/devices/pipewire_audio_system.h"
#include "audio/engine/live/live_audio_worker.h"
#include "audio/tests/recorded_wav.h"
#include "platform/media_host_clock.h"
#include "platform/serial_queue.h"
#include "platform/testing/wait_until.h"

namespace vorlantic::live_audio_worker_pipewire_test {
namespace {

constexpr std::int64_t rate = 48000;

using testsupport::wavSamples;

// A source thread sending a 1 kHz tone at 0.8 in 480-frame blocks, each 200 ms before
// its presentation time, through the generic submit.
class ToneSource {
 public:
  ToneSource(LiveAudioWorker& worker, const Uuid& source)
      : thread_([this, &worker, source] {
          const std::int64_t start = MediaHostClock::currentTimestamp().nanoseconds();
          for (std::int64_t i = 0; !stop_; ++i) {
            const std::int64_t at = start + 100'000'000 + i * 10'000'000;
            auto samples = std::make_shared<std::vector<float>>(960);
            for (std::int64_t k = 0; k < 480; ++k) {
              const auto v = static_cast<float>(
                  0.8 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i * 480 + k) / rate));
              (*samples)[static_cast<std::size_t>(k)] = v;
              (*samples)[static_cast<std::size_t>(480 + k)] = v;
            }
            PlanarFloat32AudioBlock block;
            block.descriptor.sourceID = source;
            block.descriptor.streamKind = MediaStreamKind::audio;
            block.sampleRate = rate;
            block.channelCount = 2;
            block.sampleCount = 480;
            block.channelStrideBytes = 480 * sizeof(float);
            block.data = samples->data();
            block.storage = samples;
            // Real time: the source paces itself as a capture card would, 200 ms ahead. This
            // thread runs at normal priority beside the sanitized test programs, where a
            // capture card's runs at real-time priority: on two busy cores it is held back
            // for tens of milliseconds, and its lateness is not the worker's.
            const std::int64_t wait =
                at - 200'000'000 - MediaHostClock::currentTimestamp().nanoseconds();
            if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
            worker.submit(block, MediaTimestamp(at), std::nullopt);
          }
        }) {}
  ~ToneSource() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(PipeWireLiveAudioWorker, TheSinkHearsAToneAtItsStripAndBusLevelsForTwentySeconds) {
  const char* folder = std::getenv("VORLANTIC_PIPEWIRE_TEST");
  if (folder == nullptr) GTEST_SKIP() << "needs the PipeWire fixture (ctest runs it)";
  static auto* system = new audio::PipeWireAudioSystem();
  const auto device = audio::AudioDevice::outputDeviceWithUID(*system, "vorlantic-test-stereo");
  auto output = std::make_shared<audio::AudioDeviceOutput>(*system, device, rate, 2400, 1,
                                                           std::vector<std::int64_t>{}, false);
  SerialQueue release("fi.quolbaxen.Vorlantic.test-release");
  LiveAudioWorker::Options options;
  options.releaseQueue = &release;
  auto worker = LiveAudioWorker::create(output, rate, AudioResamplingQuality{}, 2400, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, options);
  const Uuid source = Uuid::random();
  LiveAudioControlState state = LiveAudioControlState::initial();
  InputAudioSettings settings = InputAudioSettings::default_();
  settings.followsProgram = false;
  settings.gain.decibels = -6;
  // Heard through bus A, which returns into Master after its own gain.
  settings.mixAssignments[AudioMix::master] = false;
  settings.mixAssignments[AudioMix::busA] = true;
  state.inputs[source] = settings;
  state.mixGains[AudioMix::busA].decibels = -6;
  state.auxBusReturnsToMaster[AudioMix::busA] = true;
  worker->update(state);
  output->start();
  {
    ToneSource tone(*worker, source);
    // The tone reaches the device before the recording starts.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return output->queueStatistics().renderedFrameCount > 14400; },
                               std::chrono::seconds(20)));
    const std::string file = std::string(folder) + "/worker.wav";
    const pid_t recorder = fork();
    if (recorder == 0) {
      execlp("pw-record", "pw-record", "--target", "vorlantic-test-stereo", "-P",
             "{ stream.capture.sink = true }", "--rate", "48000", "--channels", "2", "--format",
             "f32", file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Twenty seconds as the recording counts them: pw-record itself starts late on a busy
    // machine.
    EXPECT_TRUE(testsupport::waitForRecordedFrames(file, 2, static_cast<std::size_t>(20 * rate),
                                                   std::chrono::seconds(90)));
    kill(recorder, SIGINT);
    int status = 0;
    waitpid(recorder, &status, 0);

    const auto samples = wavSamples(file);
    ASSERT_GT(samples.size(), 2u * 19 * rate);
    const std::size_t frames = samples.size() / 2;
    // From the first sound on: the peak is 0.8 at −6 dB twice, and the tone plays on. A
    // sanitized build on a busy machine may miss a device cycle now and then, so a few
    // gaps are allowed; a path that drops its blocks is silent far longer.
    std::size_t first = 0;
    while (first < frames && std::fabs(samples[first * 2]) < 1e-3f) ++first;
    ASSERT_LT(first + 24000, frames);
    float peak = 0;
    std::size_t quiet = 0;
    std::size_t silentFrames = 0;
    for (std::size_t f = first; f < frames; ++f) {
      const float v = std::fabs(samples[f * 2]);
      peak = std::max(peak, v);
      quiet = v < 1e-4f ? quiet + 1 : 0;
      // A sine passes zero now and then; a millisecond of nothing is a gap.
      if (quiet == 48)
        silentFrames += 48;
      else if (quiet > 48)
        ++silentFrames;
    }
    EXPECT_NEAR(peak, 0.8 * std::pow(10.0, -12.0 / 20.0), 0.01);
    // Gaps the device's own missed cycles leave are the machine's; the worker's part is
    // that no block came too late for the timeline (below).
    EXPECT_LT(silentFrames, (frames - first) / 20)
        << output->queueStatistics().underflowCount << " device underflows";
    // Every block reached the timeline in time.
    std::optional<LiveAudioTimelineStatistics> statistics;
    worker->timelineStatistics([&](auto answer) { statistics = answer; });
    worker->sync([] {});
    ASSERT_TRUE(statistics);
    EXPECT_EQ(statistics->lateFrameCount, 0u);
    EXPECT_GT(statistics->acceptedFrameCount, 19u * rate);
  }
  std::atomic<bool> stopped{false};
  worker->shutdown(std::chrono::milliseconds(50), [&](auto, auto) { stopped = true; });
  worker->sync([] {});
  worker.reset();
  release.sync([] {});
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace vorlantic::live_audio_worker_pipewire_test
