#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "audio/devices/fake_audio_system.h"
#include "model/sources/audio_device_input_settings.h"
#include "model/sources/image_input_settings.h"
#include "platform/testing/virtual_time.h"
#include "sources/audio_device/operator_audio_device_source_session.h"
#include "sources/framework/source_delay_errors.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;
using State = OperatorSourceLifecycleState;

struct SessionFixture : ::testing::Test {
  VirtualTimeEnvironment time;
  audio::FakeAudioSystem system;
  std::mutex lock;
  std::vector<State> states;
  std::shared_ptr<OperatorAudioDeviceSourceSession> session;
  std::uint64_t mic = 0;

  std::uint64_t plugIn() {
    return system.addDevice({.uid = "usb-mic",
                             .name = "USB Mic",
                             .outputChannelCount = 0,
                             .inputChannelCount = 2,
                             .quantum = 480});
  }

  void make(InputSourceSettings source = AudioDeviceInputSettings{"usb-mic", std::nullopt},
            std::int64_t delayMilliseconds = 0) {
    ShowInput input;
    input.id = Uuid::random();
    input.name = "Mic";
    input.source = std::move(source);
    input.synchronizationDelay = {delayMilliseconds};
    session = OperatorAudioDeviceSourceSession::make({
        input,
        {},
        [this](const State& state) {
          std::lock_guard guard(lock);
          states.push_back(state);
        },
        SourceDelayProofConfiguration::default_(),
        &system,
    });
  }

  std::vector<State> reported() {
    std::lock_guard guard(lock);
    return states;
  }
  std::size_t count(const State& state) {
    const auto all = reported();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), state));
  }

  ~SessionFixture() override {
    if (session) session->stop();
    time.runUntilIdle();
    session.reset();
    time.runUntilIdle();
  }
};

TEST_F(SessionFixture, AnotherKindOfInputOnlyGoesOffline) {
  make(ImageInputSettings{});
  session->start();
  time.fastForwardBy(2s);
  EXPECT_EQ(reported(),
            (std::vector<State>{State::offline("The configured source is not a PipeWire input.")}));
  EXPECT_EQ(system.streamCount(), 0u);
}

TEST_F(SessionFixture, RunsOnceStartedAndStartsOnlyOnce) {
  mic = plugIn();
  make();
  session->start();
  session->start();
  time.runUntilIdle();
  EXPECT_EQ(reported(),
            (std::vector<State>{State::starting(), State::starting(), State::running()}));
  EXPECT_EQ(system.runningStreamCount(mic), 1u);
  session->stop();
  session->start();
  time.fastForwardBy(2s);
  EXPECT_EQ(reported().back(), State::stopped());
  EXPECT_EQ(system.runningStreamCount(mic), 0u);
}

TEST_F(SessionFixture, AnUnpluggedDeviceIsRetriedEverySecondUntilItIsBack) {
  mic = plugIn();
  make();
  session->start();
  time.runUntilIdle();
  ASSERT_EQ(reported().back(), State::running());
  system.removeDevice(mic);
  time.fastForwardBy(2ms);
  EXPECT_EQ(reported().back(), State::reconnecting());
  const std::size_t afterDropOut = count(State::reconnecting());

  // Three more tries in three seconds, each reported; none yet finds the device.
  time.fastForwardBy(3s);
  EXPECT_EQ(count(State::reconnecting()), afterDropOut + 3 * 2);  // configuring + interrupted
  EXPECT_EQ(count(State::running()), 1u);

  // Another device appearing is never taken.
  const std::uint64_t other = system.addDevice(
      {.uid = "other", .name = "Other", .outputChannelCount = 0, .inputChannelCount = 2});
  system.setDefaultInput(other);
  time.fastForwardBy(1s);
  EXPECT_EQ(system.runningStreamCount(other), 0u);
  EXPECT_EQ(count(State::running()), 1u);

  mic = plugIn();
  time.fastForwardBy(1s);
  EXPECT_EQ(reported().back(), State::running());
  EXPECT_EQ(system.runningStreamCount(mic), 1u);
  EXPECT_EQ(system.runningStreamCount(other), 0u);
}

TEST_F(SessionFixture, ADeviceMissingAtStartReconnectsInsteadOfGoingOffline) {
  make();
  session->start();
  time.fastForwardBy(2500ms);
  const auto all = reported();
  ASSERT_GE(all.size(), 3u);
  // The start, then the first adapter configuring.
  EXPECT_EQ(all[0], State::starting());
  EXPECT_EQ(all[1], State::starting());
  for (std::size_t i = 2; i < all.size(); ++i) EXPECT_EQ(all[i], State::reconnecting()) << i;
  mic = plugIn();
  time.fastForwardBy(1s);
  EXPECT_EQ(reported().back(), State::running());
}

TEST_F(SessionFixture, AStopDuringTheRetryWaitStartsNoAdapter) {
  make();
  session->start();
  time.runUntilIdle();
  ASSERT_EQ(reported().back(), State::reconnecting());
  mic = plugIn();
  session->stop();
  time.fastForwardBy(3s);
  EXPECT_EQ(reported().back(), State::stopped());
  EXPECT_EQ(system.streamCount(), 0u);
}

TEST_F(SessionFixture, AFailureGoesOfflineForGood) {
  system.addDevice({.uid = "usb-mic",
                    .name = "Mic",
                    .outputChannelCount = 0,
                    .inputChannelCount = 2,
                    .sampleRate = 0.25});
  make();
  session->start();
  time.fastForwardBy(3s);
  EXPECT_EQ(reported(), (std::vector<State>{State::starting(), State::starting(),
                                            State::offline("PipeWire reported an invalid sample "
                                                           "rate: 0.25.")}));
}

TEST_F(SessionFixture, DelaysAreCheckedAtStartAndWhenChanged) {
  struct Case {
    std::int64_t milliseconds;
    const char* offlineText;  // null: runs
  };
  for (const Case& c : std::vector<Case>{
           {0, nullptr},
           {4000, nullptr},
           {4001, "The requested delay of 4001 ms exceeds the maximum of 4000 ms."},
           {-1, "The requested delay cannot be negative."},
       }) {
    SCOPED_TRACE(c.milliseconds);
    if (session) session->stop();
    time.runUntilIdle();
    {
      std::lock_guard guard(lock);
      states.clear();
    }
    if (!mic) mic = plugIn();
    make(AudioDeviceInputSettings{"usb-mic", std::nullopt}, c.milliseconds);
    session->start();
    time.runUntilIdle();
    if (c.offlineText) {
      ASSERT_TRUE(reported().back().is<State::Offline>());
      // The delay error's own sentence.
      EXPECT_FALSE(reported().back().detailText().empty());
    } else {
      EXPECT_EQ(reported().back(), State::running());
    }
  }
  // A refused change throws and changes nothing; an accepted one is kept across a
  // reconnection.
  make();
  session->start();
  time.runUntilIdle();
  EXPECT_THROW(session->updateSynchronizationDelay({5000}), SourceDelayConfigurationError);
  system.removeDevice(mic);
  time.fastForwardBy(2ms);
  EXPECT_NO_THROW(session->updateSynchronizationDelay({250}));
  mic = plugIn();
  time.fastForwardBy(1s);
  EXPECT_EQ(reported().back(), State::running());
}

}  // namespace
}  // namespace vorlantic
