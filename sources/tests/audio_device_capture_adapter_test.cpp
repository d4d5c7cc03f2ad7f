#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/devices/fake_audio_system.h"
#include "audio/engine/live/live_audio_samples.h"
#include "platform/serial_queue.h"
#include "platform/testing/virtual_time.h"
#include "sources/audio_device/audio_device_capture_adapter.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;
using Status = AudioDeviceCaptureStatus;

// What an adapter handed over, recorded from its queue.
struct Received {
  std::mutex lock;
  std::vector<DeviceAudioSample> samples;
  std::vector<Status> statuses;

  std::vector<Status> statusList() {
    std::lock_guard guard(lock);
    return statuses;
  }
  std::vector<DeviceAudioSample> sampleList() {
    std::lock_guard guard(lock);
    return samples;
  }
};

struct AdapterFixture : ::testing::Test {
  VirtualTimeEnvironment time;
  audio::FakeAudioSystem system;
  Received received;
  std::shared_ptr<SerialQueue> queue =
      std::make_shared<SerialQueue>(AudioDeviceCaptureAdapter::queueLabel(Uuid::random()));
  Uuid inputID = Uuid::random();

  std::uint64_t addMicrophone(std::string uid = "mic", double rate = 48000,
                              std::uint32_t quantum = 480) {
    return system.addDevice({.uid = std::move(uid),
                             .name = "Mic",
                             .outputChannelCount = 0,
                             .inputChannelCount = 2,
                             .sampleRate = rate,
                             .quantum = quantum});
  }

  std::shared_ptr<AudioDeviceCaptureAdapter> make(
      AudioDeviceInputSettings settings = {"mic", std::nullopt},
      InputAudioChannelSelection selection = {}) {
    return AudioDeviceCaptureAdapter::make({
        inputID,
        std::move(settings),
        selection,
        [this](const DeviceAudioSample& sample) {
          std::lock_guard guard(received.lock);
          received.samples.push_back(DeviceAudioSample::copying(
              sample.descriptor, sample.sampleRate, sample.left, sample.right));
        },
        [this](const Status& status) {
          std::lock_guard guard(received.lock);
          received.statuses.push_back(status);
        },
        queue,
        &system,
    });
  }

  ~AdapterFixture() override {
    // The queue's work ends before the fake system it calls into.
    time.runUntilIdle();
    queue.reset();
  }
};

TEST(AudioDeviceCaptureTiming, PrefersTheChosenRateAndRoundsTheDevicesOwn) {
  struct Case {
    std::optional<AudioSampleRate> preferred;
    double nominal;
    std::optional<std::int64_t> rate;  // none: invalidSampleRate
    const char* text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : std::vector<Case>{
           {AudioSampleRate{44100}, 48000, 44100, ""},
           {AudioSampleRate{44100}, 0, 44100, ""},  // taken as it is, whatever the device
           {std::nullopt, 47999.6, 48000, ""},
           {std::nullopt, 47999.5, 48000, ""},  // halves away from zero
           {std::nullopt, 0.5, 1, ""},
           {std::nullopt, 0, std::nullopt, "PipeWire reported an invalid sample rate: 0.0."},
           {std::nullopt, 0.4, std::nullopt, "PipeWire reported an invalid sample rate: 0.4."},
           {std::nullopt, -48000, std::nullopt,
            "PipeWire reported an invalid sample rate: -48000.0."},
           {std::nullopt, nan, std::nullopt, "PipeWire reported an invalid sample rate: nan."},
           {std::nullopt, inf, std::nullopt, "PipeWire reported an invalid sample rate: inf."},
           {std::nullopt, 1e300, std::nullopt, "PipeWire reported an invalid sample rate: 1e+300."},
       }) {
    if (c.rate) {
      EXPECT_EQ(AudioDeviceCaptureTiming::sampleRate(c.preferred, c.nominal), *c.rate) << c.nominal;
      continue;
    }
    try {
      AudioDeviceCaptureTiming::sampleRate(c.preferred, c.nominal);
      ADD_FAILURE() << c.nominal << " was accepted";
    } catch (const AudioDeviceCaptureError& error) {
      EXPECT_EQ(error.description(), c.text);
    }
  }
}

TEST(AudioDeviceCaptureError, TextsNameTheCaseAndItsValue) {
  using E = AudioDeviceCaptureError;
  EXPECT_EQ(E::text(E::RenderFailed{-22}), "PipeWire capture was interrupted (error -22).");
  EXPECT_EQ(E::text(E::InvalidSampleRate{48000}),
            "PipeWire reported an invalid sample rate: 48000.0.");
  EXPECT_EQ(E::text(E::InvalidSampleRate{0.0001}),
            "PipeWire reported an invalid sample rate: 0.0001.");
  EXPECT_EQ(E::text(E::InvalidSampleRate{0.00001}),
            "PipeWire reported an invalid sample rate: 1e-05.");
  EXPECT_EQ(E(E::MediaTimedOut{}).description(),
            "The PipeWire device stopped delivering captured audio.");
  EXPECT_EQ(E(E::ConfiguredDeviceUnavailable{}).description(),
            "The saved PipeWire input is unavailable; Vorlantic will not use a fallback device.");
  EXPECT_EQ(E(E::InvalidCapturedBlock{}).description(),
            "PipeWire returned an invalid captured audio block.");
  EXPECT_EQ(E(E::InvalidHostTimestamp{}).description(),
            "PipeWire returned an invalid host timestamp.");
}

