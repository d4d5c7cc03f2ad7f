#pragma once

#include "platform/error.h"

namespace vorlantic {

// The live audio output controller's error; its description is the operator's sentence.
class LiveAudioOutputError : public Error {
 public:
  enum class Kind { invalidPlayoutConfiguration, missingDeviceUID };

  explicit LiveAudioOutputError(Kind kind);

  Kind kind() const noexcept { return kind_; }
  bool operator==(const LiveAudioOutputError& other) const { return kind_ == other.kind_; }

 private:
  Kind kind_;
};

}  // namespace vorlantic
