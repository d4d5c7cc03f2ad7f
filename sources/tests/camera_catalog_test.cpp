// The camera catalogs, format options and selection, picture times, relocation of moved
// cameras and the preview model's camera choice: pure rules, judged by tables of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "model/sources/uvc_input_settings.h"
#include "model/tests/numbered_values.h"
#include "sources/capture/camera_capture_error.h"
#include "sources/capture/camera_device_catalog.h"
#include "sources/capture/camera_device_relocation.h"
#include "sources/capture/camera_format_catalog.h"
#include "sources/capture/camera_preview_model.h"
#include "sources/capture/camera_timestamp_translator.h"

namespace vorlantic::camera_catalog_test {
namespace {

using testsupport::id;
using testsupport::input;
constexpr auto P = InputVideoScanMode::progressive;
constexpr auto I = InputVideoScanMode::interlaced;

CameraFormatCandidate candidate(int index, int width, int height, InputVideoScanMode mode,
                                std::vector<CameraFrameRateRange> ranges) {
  return {index, width, height, mode, std::move(ranges)};
}

VideoCaptureFormatPreference preference(int width, int height, InputVideoScanMode mode,
                                        std::int64_t numerator, std::int64_t denominator) {
  return {width, height, mode, {numerator, denominator}};
}

std::vector<std::string> ids(const std::vector<CameraFormatOption>& options) {
  std::vector<std::string> found;
  for (const auto& option : options) found.push_back(option.id());
  return found;
}

// The C locale writes numbers as "en" does; a test that changes it puts it back.
class NumberLocale {
 public:
  explicit NumberLocale(const char* locale) {
    if (const char* was = std::getenv("LC_ALL")) previous_ = was;
    setenv("LC_ALL", locale, 1);
  }
  ~NumberLocale() {
    if (previous_)
      setenv("LC_ALL", previous_->c_str(), 1);
    else
      unsetenv("LC_ALL");
  }

