// Cameras as PipeWire Video/Source nodes, against real peers on the tests' private
// PipeWire: GStreamer's videotestsrc through pipewiresink, and our own test camera, which
// also stalls (SIGSTOP), resumes, goes away, and runs its clock ahead.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "model/tests/numbered_values.h"
#include "platform/serial_queue.h"
#include "platform/testing/wait_until.h"
#include "sources/capture/camera_capture_adapter.h"
#include "sources/capture/operator_camera_source_session.h"
#include "sources/capture/pipewire_camera_backend.h"
#include "video/hub/live_video_frame_store.h"

extern char** environ;

namespace vorlantic::camera_capture_pipewire_test {
namespace {

using namespace std::chrono_literals;

// A peer process, ended by its pid.
class Peer {
 public:
  explicit Peer(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Peer() { end(); }
  void signal(int number) const {
    if (pid_ > 0) kill(pid_, number);
  }
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool isRunning() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

std::optional<CameraDeviceEntry> listed(const std::string& node) {
  for (CameraDeviceEntry& entry : CameraDeviceCatalog::entries())
    if (entry.nodeName == node) return std::move(entry);
  return std::nullopt;
}

// The node's appearance is another process's progress: polled, bounded. A node is listed
// from its registration on, and its formats follow when the peer has set them: a busy
// machine can list it in between, with none.
std::optional<CameraDeviceEntry> awaitListed(const std::string& node) {
  std::optional<CameraDeviceEntry> found;
  testsupport::waitUntil(
      [&] { return (found = listed(node)).has_value() && !found->candidates.empty(); }, 20s, 100ms);
  return found;
}

class PipeWireCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("VORLANTIC_PIPEWIRE_TEST") == nullptr)
      GTEST_SKIP() << "needs the PipeWire fixture (ctest runs it)";
    CameraDeviceCatalog::setBackends({std::make_shared<PipeWireCameraBackend>(nullptr)});
  }
  void TearDown() override { CameraDeviceCatalog::setBackends({}); }
};

struct Pictures {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<CameraCapturedSample> samples;
  std::vector<std::int64_t> gaps;
  std::vector<std::string> failures;

  std::shared_ptr<CameraCaptureAdapter> adapter(UVCInputSettings settings) {
    return CameraCaptureAdapter::make(
        Uuid::random(), std::move(settings),
        [this](const CameraCapturedSample& sample) {
          std::lock_guard guard(lock);
          if (samples.size() < 8) samples.push_back(sample);
          changed.notify_all();
        },
        [this](const CameraCaptureStatus& status) {
          std::lock_guard guard(lock);
          if (const auto* failed = std::get_if<CameraCaptureStatus::Failed>(&status.value))
            failures.push_back(failed->error.what());
          changed.notify_all();
        },
        {},
        [this](std::int64_t gap) {
          std::lock_guard guard(lock);
          gaps.push_back(gap);
          changed.notify_all();
        });
  }
  template <class Ready>
  bool waitFor(Ready ready) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 15s, ready);
  }
  // Returns once the adapter's stream has stopped: nothing is delivered here afterwards.
  void stop(CameraCaptureAdapter& adapter) {
    bool stopped = false;
    adapter.stop([&] {
      std::lock_guard guard(lock);
      stopped = true;
      changed.notify_all();
    });
    std::unique_lock guard(lock);
    changed.wait_for(guard, 15s, [&] { return stopped; });
  }
};

// A node name of this run's own, so that no other run's peer answers for it.
std::string nodeName(const std::string& base) { return base + "-" + std::to_string(getpid()); }