TEST_F(AdapterFixture, DeliversStampedBlocksInOrderAtTheCaptureRate) {
  const std::uint64_t mic = addMicrophone();
  system.setCaptureSignal(mic, [](std::uint32_t channel, std::uint64_t frame) {
    return channel == 0 ? float(frame) : -float(frame);
  });
  const auto adapter = make();
  adapter->start();
  time.runUntilIdle();
  ASSERT_EQ(received.statusList(), (std::vector<Status>{Status::configuring(), Status::running()}));

  const std::uint64_t firstHostTime = system.hostTime();
  system.runCycles(mic, 2);
  time.fastForwardBy(2ms);
  const auto samples = received.sampleList();
  ASSERT_EQ(samples.size(), 2u);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const DeviceAudioSample& s = samples[i];
    EXPECT_EQ(s.descriptor.sourceID, inputID);
    EXPECT_EQ(s.descriptor.streamKind, MediaStreamKind::audio);
    EXPECT_EQ(s.descriptor.timing.sequenceNumber, i);
    EXPECT_EQ(s.descriptor.timing.duration.nanoseconds(), 10'000'000);  // 480 at 48 kHz
    EXPECT_EQ(s.descriptor.timing.presentationTime.nanoseconds(),
              static_cast<std::int64_t>(firstHostTime + i * 10'000'000));
    EXPECT_EQ(s.sampleRate, 48000);
    ASSERT_EQ(s.left.size(), 480u);
    ASSERT_EQ(s.right.size(), 480u);
    EXPECT_EQ(s.left[7], float(i * 480 + 7));
    EXPECT_EQ(s.right[7], -float(i * 480 + 7));
  }
  adapter->stop();
  EXPECT_EQ(received.statusList().back(), Status::stopped());
  EXPECT_EQ(system.runningStreamCount(mic), 0u);
}

TEST_F(AdapterFixture, ChannelSelectionAndPreferredRateReachTheDevice) {
  const std::uint64_t mic = system.addDevice({.uid = "mic",
                                              .name = "Interface",
                                              .outputChannelCount = 0,
                                              .inputChannelCount = 4,
                                              .sampleRate = 48000,
                                              .quantum = 441});
  system.setCaptureSignal(mic, [](std::uint32_t channel, std::uint64_t) { return float(channel); });
  const auto adapter =
      make({"mic", AudioSampleRate{44100}}, {InputAudioChannelSelection::Mode::mono, 3});
  adapter->start();
  time.runUntilIdle();
  system.runCycles(mic);
  time.fastForwardBy(2ms);
  const auto samples = received.sampleList();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].sampleRate, 44100);
  // The graph's 441 frames at 48 kHz reach a 44.1 kHz stream as 405.
  ASSERT_EQ(samples[0].left.size(), 405u);
  EXPECT_EQ(samples[0].descriptor.timing.duration.nanoseconds(), 9'183'673);  // rounded
  EXPECT_EQ(samples[0].left[0], 2.0f);  // the third channel, on both sides
  EXPECT_EQ(samples[0].right[0], 2.0f);
}

