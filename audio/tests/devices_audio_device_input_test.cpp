#include <gtest/gtest.h>

#include <vector>

#include "audio/devices/audio_device_error.h"
#include "audio/devices/audio_device_input.h"
#include "audio/devices/fake_audio_system.h"
#include "audio/tests/devices_test_support.h"

namespace vorlantic::audio {
namespace {

using devices_test::ManualQueue;

struct InputFixture : ::testing::Test {
  FakeAudioSystem system;
  ManualQueue queue;
  std::uint64_t serial = system.addDevice({.uid = "mic",
                                           .name = "Mic",
                                           .outputChannelCount = 0,
                                           .inputChannelCount = 8,
                                           .quantum = 512,
                                           .maximumQuantum = 1024});
  AudioDevice device = AudioDevice::inputDeviceWithUID(system, "mic");

  std::unique_ptr<AudioDeviceInput> open(std::int64_t first, bool duplicate = false) {
    return std::make_unique<AudioDeviceInput>(system, device, 48000, first, duplicate, &queue);
  }
};

TEST(AudioDeviceInputQueue, HoldsAQuarterSecondOfBlocksWithinLimits) {
  EXPECT_EQ(AudioDeviceInput::queueBlockCapacityForSampleRate(48000, 512), 24u);
  EXPECT_EQ(AudioDeviceInput::queueBlockCapacityForSampleRate(48000, 4096), 8u);
  EXPECT_EQ(AudioDeviceInput::queueBlockCapacityForSampleRate(48000, 64), 64u);
  EXPECT_EQ(AudioDeviceInput::queueBlockCapacityForSampleRate(0, 512), 0u);
  EXPECT_EQ(AudioDeviceInput::queueBlockCapacityForSampleRate(48000, 0), 0u);
}

TEST_F(InputFixture, RefusesChannelsTheDeviceDoesNotHave) {
  FakeAudioSystem stereoSystem;
  stereoSystem.addDevice({.uid = "st", .outputChannelCount = 0, .inputChannelCount = 2});
  const auto stereo = AudioDevice::inputDeviceWithUID(stereoSystem, "st");
  struct Case {
    std::uint64_t rate;
    std::int64_t first;
    bool duplicate;
    bool valid;
  };
  for (const Case& c :
       {Case{48000, 2, false, false}, Case{48000, 2, true, true}, Case{48000, 0, false, false},
        Case{48000, -1, true, false}, Case{0, 1, false, false}, Case{1ull << 32, 1, false, false},
        Case{48000, 1, false, true}}) {
    SCOPED_TRACE(c.first);
    try {
      AudioDeviceInput input(stereoSystem, stereo, c.rate, c.first, c.duplicate, &queue);
      EXPECT_TRUE(c.valid);
    } catch (const AudioDeviceError& error) {
      EXPECT_FALSE(c.valid);
      EXPECT_EQ(error.domain(), AudioDeviceInputErrorDomain);
      EXPECT_EQ(error.code(), 1);
      EXPECT_EQ(error.description(), "PipeWire input configuration is invalid.");
    }
  }
}

TEST_F(InputFixture, KeepsTwoChannelsOfEightWithTheBlockHostTime) {
  system.setCaptureSignal(serial, [](std::uint32_t channel, std::uint64_t frame) {
    return static_cast<float>(channel * 1000 + frame % 100);
  });
  auto input = open(3);
  input->start();
  const std::uint64_t start = system.hostTime();
  system.runCycles(serial, 2);
  std::vector<float> left(1024), right(1024);
  std::uint64_t frames = 0, hostTime = 0;
  ASSERT_TRUE(input->dequeue(left.data(), right.data(), 1024, frames, hostTime));
  EXPECT_EQ(frames, 512u);
  EXPECT_EQ(hostTime, start);
  EXPECT_EQ(left[5], 2005.0f);
  EXPECT_EQ(right[5], 3005.0f);
  ASSERT_TRUE(input->dequeue(left.data(), right.data(), 1024, frames, hostTime));
  EXPECT_GT(hostTime, start);
  EXPECT_EQ(left[0], 2000.0f + 512 % 100);
  EXPECT_FALSE(input->dequeue(left.data(), right.data(), 1024, frames, hostTime));
}

TEST_F(InputFixture, DuplicatesOneChannelToBothSides) {
  auto input = open(8, true);
  input->start();
  system.runCycles(serial);
  std::vector<float> left(512), right(512);
  std::uint64_t frames = 0, hostTime = 0;
  ASSERT_TRUE(input->dequeue(left.data(), right.data(), 512, frames, hostTime));
  EXPECT_EQ(left[0], 8.0f);
  EXPECT_EQ(right[0], 8.0f);
}

TEST_F(InputFixture, DropsNewBlocksWhenTheConsumerFallsBehind) {
  system.setCaptureSignal(
      serial, [](std::uint32_t, std::uint64_t frame) { return static_cast<float>(frame / 512); });
  auto input = open(1);
  ASSERT_EQ(input->queueBlockCapacity(), 24u);
  input->start();
  system.runCycles(serial, 27);
  EXPECT_EQ(input->droppedBlockCount(), 3u);
  std::vector<float> left(512), right(512);
  std::uint64_t frames = 0, hostTime = 0;
  ASSERT_TRUE(input->dequeue(left.data(), right.data(), 512, frames, hostTime));
  EXPECT_EQ(left[0], 0.0f);  // the oldest block was kept
  // A block larger than the caller's room stays queued.
  EXPECT_FALSE(input->dequeue(left.data(), right.data(), 256, frames, hostTime));
  EXPECT_TRUE(input->dequeue(left.data(), right.data(), 512, frames, hostTime));
  EXPECT_EQ(left[0], 1.0f);
}

TEST_F(InputFixture, OversizedCyclesAreRefusedWithTheParameterStatus) {
  auto input = open(1);
  input->start();
  system.runCycles(serial, 1, 2048);
  EXPECT_EQ(input->lastRenderError(), AudioDeviceInput::parameterErrorStatus);
  std::vector<float> left(4096), right(4096);
  std::uint64_t frames = 0, hostTime = 0;
  EXPECT_FALSE(input->dequeue(left.data(), right.data(), 4096, frames, hostTime));
  system.runCycles(serial);
  EXPECT_EQ(input->lastRenderError(), 0);
}

TEST_F(InputFixture, DeviceListChangesSuspendUntilAValidatedResume) {
  auto input = open(1);
  input->start();
  EXPECT_TRUE(input->isUsingConfiguredDevice());
  system.addDevice({.uid = "other"});
  queue.runAll();
  EXPECT_TRUE(input->isCaptureSuspendedForDeviceChange());
  const std::uint64_t checked = input->deviceListChangeGeneration();
  system.runCycles(serial);
  std::vector<float> left(512), right(512);
  std::uint64_t frames = 0, hostTime = 0;
  EXPECT_FALSE(input->dequeue(left.data(), right.data(), 512, frames, hostTime));

  system.addDevice({.uid = "third"});
  queue.runAll();
  EXPECT_FALSE(input->resumeCaptureAfterValidatingDeviceListChangeGeneration(checked));
  EXPECT_TRUE(input->isCaptureSuspendedForDeviceChange());
  EXPECT_TRUE(input->resumeCaptureAfterValidatingDeviceListChangeGeneration(
      input->deviceListChangeGeneration()));
  system.runCycles(serial);
  EXPECT_TRUE(input->dequeue(left.data(), right.data(), 512, frames, hostTime));

  system.removeDevice(serial);
  queue.runAll();
  EXPECT_FALSE(input->isUsingConfiguredDevice());
}

TEST_F(InputFixture, StreamFailuresKeepTheirStatus) {
  struct Case {
    AudioSystemFailure::Stage stage;
    int code;
    const char* message;
  };
  for (const Case& c :
       {Case{AudioSystemFailure::Stage::unavailable, 2,
             "The PipeWire input stream component is unavailable."},
        Case{AudioSystemFailure::Stage::creation, 3, "Could not create PipeWire input stream."},
        Case{AudioSystemFailure::Stage::configuration, 4, "Could not configure PipeWire input."}}) {
    system.failNextStream(c.stage, -ENOMEM);
    try {
      open(1);
      ADD_FAILURE();
    } catch (const AudioDeviceError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(error.description(), c.message);
      EXPECT_EQ(error.osStatus(), -ENOMEM);
    }
  }
  system.failNextStream(AudioSystemFailure::Stage::start, -EBUSY);
  auto input = open(1);
  try {
    input->start();
    ADD_FAILURE();
  } catch (const AudioDeviceError& error) {
    EXPECT_EQ(error.code(), 5);
    EXPECT_EQ(error.description(), "Could not start PipeWire input.");
  }
  EXPECT_FALSE(input->isRunning());
}

TEST_F(InputFixture, DestroyingARunningInputEndsItsStreamAndListener) {
  auto input = open(1);
  input->start();
  EXPECT_EQ(system.streamCount(), 1u);
  input.reset();
  EXPECT_EQ(system.streamCount(), 0u);
  system.addDevice({.uid = "late"});
  queue.runAll();  // nothing of the input runs any more
  system.runCycles(serial);
}

// Another client on the same device that asks for long blocks (pw-play asks for 100 ms)
// must not stretch the input's blocks: each one waits its own length before the mix can
// place it.
TEST_F(InputFixture, BlocksKeepTheDevicesBufferWhateverAnotherClientAsks) {
  struct Silent : AudioStreamCallback {
    void process(float* const*, std::uint32_t, std::uint32_t, std::uint64_t) noexcept override {}
  };
  AudioStreamParameters player;
  player.direction = AudioDirection::input;
  player.targetSerial = serial;
  player.channelCount = 2;
  player.sampleRate = 48000;
  player.latencyFrames = 4800;
  auto other = system.openStream(player, std::make_shared<Silent>());
  other->start();
  ASSERT_EQ(system.runningQuantum(serial), 1024u);  // the device's largest

  auto input = open(1);
  input->start();
  EXPECT_EQ(system.runningQuantum(serial), 512u);
  system.runCycles(serial);
  std::vector<float> left(1024), right(1024);
  std::uint64_t frames = 0, hostTime = 0;
  ASSERT_TRUE(input->dequeue(left.data(), right.data(), 1024, frames, hostTime));
  EXPECT_EQ(frames, 512u);
}

// The capture callback's hot path, many times over: it must neither allocate nor block
// (the allocation counter runs this too).
TEST_F(InputFixture, CaptureCallbackRunsManyCycles) {
  auto input = open(1);
  input->start();
  std::vector<float> left(1024), right(1024);
  std::uint64_t frames = 0, hostTime = 0;
  for (int i = 0; i < 5000; ++i) {
    system.runCycles(serial);
    ASSERT_TRUE(input->dequeue(left.data(), right.data(), 1024, frames, hostTime));
  }
  EXPECT_EQ(input->droppedBlockCount(), 0u);
}

}  // namespace
}  // namespace vorlantic::audio