TEST_F(PipeWireCamera, GStreamerPeersAreListedAndCaptured) {
  for (const std::string format : {"YUY2", "NV12"}) {
    SCOPED_TRACE(format);
    const std::string node = nodeName("gst-" + format);
    Peer peer({"gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "!",
               "video/x-raw,format=" + format + ",width=640,height=360,framerate=30/1", "!",
               "pipewiresink", "mode=provide",
               "stream-properties=props,media.class=Video/Source,node.name=" + node +
                   ",node.description=GStreamer-" + format});
    ASSERT_TRUE(peer.isRunning());
    const auto entry = awaitListed(node);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->descriptor.name, "GStreamer-" + format);
    EXPECT_EQ(entry->descriptor.uniqueID, node);
    EXPECT_EQ(entry->descriptor.deviceType, "pipewire");
    ASSERT_EQ(entry->candidates.size(), 1u);
    EXPECT_EQ(entry->candidates[0].width, 640);
    EXPECT_EQ(entry->candidates[0].supportedSampleRateRanges,
              (std::vector<CameraFrameRateRange>{{30, 30}}));

    Pictures pictures;
    const auto adapter = pictures.adapter(
        {node, VideoCaptureFormatPreference{640, 360, InputVideoScanMode::progressive, {30, 1}},
         std::nullopt});
    adapter->start({});
    ASSERT_TRUE(pictures.waitFor([&] { return pictures.samples.size() >= 3; }));
    pictures.stop(*adapter);
    std::lock_guard guard(pictures.lock);
    EXPECT_TRUE(pictures.failures.empty());
    const PixelBuffer& picture = pictures.samples.back().picture;
    ASSERT_EQ(picture.width(), 640);
    ASSERT_EQ(picture.height(), 360);
    // The first bar is white; the stride GStreamer leaves at 0 was worked out.
    for (int channel = 0; channel < 3; ++channel)
      EXPECT_NEAR(picture.row(10)[4 * 10 + channel], 255, 2);
    // No header meta: stamped at arrival, in order.
    EXPECT_LT(pictures.samples[0].descriptor.timing.presentationTime,
              pictures.samples[2].descriptor.timing.presentationTime);
  }
}

std::string testCamera() { return VORLANTIC_PIPEWIRE_TEST_CAMERA; }

TEST_F(PipeWireCamera, OurCameraWithARateRangeAndItsClockAhead) {
  const std::string node = nodeName("vorlantic-test-range");
  Peer camera({testCamera(), "--name", node, "--description", "Range Camera", "--rate-range",
               "--clock-offset-ms", "3000"});
  const auto entry = awaitListed(node);
  ASSERT_TRUE(entry.has_value());
  ASSERT_EQ(entry->candidates.size(), 1u);
  EXPECT_EQ(entry->candidates[0].supportedSampleRateRanges,
            (std::vector<CameraFrameRateRange>{{1, 60}}));
  Pictures pictures;
  const auto adapter = pictures.adapter(
      {node, VideoCaptureFormatPreference{320, 240, InputVideoScanMode::progressive, {25, 1}},
       std::nullopt});
  adapter->start({});
  ASSERT_TRUE(pictures.waitFor([&] { return !pictures.gaps.empty(); }));
  pictures.stop(*adapter);
  std::lock_guard guard(pictures.lock);
  ASSERT_EQ(pictures.gaps.size(), 1u);
  EXPECT_NEAR(static_cast<double>(pictures.gaps[0]) / 1e9, -3.0, 0.5);  // ahead of us
  ASSERT_FALSE(pictures.samples.empty());
  EXPECT_NEAR(pictures.samples.back().picture.row(120)[4 * 160], 193, 2);  // luma 180
}

struct States {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> seen;
  OperatorSourceStatusHandler handler() {
    return [this](const OperatorSourceLifecycleState& state) {
      std::lock_guard guard(lock);
      const auto* offline = std::get_if<OperatorSourceLifecycleState::Offline>(&state.value());
      seen.push_back(offline ? "offline: " + offline->text : std::string(state.journalWord()));
      changed.notify_all();
    };
  }
  // The next report after `from` that reads `word`.
  bool waitFor(const std::string& word, std::size_t& from) {
    std::unique_lock guard(lock);
    const bool found = changed.wait_for(guard, 20s, [&] {
      return std::find(seen.begin() + static_cast<std::ptrdiff_t>(std::min(from, seen.size())),
                       seen.end(), word) != seen.end();
    });
    if (found)
      from = static_cast<std::size_t>(
                 std::find(seen.begin() + static_cast<std::ptrdiff_t>(from), seen.end(), word) -
                 seen.begin()) +
             1;
    return found;
  }
};

