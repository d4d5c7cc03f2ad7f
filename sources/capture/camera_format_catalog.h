#pragma once

// The cameras as they are listed for choice, the formats a camera can be set to (as
// options with a stable id and a label), and which of a camera's own formats serves a
// saved format preference.

#include <optional>
#include <string>
#include <vector>

#include "model/media/media_timing.h"
#include "model/show/video_settings.h"
#include "model/sources/video_capture_format_preference.h"

namespace vorlantic {

// One camera as listed for choice.
struct CameraDeviceDescriptor {
  // What the show stores: udev's serial or bus path, the same through either backend.
  std::string uniqueID;
  std::string name;
  std::string manufacturer;
  // "vvvv:pppp" in lower-case hexadecimal, or empty.
  std::string modelID;
  MediaStreamKind mediaKind = MediaStreamKind::video;
  // "v4l2" or "pipewire": the backend the camera opens through.
  std::string deviceType;

  bool operator==(const CameraDeviceDescriptor&) const = default;
};

// Frames per second, both ends included.
struct CameraFrameRateRange {
  double minimum = 0;
  double maximum = 0;
  bool contains(double rate) const { return minimum <= rate && rate <= maximum; }
  bool operator==(const CameraFrameRateRange&) const = default;
};

// One of a camera's own formats.
struct CameraFormatCandidate {
  int index = 0;  // in the camera's format list
  int width = 0;
  int height = 0;
  InputVideoScanMode scanMode = InputVideoScanMode::progressive;
  std::vector<CameraFrameRateRange> supportedSampleRateRanges;

  bool operator==(const CameraFormatCandidate&) const = default;
};

struct CameraFormatOption {
  VideoCaptureFormatPreference preference;

  // "1920x1080-progressive-30000-1001"
  std::string id() const;
  // "1920 × 1080 · 29.97p", the rate in the user's locale with up to two decimals.
  std::string label() const;
  bool operator==(const CameraFormatOption&) const = default;
};

namespace CameraFormatCatalog {

// 24000/1001, 24, 25, 30000/1001, 30, 50, 60000/1001, 60.
const std::vector<FrameRate>& standardFrameRates();

// A device rate (frames or fields per second) as a rational: a standard rate within 0.01,
// else thousandths reduced. None for a rate that is not finite or whose thousandfold value
// does not fit in 64 bits.
std::optional<FrameRate> rationalFrameRate(double rate);

// Every preference the candidates serve, without repeats: widest first, then tallest,
// progressive before interlaced, fastest first.
std::vector<CameraFormatOption> options(const std::vector<CameraFormatCandidate>& candidates);

}  // namespace CameraFormatCatalog

namespace CameraFormatSelector {

// The first candidate, in the camera's order, of the preference's size and scan mode with
// a range holding its rate (halved for interlaced).
std::optional<CameraFormatCandidate> select(const VideoCaptureFormatPreference& preference,
                                            const std::vector<CameraFormatCandidate>& candidates);

// The frame duration to ask the device for: denominator (doubled when interlaced) over a
// timescale of the numerator. Throws CameraCaptureError invalidRequestedFrameRate.
MediaTime sampleDuration(const VideoCaptureFormatPreference& preference);

}  // namespace CameraFormatSelector

}  // namespace vorlantic