// Each way a running capture ends, and what it reports.
TEST_F(AdapterFixture, ACaptureEndsInterruptedOrFailedAsItsCauseAsks) {
  struct Case {
    const char* what;
    std::function<void(AdapterFixture&, std::uint64_t mic)> cause;
    std::optional<Status> ending;  // none: still running
  };
  const std::vector<Case> cases{
      {"a cycle larger than the largest block",
       [](AdapterFixture& f, std::uint64_t mic) { f.system.runCycles(mic, 1, 8192); },
       Status::interrupted("PipeWire capture was interrupted (error -22).")},
      {"the device unplugged",
       [](AdapterFixture& f, std::uint64_t mic) { f.system.removeDevice(mic); },
       Status::interrupted(
           "The saved PipeWire input is unavailable; Vorlantic will not use a fallback device.")},
      {"the device replaced by another with the same UID",
       [](AdapterFixture& f, std::uint64_t mic) {
         f.system.removeDevice(mic);
         f.addMicrophone();
       },
       Status::interrupted(
           "The saved PipeWire input is unavailable; Vorlantic will not use a fallback device.")},
      {"another device plugged in resumes capture",
       [](AdapterFixture& f, std::uint64_t mic) {
         f.addMicrophone("other");
         f.time.fastForwardBy(2ms);
         f.system.runCycles(mic);
       },
       std::nullopt},
      {"one second without a block",
       [](AdapterFixture& f, std::uint64_t) { f.time.fastForwardBy(1000ms); },
       Status::interrupted("The PipeWire device stopped delivering captured audio.")},
      {"999 ms without a block, then one",
       [](AdapterFixture& f, std::uint64_t mic) {
         f.time.fastForwardBy(998ms);
         f.system.runCycles(mic);
         f.time.fastForwardBy(998ms);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdapterFixture& f = *this;
    const std::uint64_t mic = f.addMicrophone();
    {
      std::lock_guard guard(f.received.lock);
      f.received.statuses.clear();
      f.received.samples.clear();
    }
    const auto adapter = f.make();
    adapter->start();
    f.time.runUntilIdle();
    c.cause(f, mic);
    f.time.fastForwardBy(2ms);
    const auto statuses = f.received.statusList();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[1], Status::running());
    if (c.ending) {
      EXPECT_EQ(statuses.back(), *c.ending);
      EXPECT_EQ(statuses.size(), 3u);
      EXPECT_EQ(f.system.runningStreamCount(mic), 0u);
      // Finished for good: a later start does nothing.
      adapter->start();
      f.time.runUntilIdle();
      EXPECT_EQ(f.received.statusList().size(), 3u);
    } else {
      EXPECT_EQ(statuses.size(), 2u);
      EXPECT_FALSE(f.received.sampleList().empty());
    }
    adapter->stop();
    f.time.runUntilIdle();
    for (const auto& node : f.system.nodes()) f.system.removeDevice(node.serial);
  }
}

TEST_F(AdapterFixture, ConfigurationErrorsInterruptOrFailByTheirDomain) {
  struct Case {
    const char* what;
    std::function<void(AdapterFixture&)> setUp;
    AudioDeviceInputSettings settings;
    Status ending;
  };
  const std::vector<Case> cases{
      {"the saved device missing",
       [](AdapterFixture&) {},
       {"absent", std::nullopt},
       Status::interrupted("The saved PipeWire input device is unavailable.")},
      {"the input would not start",
       [](AdapterFixture& f) {
         f.addMicrophone();
         f.system.failNextStream(audio::AudioSystemFailure::Stage::start, -EBUSY);
       },
       {"mic", std::nullopt},
       Status::interrupted("Could not start PipeWire input.")},
      {"the stream not created",
       [](AdapterFixture& f) {
         f.addMicrophone();
         f.system.failNextStream(audio::AudioSystemFailure::Stage::creation, -ENOMEM);
       },
       {"mic", std::nullopt},
       Status::failed("Could not create PipeWire input stream.")},
      {"an unusable nominal rate",
       [](AdapterFixture& f) { f.addMicrophone("mic", 0.25); },
       {"mic", std::nullopt},
       Status::failed("PipeWire reported an invalid sample rate: 0.25.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& node : system.nodes()) system.removeDevice(node.serial);
    {
      std::lock_guard guard(received.lock);
      received.statuses.clear();
    }
    c.setUp(*this);
    const auto adapter = make(c.settings);
    adapter->start();
    time.runUntilIdle();
    const auto statuses = received.statusList();
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], Status::configuring());
    const auto* interrupted = std::get_if<Status::Interrupted>(&statuses[1].value());
    const auto* failed = std::get_if<Status::Failed>(&statuses[1].value());
    const auto* wantInterrupted = std::get_if<Status::Interrupted>(&c.ending.value());
    const auto* wantFailed = std::get_if<Status::Failed>(&c.ending.value());
    ASSERT_EQ(interrupted != nullptr, wantInterrupted != nullptr);
    ASSERT_EQ(failed != nullptr, wantFailed != nullptr);
    // The wrapper's sentence leads the description, its status may follow.
    const std::string& text = interrupted ? interrupted->text : failed->text;
    const std::string& want = wantInterrupted ? wantInterrupted->text : wantFailed->text;
    EXPECT_EQ(text.substr(0, want.size()), want);
  }
}

TEST_F(AdapterFixture, StartsOnceAndNeverAfterStop) {
  const std::uint64_t mic = addMicrophone();
  const auto adapter = make();
  adapter->start();
  adapter->start();
  time.runUntilIdle();
  EXPECT_EQ(received.statusList(), (std::vector<Status>{Status::configuring(), Status::running()}));
  EXPECT_EQ(system.streamCount(), 1u);
  adapter->stop();
  adapter->start();
  time.runUntilIdle();
  EXPECT_EQ(received.statusList(),
            (std::vector<Status>{Status::configuring(), Status::running(), Status::stopped()}));
  EXPECT_EQ(system.runningStreamCount(mic), 0u);
}

TEST_F(AdapterFixture, AStopDuringConfigurationStopsTheStartedInputAndNeverRuns) {
  const std::uint64_t mic = addMicrophone();
  const auto adapter = make();
  // The queue is busy until the stop has happened.
  std::mutex gate;
  gate.lock();
  queue->async([&] { std::lock_guard wait(gate); });
  adapter->start();
  adapter->stop();
  gate.unlock();
  time.runUntilIdle();
  EXPECT_EQ(received.statusList(), (std::vector<Status>{Status::configuring(), Status::stopped()}));
  EXPECT_EQ(system.runningStreamCount(mic), 0u);
  system.runCycles(mic);
  time.fastForwardBy(1500ms);
  EXPECT_TRUE(received.sampleList().empty());
  EXPECT_EQ(received.statusList().size(), 2u);
}

}  // namespace
}  // namespace vorlantic
