#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/devices/audio_device_error.h"
#include "audio/devices/audio_device_output.h"
#include "audio/devices/fake_audio_system.h"
#include "audio/tests/devices_test_support.h"

namespace vorlantic::audio {
namespace {

using devices_test::ManualQueue;

struct OutputFixture : ::testing::Test {
  FakeAudioSystem system;
  ManualQueue queue;
  std::uint64_t quad = system.addDevice({.uid = "quad", .name = "Quad", .outputChannelCount = 4});
  std::uint64_t stereo = system.addDevice({.uid = "st", .name = "Stereo"});
  AudioDevice device = AudioDevice::outputDeviceWithUID(system, "quad");

  std::unique_ptr<AudioDeviceOutput> open(std::int64_t master, std::vector<std::int64_t> buses = {},
                                          bool followsDefault = false) {
    return std::make_unique<AudioDeviceOutput>(system, device, 48000, 2400, master, buses,
                                               followsDefault, &queue);
  }

  // Feeds constant planes in 512-frame blocks, one per cycle, after priming the playout.
  void feed(AudioDeviceOutput& output, std::vector<float> values, int cycles, float solo = 0) {
    const std::size_t planes = values.size() * 2;
    std::vector<std::vector<float>> data;
    for (float v : values) {
      data.emplace_back(2400, v);
      data.emplace_back(2400, v);
    }
    std::vector<const float*> pointers;
    for (auto& p : data) pointers.push_back(p.data());
    std::vector<float> soloPlane(2400, solo);
    if (output.queueStatistics().enqueuedFrameCount == 0) {
      ASSERT_TRUE(output.enqueueMixPlanes(pointers.data(), planes, 2400));
      ASSERT_TRUE(output.enqueueSolo(soloPlane.data(), soloPlane.data(), 2400));
    }
    for (int i = 0; i < cycles; ++i) {
      output.enqueueMixPlanes(pointers.data(), planes, 512);
      output.enqueueSolo(soloPlane.data(), soloPlane.data(), 512);
      system.runCycles(quad);
    }
  }
};

AudioDeviceError openError(const std::function<void()>& work) {
  try {
    work();
  } catch (const AudioDeviceError& error) {
    return error;
  }
  ADD_FAILURE() << "opened";
  return AudioDeviceError("none", 0, "");
}

TEST_F(OutputFixture, QueueHoldsPlayoutFourBuffersAndTheAlignmentRange) {
  auto output = open(1);
  EXPECT_EQ(output->queueCapacityFrameCount(), 9248u);
  EXPECT_EQ(output->maximumAlignmentDelayFrames(), 4800u);
  EXPECT_EQ(AudioDeviceOutput::queueCapacityForPlayoutFrameCount(
                std::numeric_limits<std::uint64_t>::max() - 10, 512),
            std::numeric_limits<std::uint64_t>::max());
}

TEST_F(OutputFixture, RefusesRoutesThatDoNotFitTheDevice) {
  struct Case {
    std::int64_t master;
    std::vector<std::int64_t> buses;
    bool valid;
  };
  const std::vector<Case> cases = {
      {0, {3}, true},
      {0, {4}, false},
      {1, {0, 3}, true},
      {4, {}, false},
      {-1, {}, false},
      {1, {-2}, false},
      {3, {1, 1}, true},
      {1, std::vector<std::int64_t>(9, 0), false},
      {1, std::vector<std::int64_t>(8, 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.master);
    if (c.valid) {
      EXPECT_NO_THROW(open(c.master, c.buses));
    } else {
      const auto error = openError([&] { open(c.master, c.buses); });
      EXPECT_EQ(error.domain(), AudioDeviceOutputErrorDomain);
      EXPECT_EQ(error.code(), 1);
      EXPECT_EQ(error.description(), "PipeWire output configuration is invalid.");
    }
  }
  EXPECT_EQ(openError([&] {
              AudioDeviceOutput(system, device, 0, 2400, 1, std::vector<std::int64_t>{}, false,
                                &queue);
            }).code(),
            1);
  EXPECT_EQ(openError([&] {
              AudioDeviceOutput(system, device, 48000, 0, 1, std::vector<std::int64_t>{}, false,
                                &queue);
            }).code(),
            1);
}

TEST_F(OutputFixture, HugePlayoutsFailInsteadOfWrapping) {
  for (std::uint64_t playout : {std::numeric_limits<std::uint64_t>::max() - 100,
                                std::uint64_t{1} << 63, std::uint64_t{1} << 40}) {
    const auto error = openError([&] {
      AudioDeviceOutput(system, device, 48000, playout, 1, std::vector<std::int64_t>{}, false,
                        &queue);
    });
    EXPECT_EQ(error.code(), 1);
  }
}

TEST_F(OutputFixture, PlaysSilenceBeforePrimingWithoutAnUnderflow) {
  auto output = open(1);
  output->start();
  std::vector<float> block(512, 0.5f);
  output->enqueueMaster(block.data(), block.data(), 512);
  system.runCycles(quad, 3);
  for (const auto& channel : system.played(quad))
    for (float sample : channel) ASSERT_EQ(sample, 0.0f);
  EXPECT_EQ(output->queueStatistics().underflowCount, 0u);
  EXPECT_FALSE(output->queueStatistics().isPrimed);
}

TEST_F(OutputFixture, PrimingDiscardsTheSurplusAboveTheTarget) {
  auto output = open(1);
  output->start();
  std::vector<float> block(5000, 0.5f);
  ASSERT_TRUE(output->enqueueMaster(block.data(), block.data(), 5000));
  system.runCycles(quad);
  const auto stats = output->queueStatistics();
  EXPECT_TRUE(stats.isPrimed);
  // 2600 discarded at once, then one cycle's input taken from the target.
  EXPECT_GE(stats.renderedFrameCount, 2600u + 512u);
  EXPECT_LE(stats.renderedFrameCount, 2600u + 600u);
  EXPECT_EQ(stats.availableFrameCount, 5000u - stats.renderedFrameCount);
}

TEST_F(OutputFixture, MixesGoToTheirPairsAndSharedChannelsAreSummed) {
  auto output = open(1, {1, 3});
  ASSERT_TRUE(output->setSoloFirstChannel(1));
  output->start();
  feed(*output, {0.25f, 0.5f, 0.125f}, 20, 0.0625f);
  const auto played = system.played(quad);
  ASSERT_EQ(played.size(), 4u);
  const std::size_t last = played[0].size() - 1;
  EXPECT_NEAR(played[0][last], 0.25f + 0.5f + 0.0625f, 0.01);
  EXPECT_NEAR(played[1][last], 0.25f + 0.5f + 0.0625f, 0.01);
  EXPECT_NEAR(played[2][last], 0.125f, 0.01);
  EXPECT_NEAR(played[3][last], 0.125f, 0.01);
  EXPECT_EQ(output->queueStatistics().underflowCount, 0u);
}

TEST_F(OutputFixture, SoloChannelsOutsideTheDeviceAreRefused) {
  auto output = open(1);
  struct Case {
    std::int64_t first;
    bool accepted;
  };
  for (const Case& c : {Case{0, true}, Case{3, true}, Case{4, false}, Case{5, false},
                        Case{-1, false}, Case{std::numeric_limits<std::int64_t>::min(), false}})
    EXPECT_EQ(output->setSoloFirstChannel(c.first), c.accepted) << c.first;
}

// Silent frames on channel 1 after each step of a constant signal.
std::size_t silentFrames(const std::vector<float>& channel, std::size_t from) {
  std::size_t count = 0;
  for (std::size_t i = from; i < channel.size(); ++i) count += std::fabs(channel[i]) < 0.25f;
  return count;
}

TEST_F(OutputFixture, AlignmentDelayIsInsertedACycleAtATimeAndDiscardedBack) {
  auto output = open(1);
  output->start();
  feed(*output, {1.0f}, 12);
  const std::size_t start = system.played(quad)[0].size();
  output->setAlignmentDelayFrames(1000);
  feed(*output, {1.0f}, 1);
  const std::size_t first = silentFrames(system.played(quad)[0], start);
  EXPECT_NEAR(static_cast<double>(first), 512, 24);
  feed(*output, {1.0f}, 8);
  EXPECT_NEAR(static_cast<double>(silentFrames(system.played(quad)[0], start)), 1000, 24);

  const auto before = output->queueStatistics();
  output->setAlignmentDelayFrames(0);
  feed(*output, {1.0f}, 1);
  const auto after = output->queueStatistics();
  EXPECT_GE(after.renderedFrameCount - before.renderedFrameCount, 1000u + 512u);
  EXPECT_LE(after.renderedFrameCount - before.renderedFrameCount, 1000u + 540u);
  output->setAlignmentDelayFrames(1u << 20);
  feed(*output, {1.0f}, 30);
  EXPECT_LE(output->queueStatistics().overflowCount, 0u);
}

TEST_F(OutputFixture, DeviceChangesSuspendOnlyWhenTheDeviceMayBeGone) {
  auto output = open(1);
  output->start();
  const auto other = system.addDevice({.uid = "usb"});
  queue.runAll();
  EXPECT_FALSE(output->isSuspendedForDeviceChange());
  EXPECT_EQ(output->deviceListChangeGeneration(), 1u);
  system.removeDevice(other);
  queue.runAll();
  EXPECT_FALSE(output->isSuspendedForDeviceChange());
  EXPECT_TRUE(output->isBoundToDevice(device));

  feed(*output, {0.5f}, 10);
  system.removeDevice(quad);
  queue.runAll();
  EXPECT_TRUE(output->isSuspendedForDeviceChange());
  EXPECT_FALSE(output->isBoundToDevice(device));
}

TEST_F(OutputFixture, ADefaultFollowingOutputSuspendsWhenTheDefaultMoves) {
  system.setDefaultOutput(quad);
  auto output = open(1, {}, true);
  output->start();
  feed(*output, {0.5f}, 10);
  system.addDevice({.uid = "usb"});
  queue.runAll();
  EXPECT_FALSE(output->isSuspendedForDeviceChange());

  system.setDefaultOutput(stereo);
  queue.runAll();
  EXPECT_TRUE(output->isSuspendedForDeviceChange());
  const std::size_t from = system.played(quad)[0].size();
  feed(*output, {0.5f}, 2);
  EXPECT_EQ(silentFrames(system.played(quad)[0], from), 1024u);

  // The controller found the device still bound and lets it play on.
  output->resumeAfterDeviceRevalidation();
  EXPECT_FALSE(output->isSuspendedForDeviceChange());
  const std::size_t resumed = system.played(quad)[0].size();
  feed(*output, {0.5f}, 4);
  EXPECT_LT(silentFrames(system.played(quad)[0], resumed), 1024u);

  // A fixed-device output ignores the default.
  auto fixed = open(1);
  system.setDefaultOutput(quad);
  queue.runAll();
  EXPECT_FALSE(fixed->isSuspendedForDeviceChange());
}

TEST_F(OutputFixture, RequestedBufferAndLatencyReachTheStream) {
  device.requestHardwareBufferFrameCount(system, 128);
  system.setStreamDelayFrames(960);
  auto output = open(1);
  EXPECT_EQ(output->outputLatencySeconds(), 0);
  output->start();
  EXPECT_EQ(system.runningQuantum(quad), 128u);
  EXPECT_DOUBLE_EQ(output->outputLatencySeconds(), 0.02);
}

TEST_F(OutputFixture, FollowsADriftingDeviceClock) {
  const auto fast =
      system.addDevice({.uid = "fast", .outputChannelCount = 2, .driftPartsPerMillion = 300});
  const auto fastDevice = AudioDevice::outputDeviceWithUID(system, "fast");
  AudioDeviceOutput output(system, fastDevice, 48000, 2400, 1, std::vector<std::int64_t>{}, false,
                           &queue);
  output.start();
  std::vector<float> block(480, 0.5f);
  std::vector<float> prime(2400, 0.5f);
  ASSERT_TRUE(output.enqueueMaster(prime.data(), prime.data(), 2400));
  // The worker's 10 ms quanta on the host clock, for a minute.
  for (int i = 0; i < 6000; ++i) {
    output.enqueueMaster(block.data(), block.data(), 480);
    system.advance(std::chrono::milliseconds(10));
  }
  // A device 300 ppm fast drains the queue: the output reads 300 ppm slower.
  EXPECT_NEAR(output.driftCorrectionPartsPerMillion(), -300, 40);
  EXPECT_EQ(output.queueStatistics().underflowCount, 0u);
  EXPECT_EQ(output.queueStatistics().overflowCount, 0u);
  EXPECT_NEAR(static_cast<double>(output.queueStatistics().availableFrameCount), 2400, 600);
  (void)fast;
}

TEST_F(OutputFixture, StreamFailuresKeepTheirStatus) {
  struct Case {
    AudioSystemFailure::Stage stage;
    int code;
    const char* message;
  };
  for (const Case& c :
       {Case{AudioSystemFailure::Stage::unavailable, 2,
             "The PipeWire output stream component is unavailable."},
        Case{AudioSystemFailure::Stage::creation, 3, "Could not create PipeWire output stream."},
        Case{AudioSystemFailure::Stage::configuration, 4,
             "Could not configure PipeWire output."}}) {
    system.failNextStream(c.stage, -EIO);
    const auto error = openError([&] { open(1); });
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.description(), c.message);
    EXPECT_EQ(error.osStatus(), -EIO);
  }
  system.failNextStream(AudioSystemFailure::Stage::start, -EBUSY);
  auto output = open(1);
  const auto error = openError([&] { output->start(); });
  EXPECT_EQ(error.code(), 5);
  EXPECT_EQ(error.osStatus(), -EBUSY);
}

TEST_F(OutputFixture, DestroyingARunningOutputEndsItsStreamAndListener) {
  auto output = open(1, {3});
  output->start();
  feed(*output, {0.5f, 0.5f}, 3);
  output.reset();
  EXPECT_EQ(system.streamCount(), 0u);
  system.removeDevice(quad);
  queue.runAll();
}

}  // namespace
}  // namespace vorlantic::audio