TEST_F(PipeWireCamera, OurCameraStallsResumesAndGoesAway) {
  const std::string node = nodeName("vorlantic-test-camera");
  auto camera = std::make_unique<Peer>(std::vector<std::string>{testCamera(), "--name", node});
  ASSERT_TRUE(awaitListed(node).has_value());
  const auto hub = LiveVideoFrameStore::make();
  const ShowInput input = testsupport::input(1, "Cam", UVCInputSettings{node, {}, {}});
  States states;
  const auto session = OperatorCameraSourceSession::make(input, hub, {}, states.handler());
  session->start();
  std::size_t at = 0;
  ASSERT_TRUE(states.waitFor("Live", at));
  ASSERT_TRUE(testsupport::waitUntil([&] { return hub->latestFrame(input.id).has_value(); }, 10s));

  camera->signal(SIGSTOP);
  ASSERT_TRUE(states.waitFor("Reconnecting", at));
  // Resumed while the rebuilt capture waits for its camera.
  ASSERT_TRUE(states.waitFor("Starting", at));
  camera->signal(SIGCONT);
  ASSERT_TRUE(states.waitFor("Live", at));
  ASSERT_TRUE(testsupport::waitUntil([&] { return hub->latestFrame(input.id).has_value(); }, 10s));

  camera.reset();  // killed
  ASSERT_TRUE(states.waitFor("offline: Video device " + node + " is unavailable.", at));
  session->stop();
}

// Every node the backend sees, our own virtual camera's too (the catalog leaves it out).
bool backendLists(const std::string& node) {
  PipeWireCameraBackend backend(nullptr);
  for (const CameraDeviceEntry& entry : backend.devices())
    if (entry.nodeName == node) return true;
  return false;
}

TEST_F(PipeWireCamera, ANewCameraNodeIsAHotPlugNotice) {
  const std::string before = nodeName("vorlantic-test-before");
  Peer present({testCamera(), "--name", before});
  ASSERT_TRUE(awaitListed(before).has_value());

  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> seen;
  PipeWireCameraBackend backend(nullptr);
  auto watch = backend.watchConnections([&](const std::string& node) {
    std::lock_guard guard(lock);
    seen.push_back(node);
    changed.notify_all();
  });
  ASSERT_NE(watch, nullptr);
  // Our own virtual camera appears first and is no notice; then someone else's camera is.
  // The registry announces in order, so a notice for the first, or for the camera that
  // was there before the watch, would have come before the second's.
  const std::string own = std::string(CameraDeviceCatalog::ownVirtualCameraNodePrefix) + "Camera-" +
                          std::to_string(getpid());
  Peer ownCamera({testCamera(), "--name", own});
  ASSERT_TRUE(testsupport::waitUntil([&] { return backendLists(own); }, 10s, 100ms));
  const std::string after = nodeName("vorlantic-test-after");
  Peer plugged({testCamera(), "--name", after});
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, 15s, [&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<std::string>{after});
  }

  // Through the catalog it is the hot-plug notice, on the watcher's queue.
  SerialQueue queue("camera-watch-test");
  int notices = 0;
  auto notice = CameraDeviceCatalog::watchConnections(queue, [&] {
    EXPECT_TRUE(queue.isCurrent());
    std::lock_guard guard(lock);
    ++notices;
    changed.notify_all();
  });
  const std::string third = nodeName("vorlantic-test-third");
  Peer another({testCamera(), "--name", third});
  std::unique_lock guard(lock);
  EXPECT_TRUE(changed.wait_for(guard, 15s, [&] { return notices >= 1; }));
}

}  // namespace
}  // namespace vorlantic::camera_capture_pipewire_test
