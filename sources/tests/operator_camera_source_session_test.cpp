// The camera session over the fake V4L2 layer: its refusals, its lifecycle through a stall,
// a rebuild and an unplugged camera, on virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "model/tests/numbered_values.h"
#include "platform/testing/virtual_time.h"
#include "sources/capture/operator_camera_source_session.h"
#include "sources/capture/v4l2_camera_backend.h"
#include "sources/tests/fake_v4l2_device.h"
#include "video/hub/live_video_frame_store.h"

namespace vorlantic::operator_camera_source_session_test {
namespace {

using namespace std::chrono_literals;
using cameratesting::FakeV4L2Camera;
using cameratesting::FakeV4L2DeviceLayer;

FakeV4L2Camera camera() {
  FakeV4L2Camera made;
  made.node = {"",     "Desk_SN1", "SN1",  "pci-0000:00:14.0-usb-0:1:1.0",
               "1d6b", "0102",     "Acme", "Desk"};
  made.card = "Desk";
  made.formats = {{V4L2_PIX_FMT_NV12, {{320, 240, false, {{1, 30}}, {}}}}};
  return made;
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
  // Bounded wait for a report that comes from another thread.
  bool waitFor(std::size_t count) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 10s, [&] { return seen.size() >= count; });
  }
  bool waitForOffline() {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 10s,
                            [&] { return !seen.empty() && seen.back().rfind("offline", 0) == 0; });
  }
  std::vector<std::string> all() {
    std::lock_guard guard(lock);
    return seen;
  }
};

class OperatorCameraSession : public ::testing::Test {
 protected:
  void SetUp() override {
    layer = std::make_shared<FakeV4L2DeviceLayer>();
    CameraDeviceCatalog::setBackends({std::make_shared<V4L2CameraBackend>(layer)});
  }
  void TearDown() override { CameraDeviceCatalog::setBackends({}); }
  std::shared_ptr<FakeV4L2DeviceLayer> layer;
};

TEST_F(OperatorCameraSession, GoesOfflineWithItsTexts) {
  struct Case {
    const char* what;
    ShowInput input;
    std::function<void(FakeV4L2Camera&)> setUp;
    std::string expected;
  };
  ShowInput tooLong = testsupport::input(1, "Cam", UVCInputSettings{"Desk_SN1", {}, {}});
  tooLong.synchronizationDelay.milliseconds = 4001;
  ShowInput negative = tooLong;
  negative.synchronizationDelay.milliseconds = -5;
  const std::vector<Case> cases{
      {"not a camera", testsupport::input(1, "Image", ImageInputSettings{}), [](FakeV4L2Camera&) {},
       "offline: The configured source is not a camera input."},
      {"a node we may not open", testsupport::input(1, "Cam", UVCInputSettings{"Desk_SN1", {}, {}}),
       [](FakeV4L2Camera& c) { c.openError = EACCES; }, "offline: Camera access was not granted."},
      {"too long a delay", tooLong, [](FakeV4L2Camera&) {},
       "offline: Requested source delay 4001 ms exceeds the configured maximum of 4000 ms."},
      {"a negative delay", negative, [](FakeV4L2Camera&) {},
       "offline: Requested source delay cannot be negative; received -5 ms."},
      {"not connected", testsupport::input(1, "Cam", UVCInputSettings{"usb-gone", {}, {}}),
       [](FakeV4L2Camera&) {}, "offline: Video device usb-gone is unavailable."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    layer->cameras.clear();
    c.setUp(*layer->add("/dev/video0", camera()));
    States states;
    const auto session = OperatorCameraSourceSession::make(c.input, {}, {}, states.handler());
    session->start();
    ASSERT_TRUE(states.waitForOffline());
    EXPECT_EQ(states.all().back(), c.expected);
    const std::size_t reports = states.all().size();
    // A camera session that went offline never starts again.
    if (c.input.source.as<UVCInputSettings>()) session->start();
    session->stop();
    ASSERT_TRUE(states.waitFor(reports + 1));
    EXPECT_EQ(states.all().size(), reports + 1);
    EXPECT_EQ(states.all().back(), "Stopped");
  }
}

TEST_F(OperatorCameraSession, RebuildsAfterAStallAndGoesOfflineWhenUnplugged) {
  VirtualTimeEnvironment time;
  auto desk = layer->add("/dev/video0", camera());
  const auto hub = LiveVideoFrameStore::make();
  const ShowInput input = testsupport::input(1, "Cam", UVCInputSettings{"Desk_SN1", {}, {}});
  States states;
  const auto session = OperatorCameraSourceSession::make(input, hub, {}, states.handler());
  session->start();
  time.runUntilIdle();
  ASSERT_TRUE(states.waitFor(3));
  EXPECT_EQ(states.all(), (std::vector<std::string>{"Starting", "Starting", "Live"}));

  std::vector<std::uint8_t> grey(320 * 240 * 3 / 2, 128);
  ASSERT_TRUE(desk->deliver(grey));
  // The picture leaves the delay line on its next poll.
  for (int i = 0; i < 200 && !hub->latestFrame(input.id); ++i) time.fastForwardBy(5ms);
  ASSERT_TRUE(hub->latestFrame(input.id).has_value());

  // No picture for 2 s: reconnecting at the next liveness tick, the picture withdrawn;
  // 1 s later a rebuild.
  time.fastForwardBy(2300ms);
  ASSERT_TRUE(states.waitFor(4)) << ::testing::PrintToString(states.all());
  EXPECT_EQ(states.all()[3], "Reconnecting");
  EXPECT_FALSE(hub->latestFrame(input.id).has_value());
  time.fastForwardBy(1000ms);
  time.runUntilIdle();
  ASSERT_TRUE(states.waitFor(6));
  EXPECT_EQ(states.all()[4], "Starting");
  EXPECT_EQ(states.all()[5], "Live");

  // Unplugged: the next rebuild cannot find it.
  layer->cameras.clear();
  time.fastForwardBy(2100ms);
  time.fastForwardBy(1000ms);
  time.runUntilIdle();
  ASSERT_TRUE(states.waitFor(9));
  EXPECT_EQ(states.all()[6], "Reconnecting");
  EXPECT_EQ(states.all().back(), "offline: Video device Desk_SN1 is unavailable.");
  session->stop();
  time.runUntilIdle();
}

TEST(OperatorCameraSessionTexts, DeviceClockLine) {
  EXPECT_EQ(OperatorCameraSourceSession::deviceClockLine("Cam 2", 2'460'000'000),
            "Cam 2 [CAMERA]: its device times pictures 2.5 s behind this computer's clock, so "
            "they are timed as they arrive; its sync delay works from there");
  EXPECT_EQ(OperatorCameraSourceSession::deviceClockLine("Cam", -3'000'000'000),
            "Cam [CAMERA]: its device times pictures 3.0 s ahead of this computer's clock, so "
            "they are timed as they arrive; its sync delay works from there");
}

}  // namespace
}  // namespace vorlantic::operator_camera_source_session_test
