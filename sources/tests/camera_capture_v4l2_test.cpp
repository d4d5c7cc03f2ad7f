// The V4L2 backend and the capture adapter over the fake device layer: listing, opening in
// the saved format, pictures converted and stamped, and the device's refusals and loss.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/host_clock.h"
#include "platform/serial_queue.h"
#include "platform/testing/allocation_counter.h"
#include "platform/testing/virtual_time.h"
#include "sources/capture/camera_capture_adapter.h"
#include "sources/capture/v4l2_camera_backend.h"
#include "sources/tests/fake_v4l2_device.h"

namespace vorlantic::camera_capture_v4l2_test {
namespace {

using namespace std::chrono_literals;
using cameratesting::FakeV4L2Camera;
using cameratesting::FakeV4L2DeviceLayer;
using cameratesting::FakeV4L2Size;

constexpr std::uint32_t grey = v4l2_fourcc('G', 'R', 'E', 'Y');

FakeV4L2Camera deskCamera() {
  FakeV4L2Camera camera;
  camera.node = {
      "", "Acme_Desk_Cam_SN42", "SN42", "pci-0000:00:14.0-usb-0:1:1.0", "1D6B", "0102", "Acme", ""};
  camera.card = "Acme Desk Cam";
  camera.node.product = "Acme Desk Cam";
  camera.formats = {
      {V4L2_PIX_FMT_MJPEG, {{1920, 1080, false, {{1, 30}, {1, 15}}, {}}}},
      {grey, {{640, 480, false, {{1, 30}}, {}}}},
      {V4L2_PIX_FMT_YUYV,
       {{640, 360, false, {{1, 30}, {1001, 30000}}, {}},
        {1280, 720, false, {}, std::pair{v4l2_fract{1, 60}, v4l2_fract{1, 5}}}}},
      {V4L2_PIX_FMT_NV12, {{1280, 720, false, {{1, 25}}, {}}, {320, 240, true, {{1, 30}}, {}}}},
  };
  return camera;
}

// Everything a capture reports, awaited by its events.
struct Recorder {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<CameraCaptureStatus> statuses;
  std::vector<CameraCapturedSample> samples;
  std::vector<std::int64_t> clockGaps;
  int drops = 0;
  std::optional<std::optional<CameraCaptureError>> started;

  template <class Ready>
  bool waitFor(Ready ready) {
    std::unique_lock guard(lock);
    // Bounded: a capture that never reports fails the test rather than hanging it.
    return changed.wait_for(guard, 10s, [&] { return ready(); });
  }
  std::shared_ptr<CameraCaptureAdapter> adapter(UVCInputSettings settings) {
    return CameraCaptureAdapter::make(
        Uuid::random(), std::move(settings),
        [this](const CameraCapturedSample& sample) {
          std::lock_guard guard(lock);
          samples.push_back(sample);
          changed.notify_all();
        },
        [this](const CameraCaptureStatus& status) {
          std::lock_guard guard(lock);
          statuses.push_back(status);
          changed.notify_all();
        },
        [this](MediaStreamKind) {
          std::lock_guard guard(lock);
          ++drops;
          changed.notify_all();
        },
        [this](std::int64_t gap) {
          std::lock_guard guard(lock);
          clockGaps.push_back(gap);
          changed.notify_all();
        });
  }
  void start(CameraCaptureAdapter& adapter) {
    adapter.start([this](const std::optional<CameraCaptureError>& error) {
      std::lock_guard guard(lock);
      started = error;
      changed.notify_all();
    });
    ASSERT_TRUE(waitFor([&] { return started.has_value(); }));
  }
  std::optional<std::string> failure() {
    std::lock_guard guard(lock);
    if (!started || !*started) return std::nullopt;
    return std::string((*started)->what());
  }
};

class CameraCaptureV4L2 : public ::testing::Test {
 protected:
  void SetUp() override {
    layer = std::make_shared<FakeV4L2DeviceLayer>();
    backend = std::make_shared<V4L2CameraBackend>(layer);
    CameraDeviceCatalog::setBackends({backend});
  }
  void TearDown() override { CameraDeviceCatalog::setBackends({}); }

