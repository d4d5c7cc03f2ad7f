#pragma once

// The text messages between the show and a phone running the camera app: controls the
// show sends, the camera state and battery the phone reports, and far-end bitrate warnings
// either side raises. Each message is one JSON object whose single key names its kind.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/coding/coding.h"
#include "model/coding/enum_strings.h"

namespace vorlantic {

// Every field absent leaves that setting of the phone as it is.
struct CamControl {
  std::optional<double> lens;
  std::optional<double> zoom;
  std::optional<double> zoomSeconds;
  std::optional<double> rocker;
  std::optional<bool> autofocus;
  std::optional<bool> focusLocked;
  std::optional<double> focus;
  std::optional<bool> exposureManual;
  std::optional<bool> exposureLocked;
  std::optional<double> compensation;
  std::optional<double> iso;
  std::optional<std::int64_t> shutter;  // the n of 1/n s
  std::optional<bool> whiteBalanceManual;
  std::optional<bool> whiteBalanceLocked;
  std::optional<double> kelvin;
  std::optional<double> tint;

  bool isEmpty() const { return *this == CamControl(); }
  // The fields set in `newer` replace these; those absent in it keep these.
  CamControl merging(const CamControl& newer) const;

  bool operator==(const CamControl&) const = default;
};

struct CamBattery {
  std::int64_t percent = 0;
  bool charging = false;
  bool operator==(const CamBattery&) const = default;
};

// What a phone reports of its camera; a key it leaves out takes the default here.
struct CamState {
  bool allowsControl = true;
  bool front = false;
  std::vector<double> lenses;
  double lens = 1;
  double zoom = 1;
  std::optional<double> zoomTarget;
  double zoomMinimum = 1;
  double zoomMaximum = 1;
  bool autofocus = true;
  bool focusLocked = false;
  double focus = 0.5;
  bool focusesByHand = false;
  bool exposureManual = false;
  bool exposureLocked = false;
  double compensation = 0;
  double iso = 0;
  double shutterSeconds = 0;
  double isoMinimum = 0;
  double isoMaximum = 0;
  double manualISO = 400;
  std::int64_t manualShutter = 100;
  bool takesManualExposure = true;
  bool whiteBalanceManual = false;
  bool whiteBalanceLocked = false;
  double kelvin = 5600;
  double tint = 0;
  double currentKelvin = 0;
  double currentTint = 0;
  std::optional<CamBattery> battery;

  bool operator==(const CamState&) const = default;
};

struct FarWarning {
  enum class Source { vorlantic, relay };

  std::int64_t kbps = 0;  // never negative
  std::optional<Source> from;

  bool operator==(const FarWarning&) const = default;
};

template <>
struct EnumStrings<FarWarning::Source> {
  static constexpr std::pair<FarWarning::Source, std::string_view> values[] = {
      {FarWarning::Source::vorlantic, "vorlantic"},
      {FarWarning::Source::relay, "relay"},
  };
};

VORLANTIC_CODABLE(CamControl);
VORLANTIC_CODABLE(CamBattery);
VORLANTIC_CODABLE(CamState);
VORLANTIC_CODABLE(FarWarning);

namespace CamControlMessage {

struct Control {
  CamControl control;
  bool operator==(const Control&) const = default;
};
struct Camera {
  CamState camera;
  bool operator==(const Camera&) const = default;
};
struct Far {
  FarWarning far;
  bool operator==(const Far&) const = default;
};

// The message text, keys sorted and absent fields left out; "{}" when it cannot be
// written.
std::string text(const Control& message);
std::string text(const Far& message);
// A camera message's state; none for any other text, for a "camera" of null (a phone
// with no camera to report) and for a state with a field of the wrong type.
std::optional<CamState> state(std::string_view text);
// A far message's warning, or none.
std::optional<FarWarning> farWarning(std::string_view text);

}  // namespace CamControlMessage

}  // namespace vorlantic
