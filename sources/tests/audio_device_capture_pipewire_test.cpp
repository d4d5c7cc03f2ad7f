// The capture adapter against a real PipeWire, with a microphone peer that is its own
// Audio/Source node.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/engine/live/live_audio_samples.h"
#include "platform/serial_queue.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/wait_until.h"
#include "sources/audio_device/audio_device_capture_adapter.h"

extern char** environ;

namespace vorlantic {
namespace {

using namespace std::chrono_literals;

TEST(PipeWireAudioDeviceCapture, BlocksArriveBackToBackOnTheHostClock) {
  if (std::getenv("VORLANTIC_PIPEWIRE_TEST") == nullptr)
    GTEST_SKIP() << "needs the PipeWire fixture (ctest runs it)";
  const testsupport::TemporaryFolder folder{"vorlantic-capture-adapter"};
  const std::string tone = (folder.path() / "tone.wav").string();
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=1000:duration=30 "
                         "-ar 48000 -ac 2 '" +
                         tone + "'")
                            .c_str()),
            0);
  std::string properties =
      "{ media.class=Audio/Source node.name=vorlantic-adapter-mic node.autoconnect=false }";
  std::vector<char*> argv{const_cast<char*>("pw-play"), const_cast<char*>("-P"), properties.data(),
                          const_cast<char*>(tone.c_str()), nullptr};
  pid_t peer = -1;
  ASSERT_EQ(posix_spawnp(&peer, "pw-play", nullptr, nullptr, argv.data(), environ), 0);

  std::mutex lock;
  std::vector<std::pair<std::int64_t, std::int64_t>> blocks;  // start, duration
  std::vector<AudioDeviceCaptureStatus> statuses;
  std::shared_ptr<AudioDeviceCaptureAdapter> adapter;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        adapter = AudioDeviceCaptureAdapter::make({
            Uuid::random(),
            {"vorlantic-adapter-mic", std::nullopt},
            {},
            [&](const DeviceAudioSample& s) {
              std::lock_guard guard(lock);
              blocks.emplace_back(s.descriptor.timing.presentationTime.nanoseconds(),
                                  s.descriptor.timing.duration.nanoseconds());
            },
            [&](const AudioDeviceCaptureStatus& s) {
              std::lock_guard guard(lock);
              statuses.push_back(s);
            },
            nullptr,
            nullptr,
        });
        adapter->start();
        const bool running = testsupport::waitUntil(
            [&] {
              std::lock_guard guard(lock);
              return statuses.size() >= 2;
            },
            5s);
        {
          std::lock_guard guard(lock);
          if (running && statuses.back().is<AudioDeviceCaptureStatus::Running>()) return true;
        }
        // Not under the lock: stopping reports its status to the handler above, which takes it.
        adapter->stop();
        std::lock_guard guard(lock);
        statuses.clear();
        return false;
      },
      10s, 100ms));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        std::lock_guard guard(lock);
        return blocks.size() >= 100;
      },
      30s));
  adapter->stop();
  ::kill(peer, SIGTERM);
  int status = 0;
  ::waitpid(peer, &status, 0);

  std::lock_guard guard(lock);
  // Each block starts where the one before ended, on the host clock, within a quarter of a
  // millisecond. A loaded machine may skip graph cycles, which leaves a gap but never an
  // overlap; most blocks still follow on.
  std::size_t backToBack = 0;
  std::int64_t worstOverlap = 0;
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    const std::int64_t gap = blocks[i].first - (blocks[i - 1].first + blocks[i - 1].second);
    if (std::abs(gap) <= 250'000) ++backToBack;
    worstOverlap = std::min(worstOverlap, gap);
  }
  EXPECT_GE(worstOverlap, -250'000);
  EXPECT_GE(backToBack * 10, (blocks.size() - 1) * 9) << backToBack << " of " << blocks.size();
}

}  // namespace
}  // namespace vorlantic