  std::shared_ptr<FakeV4L2DeviceLayer> layer;
  std::shared_ptr<V4L2CameraBackend> backend;
};

std::vector<std::uint8_t> solidNV12(int width, int height, std::uint8_t y, std::uint8_t cb,
                                    std::uint8_t cr, int stride) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * height * 3 / 2, y);
  for (std::size_t i = static_cast<std::size_t>(stride) * height; i + 1 < bytes.size(); i += 2) {
    bytes[i] = cb;
    bytes[i + 1] = cr;
  }
  (void)width;
  return bytes;
}

TEST_F(CameraCaptureV4L2, ListsWhatWeConvertInOurOrder) {
  layer->add("/dev/video0", deskCamera());
  FakeV4L2Camera metadata = deskCamera();
  metadata.capabilities = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  layer->add("/dev/video1", metadata);

  const std::vector<CameraDeviceEntry> entries = CameraDeviceCatalog::entries();
  ASSERT_EQ(entries.size(), 1u);  // the metadata node is not a camera
  const CameraDeviceEntry& desk = entries[0];
  EXPECT_EQ(desk.descriptor, (CameraDeviceDescriptor{"Acme_Desk_Cam_SN42", "Acme Desk Cam", "Acme",
                                                     "1d6b:0102", MediaStreamKind::video, "v4l2"}));
  struct Expected {
    CameraPixelFormat format;
    int width, height;
    std::vector<CameraFrameRateRange> ranges;
  };
  const double ntsc = 30000.0 / 1001;
  const std::vector<Expected> expected{
      {CameraPixelFormat::nv12, 1280, 720, {{25, 25}}},
      {CameraPixelFormat::nv12, 320, 240, {{30, 30}}},  // a size range at its largest
      {CameraPixelFormat::yuyv, 640, 360, {{30, 30}, {ntsc, ntsc}}},
      {CameraPixelFormat::yuyv, 1280, 720, {{5, 60}}},  // stepwise intervals: one range
      {CameraPixelFormat::mjpeg, 1920, 1080, {{30, 30}, {15, 15}}},
  };
  ASSERT_EQ(desk.candidates.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(desk.candidates[i].index, static_cast<int>(i));
    EXPECT_EQ(desk.candidatePixelFormats[i], expected[i].format);
    EXPECT_EQ(desk.candidates[i].width, expected[i].width);
    EXPECT_EQ(desk.candidates[i].height, expected[i].height);
    EXPECT_EQ(desk.candidates[i].supportedSampleRateRanges, expected[i].ranges);
  }
  const auto options = CameraDeviceCatalog::formatOptions("Acme_Desk_Cam_SN42");
  ASSERT_FALSE(options.empty());
  EXPECT_EQ(options.front().id(), "1920x1080-progressive-30-1");
  EXPECT_TRUE(CameraDeviceCatalog::formatOptions("elsewhere").empty());
}

