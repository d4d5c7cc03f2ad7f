#pragma once

// The failures, statuses and counters of one camera capture, with the operator's texts.

#include <cstdint>
#include <string>
#include <variant>

#include "platform/error.h"

namespace vorlantic {

class CameraCaptureError : public Error {
 public:
  enum class Code {
    videoDeviceUnavailable,
    couldNotCreateDeviceInput,
    couldNotAddVideoInput,
    couldNotAddVideoOutput,
    requestedVideoFormatUnavailable,
    invalidRequestedFrameRate,
    synchronizationClockUnavailable,
    invalidSampleTimestamp,
    invalidSampleDuration,
    sessionDidNotStart,
  };

  // The device id asked for.
  static CameraCaptureError videoDeviceUnavailable(const std::string& id);
  // The system's reason.
  static CameraCaptureError couldNotCreateDeviceInput(const std::string& reason);
  static CameraCaptureError of(Code code);

  Code code() const noexcept { return code_; }
  // The id or the reason; empty for the other cases.
  const std::string& text() const noexcept { return text_; }
  bool operator==(const CameraCaptureError& other) const {
    return code_ == other.code_ && text_ == other.text_;
  }

 private:
  CameraCaptureError(Code code, std::string text, std::string description)
      : Error(std::move(description)), code_(code), text_(std::move(text)) {}
  Code code_;
  std::string text_;
};

// What a capture reports. `idle` is the state before any start and is never reported.
struct CameraCaptureStatus {
  struct Failed {
    CameraCaptureError error;
    bool operator==(const Failed&) const = default;
  };
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Configuring {
    bool operator==(const Configuring&) const = default;
  };
  struct Running {
    bool operator==(const Running&) const = default;
  };
  struct SignalLost {
    bool operator==(const SignalLost&) const = default;
  };
  struct Stopped {
    bool operator==(const Stopped&) const = default;
  };
  std::variant<Failed, Idle, Configuring, Running, SignalLost, Stopped> value = Idle{};

  static CameraCaptureStatus failed(CameraCaptureError error) { return {Failed{std::move(error)}}; }
  static CameraCaptureStatus configuring() { return {Configuring{}}; }
  static CameraCaptureStatus running() { return {Running{}}; }
  static CameraCaptureStatus signalLost() { return {SignalLost{}}; }
  static CameraCaptureStatus stopped() { return {Stopped{}}; }
  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value);
  }
  bool operator==(const CameraCaptureStatus&) const = default;
};

struct CameraCaptureStatistics {
  std::uint64_t videoSampleCount = 0;
  std::uint64_t droppedVideoSampleCount = 0;
  bool operator==(const CameraCaptureStatistics&) const = default;
};

}  // namespace vorlantic