 private:
  std::optional<std::string> previous_;
};

TEST(CameraFormatCatalog, OptionsOfCandidates) {
  struct Case {
    const char* what;
    std::vector<CameraFormatCandidate> candidates;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"a range of 1 to 30 holds the standard rates up to 30, fastest first",
       {candidate(0, 1280, 720, P, {{1, 30}})},
       {"1280x720-progressive-30-1", "1280x720-progressive-30000-1001", "1280x720-progressive-25-1",
        "1280x720-progressive-24-1", "1280x720-progressive-24000-1001"}},
      {"a fixed 15 adds 15/1",
       {candidate(0, 640, 480, P, {{15, 15}})},
       {"640x480-progressive-15-1"}},
      {"a fixed 29.97 snaps to 30000/1001",
       {candidate(0, 640, 480, P, {{30000.0 / 1001, 30000.0 / 1001}})},
       {"640x480-progressive-30000-1001"}},
      {"a fixed 7.5 is 15/2",
       {candidate(0, 640, 480, P, {{7.5, 7.5}})},
       {"640x480-progressive-15-2"}},
      {"interlaced 25 frames is 50 fields",
       {candidate(0, 1920, 1080, I, {{25, 25}})},
       {"1920x1080-interlaced-50-1"}},
      {"sizes widest first, progressive before interlaced, repeats once",
       {candidate(0, 1280, 720, P, {{30, 30}}), candidate(1, 1920, 1080, I, {{25, 25}}),
        candidate(2, 1920, 1080, P, {{25, 25}}), candidate(3, 1920, 1080, P, {{25, 25}}),
        candidate(4, 1920, 1200, P, {{30, 30}})},
       {"1920x1200-progressive-30-1", "1920x1080-progressive-25-1", "1920x1080-interlaced-50-1",
        "1280x720-progressive-30-1"}},
      {"a rate that is not finite gives no option of its own",
       {candidate(
           0, 640, 480, P,
           {{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
            {std::nan(""), std::nan("")}})},
       {}},
      {"a rate whose thousandfold overflows 64 bits gives none",
       {candidate(0, 640, 480, P, {{1e17, 1e17}})},
       {}},
      {"no ranges, no options", {candidate(0, 640, 480, P, {})}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ids(CameraFormatCatalog::options(c.candidates)), c.expected);
  }
}

TEST(CameraFormatCatalog, RateSnapping) {
  struct Case {
    double rate;
    std::optional<FrameRate> expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases{
      {15, FrameRate{15, 1}},
      {7.5, FrameRate{15, 2}},
      {12.5, FrameRate{25, 2}},
      {0, FrameRate{0, 1}},
      {29.97, FrameRate{30000, 1001}},
      {59.94, FrameRate{60000, 1001}},
      {30.005, FrameRate{30, 1}},
      {23.976, FrameRate{24000, 1001}},
      {-5, FrameRate{-5, 1}},
      {inf, std::nullopt},
      {-inf, std::nullopt},
      {std::nan(""), std::nullopt},
      {9.3e15, std::nullopt},
      {9.2e15, FrameRate{9'200'000'000'000'000, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(CameraFormatCatalog::rationalFrameRate(c.rate), c.expected);
  }
}

TEST(CameraFormatCatalog, LabelsFollowTheUsersLocale) {
  const CameraFormatOption ntsc{preference(1920, 1080, P, 30000, 1001)};
  const CameraFormatOption slow{preference(640, 480, P, 15, 2)};
  const CameraFormatOption fields{preference(1920, 1080, I, 50, 1)};
  EXPECT_EQ(ntsc.id(), "1920x1080-progressive-30000-1001");
  {
    NumberLocale locale("C");
    EXPECT_EQ(ntsc.label(), "1920 × 1080 · 29.97p");
    EXPECT_EQ(slow.label(), "640 × 480 · 7.5p");
    EXPECT_EQ(fields.label(), "1920 × 1080 · 50i");
    EXPECT_EQ((CameraFormatOption{preference(3840, 2160, P, 30, 1)}.label()),
              "3840 × 2160 · 30p");  // no grouping in the sizes either
  }
  NumberLocale german("de_DE.UTF-8");
  EXPECT_EQ(ntsc.label(), "1920 × 1080 · 29,97p");
}

TEST(CameraFormatSelector, SelectsTheFirstCandidateThatServes) {
  const std::vector<CameraFormatCandidate> candidates{
      candidate(0, 1920, 1080, P, {{5, 30}}),
      candidate(1, 1920, 1080, P, {{1, 30}}),  // serves too, but comes later
      candidate(2, 1920, 1080, I, {{25, 25}}),
      candidate(3, 1280, 720, P, {{60, 60}}),
  };
  struct Case {
    VideoCaptureFormatPreference preference;
    std::optional<int> expected;
  };
  const std::vector<Case> cases{
      {preference(1920, 1080, P, 30, 1), 0},
      {preference(1920, 1080, P, 60, 1), std::nullopt},
      {preference(1920, 1080, I, 50, 1), 2},
      {preference(1920, 1080, I, 60, 1), std::nullopt},
      {preference(1280, 720, P, 60, 1), 3},
      {preference(1280, 720, I, 120, 1), std::nullopt},
      {preference(640, 480, P, 30, 1), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CameraFormatOption{c.preference}.id());
    const auto selected = CameraFormatSelector::select(c.preference, candidates);
    EXPECT_EQ(selected ? std::optional<int>(selected->index) : std::nullopt, c.expected);
  }
}

TEST(CameraFormatSelector, FrameDurations) {
  struct Case {
    VideoCaptureFormatPreference preference;
    std::optional<std::pair<std::int64_t, std::int32_t>> expected;
  };
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  const std::vector<Case> cases{
      {preference(1920, 1080, P, 30000, 1001), {{1001, 30000}}},
      {preference(1920, 1080, I, 50, 1), {{2, 50}}},
      {preference(1920, 1080, P, 0, 1), std::nullopt},
      {preference(1920, 1080, P, -30, 1), std::nullopt},
      {preference(1920, 1080, P, 30, 0), std::nullopt},
      {preference(1920, 1080, P, 30, -1), std::nullopt},
      {preference(1920, 1080, P, std::int64_t{1} << 31, 1), std::nullopt},
      {preference(1920, 1080, P, (std::int64_t{1} << 31) - 1, 1), {{1, 2147483647}}},
      {preference(1920, 1080, I, 50, big), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CameraFormatOption{c.preference}.id());
    if (!c.expected) {
      try {
        CameraFormatSelector::sampleDuration(c.preference);
        ADD_FAILURE() << "no failure";
      } catch (const CameraCaptureError& error) {
        EXPECT_STREQ(error.what(),
                     "The requested capture frame rate cannot be represented by the video device.");
      }
      continue;
    }
    const MediaTime duration = CameraFormatSelector::sampleDuration(c.preference);
    EXPECT_EQ(duration.value, c.expected->first);
    EXPECT_EQ(duration.timescale, c.expected->second);
    EXPECT_TRUE(duration.isValid());
  }
}

CameraDeviceEntry entry(std::string uniqueID, std::string name, std::string type = "v4l2",
                        std::string node = {}) {
  CameraDeviceEntry made;
  made.descriptor.uniqueID = std::move(uniqueID);
  made.descriptor.name = std::move(name);
  made.descriptor.deviceType = std::move(type);
  made.nodeName = std::move(node);
  return made;
}

std::vector<std::string> listed(const std::vector<CameraDeviceEntry>& entries) {
  std::vector<std::string> found;
  for (const auto& e : entries) found.push_back(e.descriptor.name + "|" + e.descriptor.deviceType);
  return found;
}

TEST(CameraDeviceCatalog, MergesSortsAndLeavesOutOurOwnCamera) {
  struct Case {
    const char* what;
    std::vector<std::vector<CameraDeviceEntry>> listings;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"numbers by value, case ignored; equal names by unique id",
       {{entry("b", "camera 10"), entry("z", "Camera 2"), entry("a", "Camera 2")}},
       {"Camera 2|v4l2", "Camera 2|v4l2", "camera 10|v4l2"}},
      {"a camera both backends list appears once, as PipeWire's",
       {{entry("usb-1", "Desk", "pipewire", "v4l2_input.usb-1")}, {entry("usb-1", "Desk")}},
       {"Desk|pipewire"}},
      {"our virtual camera, by card, by node name, and its PipeWire node by identity",
       {{entry("loop", "Loop node", "pipewire", "v4l2_input.loop"),
         entry("ours", "Ours", "pipewire", "fi.quolbaxen.Vorlantic.camera")},
        {entry("loop", "Vorlantic Camera"), entry("usb-2", "Real")}},
       {"Real|v4l2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(listed(CameraDeviceCatalog::merged(c.listings)), c.expected);
  }
  const auto sorted = CameraDeviceCatalog::merged(cases[0].listings);
  EXPECT_EQ(sorted[0].descriptor.uniqueID, "a");
  EXPECT_EQ(sorted[1].descriptor.uniqueID, "z");
}

TEST(CameraDeviceCatalog, IdentitiesFromUdev) {
  struct Case {
    std::string serial, serialShort, path, expected;
  };
  const std::vector<Case> cases{
      {"Logitech_C920_ABC123", "ABC123", "pci-0000:00:14.0-usb-0:1:1.0", "Logitech_C920_ABC123"},
      // Two cameras of one model without serials stay apart by their ports.
      {"Generic_Camera", "", "pci-0000:00:14.0-usb-0:2:1.0", "pci-0000:00:14.0-usb-0:2:1.0"},
      {"", "", "platform-vivid.0", "platform-vivid.0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CameraDeviceCatalog::uniqueID(c.serial, c.serialShort, c.path), c.expected);
  EXPECT_EQ(CameraDeviceCatalog::modelID("046D", "082d"), "046d:082d");
  EXPECT_EQ(CameraDeviceCatalog::modelID("", "082d"), "");
  EXPECT_EQ(CameraDeviceCatalog::modelID("46d", "082d"), "");
}

TEST(CameraTimestampTranslator, DeviceTimesAndArrival) {
  const MediaTimestamp arrival(5'000'000'000);
  EXPECT_EQ(CameraTimestampTranslator::hostTimestamp(std::nullopt, arrival), arrival);
  EXPECT_EQ(CameraTimestampTranslator::hostTimestamp(4'900'000'000, arrival).nanoseconds(),
            4'900'000'000);
  EXPECT_EQ(CameraTimestampTranslator::hostTimestamp(0, arrival).nanoseconds(), 0);
  try {
    CameraTimestampTranslator::hostTimestamp(-1, arrival);
    ADD_FAILURE() << "no failure";
  } catch (const CameraCaptureError& error) {
    EXPECT_STREQ(error.what(), "The video device produced an invalid sample timestamp.");
  }
  EXPECT_EQ(CameraTimestampTranslator::nanosecondsOf(12, 345678), 12'345'678'000);
  EXPECT_EQ(CameraTimestampTranslator::nanosecondsOf(std::numeric_limits<std::int64_t>::max(), 0),
            std::nullopt);
}

TEST(CaptureFrameClockJudge, DecidesOnTheThirdDisagreeingPicture) {
  struct Step {
    std::int64_t converted, arrival, expectedTime;
    std::optional<std::int64_t> expectedGap;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const std::int64_t s = 1'000'000'000;
  const std::vector<Case> cases{
      {"500 ms apart agrees, either way",
       {{10 * s, 10 * s + s / 2, 10 * s, {}}, {10 * s, 10 * s - s / 2, 10 * s, {}}}},
      {"two, an agreeing one, two: no decision",
       {{10 * s, 12 * s, 12 * s, {}},
        {10 * s, 12 * s, 12 * s, {}},
        {11 * s, 11 * s, 11 * s, {}},
        {10 * s, 13 * s, 13 * s, {}},
        {10 * s, 13 * s, 13 * s, {}}}},
      {"the third decides with the gap, negative when the camera runs ahead; then arrival",
       {{13 * s, 10 * s, 10 * s, {}},
        {14 * s, 11 * s, 11 * s, {}},
        {15 * s, 12 * s, 12 * s, -3 * s},
        {13 * s, 13 * s, 13 * s, {}},
        {10 * s, 14 * s, 14 * s, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureFrameClockJudge judge;
    for (const Step& step : c.steps) {
      const auto judged = judge.time(step.converted, step.arrival);
      EXPECT_EQ(judged.nanoseconds, step.expectedTime);
      EXPECT_EQ(judged.decidedGapNanoseconds, step.expectedGap);
    }
  }
}

CameraDeviceDescriptor camera(std::string uniqueID, std::string modelID = {}) {
  return {std::move(uniqueID), "Cam", "", std::move(modelID), MediaStreamKind::video, "v4l2"};
}

ShowInput cameraInput(int n, std::string saved, std::optional<std::string> model = {}) {
  return input(n, "Cam " + std::to_string(n), UVCInputSettings{std::move(saved), {}, model});
}

TEST(CameraDeviceRelocation, RebindsOnlyWhatIsUnambiguous) {
  struct Case {
    const char* what;
    std::vector<ShowInput> inputs;
    std::vector<CameraDeviceDescriptor> connected;
    std::vector<CameraDeviceRelocation::Relocation> expected;
  };
  const std::string saved = "0x14100000046d0825";
  const std::string moved = "0x1A2B0000046D0825";
  const std::vector<Case> cases{
      {"a camera whose saved camera is connected stays",
       {cameraInput(1, saved)},
       {camera(saved), camera(moved)},
       {}},
      {"the same tail on another port, letters in another case",
       {cameraInput(1, saved)},
       {camera(moved)},
       {{id(1), camera(moved)}}},
      {"the new camera is another input's saved camera",
       {cameraInput(1, saved), cameraInput(2, moved)},
       {camera(moved)},
       {}},
      {"two missing inputs of one model, one new camera",
       {cameraInput(1, saved), cameraInput(2, "0x99990000046d0825")},
       {camera(moved)},
       {}},
      {"two by model id, one new camera",
       {cameraInput(1, "a", "046d:0825"), cameraInput(2, "b", "046d:0825")},
       {camera("c", "046d:0825")},
       {}},
      {"one missing input, two matching cameras",
       {cameraInput(1, saved)},
       {camera(moved), camera("0x77770000046d0825")},
       {}},
      {"0x and 8 digits, 17, or a non-digit never match by tail",
       {cameraInput(1, "0x0000046d"), cameraInput(2, "0x1234567890000046d"),
        cameraInput(3, "0x1410000g046d0825")},
       {camera("0x0000046d"), camera("0x12345678900000046d"), camera("0x14100000046d0825")},
       {}},
      {"a saved model id matches only that model, whatever the ids",
       {cameraInput(1, "usb-old", "046d:0825")},
       {camera("usb-new", "046d:0826"), camera("pci-0000:00:14.0-usb-0:2", "046d:0825")},
       {{id(1), camera("pci-0000:00:14.0-usb-0:2", "046d:0825")}}},
      {"other inputs are ignored",
       {input(1, "Image", ImageInputSettings{}), cameraInput(2, saved)},
       {camera(moved)},
       {{id(2), camera(moved)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CameraDeviceRelocation::relocations(c.inputs, c.connected), c.expected);
  }
}

TEST(CameraPreviewModel, RestoresTheChosenCamera) {
  struct Case {
    const char* what;
    std::string current;
    std::vector<CameraDeviceDescriptor> devices;
    std::vector<ShowInput> inputs;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"no camera: empty", "", {}, {}, ""},
      {"the chosen camera is still there, other inputs notwithstanding",
       "b",
       {camera("a"), camera("b")},
       {cameraInput(1, "a")},
       "b"},
      {"unplugged: the first camera input's saved id, connected or not",
       "gone",
       {camera("a")},
       {input(1, "Image", ImageInputSettings{}), cameraInput(2, "elsewhere")},
       "elsewhere"},
      {"no camera inputs: the first listed", "", {camera("a"), camera("b")}, {}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CameraPreviewModel::restoredVideoDeviceID(c.current, c.devices, c.inputs),
              c.expected);
  }
}

TEST(CameraPreviewModel, StatusTexts) {
  CameraPreviewModel model(SourceDelayProofConfiguration::default_());
  EXPECT_EQ(model.statusText.get(), "Idle");
  EXPECT_EQ(model.videoFormatText.get(), "\u2014");
  model.refreshDevices({}, {});
  EXPECT_TRUE(model.videoDevices.get().empty());
  EXPECT_EQ(model.selectedVideoDeviceID.get(), "");
  EXPECT_EQ(model.statusText.get(), "No video devices found");
  // Cameras found later leave the text as it was.
  model.refreshDevices({}, {camera("a")});
  EXPECT_EQ(model.selectedVideoDeviceID.get(), "a");
  EXPECT_EQ(model.statusText.get(), "No video devices found");
  model.stop();
  model.stop();
  EXPECT_EQ(model.statusText.get(), "Stopped");
  EXPECT_EQ(model.delayStatusText.get(), "Stopped");
  EXPECT_FALSE(model.isRunning.get());
  EXPECT_EQ(model.videoSampleCount.get(), 0u);
}

}  // namespace
}  // namespace vorlantic::camera_catalog_test