TEST_F(CameraCaptureV4L2, OpensTheSavedFormatAndDeliversBGRA) {
  auto camera = layer->add("/dev/video0", deskCamera());
  camera->bytesPerRowPadding = 64;  // rows longer than the picture, as drivers pad them
  Recorder recorder;
  const auto adapter = recorder.adapter(
      {"Acme_Desk_Cam_SN42",
       VideoCaptureFormatPreference{1280, 720, InputVideoScanMode::progressive, {25, 1}},
       std::nullopt});
  recorder.start(*adapter);
  ASSERT_EQ(recorder.failure(), std::nullopt);
  EXPECT_EQ(camera->format.pixelformat, V4L2_PIX_FMT_NV12);  // NV12 is preferred
  EXPECT_EQ(camera->format.width, 1280u);
  EXPECT_EQ(camera->timePerFrame.numerator, 1u);
  EXPECT_EQ(camera->timePerFrame.denominator, 25u);

  // Mid grey in video range, stamped by the device on the host clock a little earlier.
  const std::int64_t stamped =
      static_cast<std::int64_t>(hostClockNanoseconds()) / 1000 * 1000 - 10'000'000;
  const timeval stamp{stamped / 1'000'000'000, stamped % 1'000'000'000 / 1000};
  ASSERT_TRUE(camera->deliver(solidNV12(1280, 720, 126, 128, 128, 1280 + 64), {}, stamp));
  ASSERT_TRUE(recorder.waitFor([&] { return !recorder.samples.empty(); }));
  {
    std::lock_guard guard(recorder.lock);
    const CameraCapturedSample& sample = recorder.samples[0];
    EXPECT_EQ(sample.descriptor.sourceID, adapter->inputID());
    EXPECT_EQ(sample.descriptor.timing.sequenceNumber, 0u);
    EXPECT_EQ(sample.descriptor.timing.presentationTime.nanoseconds(), stamped);
    EXPECT_EQ(sample.descriptor.timing.duration.nanoseconds(), 40'000'000);
    ASSERT_EQ(sample.picture.width(), 1280);
    const std::uint8_t* pixel = sample.picture.row(360) + 4 * 640;
    for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(pixel[channel], 128, 1);
    EXPECT_EQ(pixel[3], 255);
  }
  // Far from host time, pictures are timed by arrival; the third such decides.
  const timeval early{stamp.tv_sec - 5, 0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(camera->deliver(solidNV12(1280, 720, 126, 128, 128, 1344), {}, early));
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.samples.size() == std::size_t(i) + 2; }));
  }
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.clockGaps.size() == 1; }));
  {
    std::lock_guard guard(recorder.lock);
    EXPECT_GT(recorder.clockGaps[0], 4'900'000'000);  // the device runs behind
  }

  // A buffer shorter than its format is dropped and counted, never read past its end.
  const std::size_t drops = static_cast<std::size_t>(recorder.drops);
  ASSERT_TRUE(camera->deliver(solidNV12(1280, 720, 126, 128, 128, 1344), 1344 * 720));
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.drops == static_cast<int>(drops) + 1; }));
  adapter->stop();
  ASSERT_TRUE(recorder.waitFor([&] {
    return !recorder.statuses.empty() &&
           recorder.statuses.back().is<CameraCaptureStatus::Stopped>();
  }));
}

TEST_F(CameraCaptureV4L2, RefusalsBecomeTheirTexts) {
  struct Case {
    const char* what;
    std::function<void(FakeV4L2Camera&)> setUp;
    UVCInputSettings settings;
    std::string expected;
  };
  const VideoCaptureFormatPreference hd{1280, 720, InputVideoScanMode::progressive, {25, 1}};
  const std::vector<Case> cases{
      {"S_PARM refused",
       [](FakeV4L2Camera& c) { c.refusesFrameRate = true; },
       {"Acme_Desk_Cam_SN42", hd, std::nullopt},
       "The requested capture frame rate cannot be represented by the video device."},
      {"EACCES",
       [](FakeV4L2Camera& c) { c.openError = EACCES; },
       {"Acme_Desk_Cam_SN42", hd, std::nullopt},
       "Could not open the video device: Permission denied"},
      {"not connected",
       [](FakeV4L2Camera&) {},
       {"usb-elsewhere", hd, std::nullopt},
       "Video device usb-elsewhere is unavailable."},
      {"a format the camera lacks",
       [](FakeV4L2Camera&) {},
       {"Acme_Desk_Cam_SN42",
        VideoCaptureFormatPreference{1280, 720, InputVideoScanMode::progressive, {120, 1}},
        std::nullopt},
       "The requested video format is not available on this capture device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    layer->cameras.clear();
    auto camera = layer->add("/dev/video0", deskCamera());
    c.setUp(*camera);
    Recorder recorder;
    const auto adapter = recorder.adapter(c.settings);
    recorder.start(*adapter);
    EXPECT_EQ(recorder.failure(), c.expected);
    std::lock_guard guard(recorder.lock);
    ASSERT_EQ(recorder.statuses.size(), 2u);
    EXPECT_TRUE(recorder.statuses[0].is<CameraCaptureStatus::Configuring>());
    EXPECT_TRUE(recorder.statuses[1].is<CameraCaptureStatus::Failed>());
  }
}

// The camera vanishes while streaming: its pictures stop, the loss is reported once at the
// first liveness tick 2 s on, and a new picture after a restart ends it.
TEST_F(CameraCaptureV4L2, ENODEVWhileStreamingIsASignalLoss) {
  VirtualTimeEnvironment time;
  auto camera = layer->add("/dev/video0", deskCamera());
  Recorder recorder;
  const auto adapter = recorder.adapter(
      {"Acme_Desk_Cam_SN42",
       VideoCaptureFormatPreference{1280, 720, InputVideoScanMode::progressive, {25, 1}},
       std::nullopt});
  recorder.start(*adapter);
  time.runUntilIdle();
  ASSERT_EQ(recorder.failure(), std::nullopt);
  ASSERT_TRUE(camera->deliver(solidNV12(1280, 720, 16, 128, 128, 1280)));
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.samples.size() == 1; }));
  camera->unplug();
  const auto signalLosses = [&] {
    std::lock_guard guard(recorder.lock);
    return std::count_if(recorder.statuses.begin(), recorder.statuses.end(), [](const auto& s) {
      return s.template is<CameraCaptureStatus::SignalLost>();
    });
  };
  time.fastForwardBy(1900ms);
  EXPECT_EQ(signalLosses(), 0);
  time.fastForwardBy(400ms);
  EXPECT_EQ(signalLosses(), 1);
  time.fastForwardBy(5s);
  EXPECT_EQ(signalLosses(), 1);
  // A picture after the loss resumes the capture.
  adapter->handleFrame({nullptr, 0, 1280, 720, CameraPixelFormat::nv12, 1280, {}, {}});
  std::lock_guard guard(recorder.lock);
  EXPECT_TRUE(recorder.statuses.back().is<CameraCaptureStatus::Running>());
}

TEST_F(CameraCaptureV4L2, SteadyPicturesAllocateNothing) {
  layer->add("/dev/video0", deskCamera());
  std::vector<std::uint8_t> nv12 = solidNV12(1280, 720, 100, 120, 130, 1280);
  std::vector<std::uint8_t> yuyv(1280 * 720 * 2, 128);
  std::vector<PixelBuffer> held;
  held.reserve(64);
  std::uint64_t delivered = 0;
  const auto adapter = CameraCaptureAdapter::make(
      Uuid::random(), {"Acme_Desk_Cam_SN42", std::nullopt, std::nullopt},
      [&](const CameraCapturedSample& sample) {
        ++delivered;
        // The delay line holds a few pictures at once.
        if (held.size() == 3) held.erase(held.begin());
        held.push_back(sample.picture);
      },
      [](const CameraCaptureStatus&) {}, {}, [](std::int64_t) {});
  for (const auto& [bytes, format, stride] : {std::tuple{&nv12, CameraPixelFormat::nv12, 1280},
                                              std::tuple{&yuyv, CameraPixelFormat::yuyv, 2560}}) {
    const CameraFrame frame{bytes->data(), bytes->size(), 1280, 720,
                            format,        stride,        {},   33'333'333};
    for (int i = 0; i < 8; ++i) adapter->handleFrame(frame);  // the pool fills
    const std::uint64_t before = delivered;
    AllocationCounter counter;
    for (int i = 0; i < 30; ++i) adapter->handleFrame(frame);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(delivered, before + 30);
  }
}

TEST_F(CameraCaptureV4L2, AHotPlugIsTheCatalogsNoticeOnItsQueue) {
  SerialQueue queue("camera-watch-test");
  std::mutex lock;
  std::condition_variable changed;
  int notices = 0;
  auto watch = CameraDeviceCatalog::watchConnections(queue, [&] {
    EXPECT_TRUE(queue.isCurrent());
    std::lock_guard guard(lock);
    ++notices;
    changed.notify_all();
  });
  ASSERT_NE(watch, nullptr);
  // Our own virtual camera (a v4l2loopback node with its card) is no camera to bind.
  FakeV4L2Camera own = deskCamera();
  own.node.product = CameraDeviceCatalog::ownVirtualCameraCard;
  layer->plugIn("/dev/video4", own);
  layer->plugIn("/dev/video2", deskCamera());
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return notices >= 1; }));
  }
  queue.sync([] {});
  EXPECT_EQ(notices, 1);
  watch.reset();
  layer->plugIn("/dev/video3", deskCamera());
  queue.sync([] {});
  EXPECT_EQ(notices, 1);
}

// udev's own watch, where this machine lets us listen to its netlink socket: it starts,
// hears nothing here (no V4L2), and ends at once when released, though its thread waits.
TEST(V4L2SystemLayer, TheUdevWatchEndsWhenReleased) {
  auto watch = V4L2DeviceLayer::system()->watchAdditions([](const V4L2DeviceNode&) {});
  if (!watch) GTEST_SKIP() << "udev's netlink socket is not open to this process";
  watch.reset();
  SUCCEED();
}

}  // namespace
}  // namespace vorlantic::camera_capture_v4l2_test
