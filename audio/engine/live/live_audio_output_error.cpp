#include "audio/engine/live/live_audio_output_error.h"

namespace vorlantic {

namespace {

const char* outputErrorText(LiveAudioOutputError::Kind kind) {
  switch (kind) {
    case LiveAudioOutputError::Kind::invalidPlayoutConfiguration:
      return "The Show audio sample rate and playout buffer produce an invalid frame count.";
    case LiveAudioOutputError::Kind::missingDeviceUID:
      return "The selected PipeWire device has no saved UID.";
  }
  return "";
}

}  // namespace

LiveAudioOutputError::LiveAudioOutputError(Kind kind) : Error(outputErrorText(kind)), kind_(kind) {}

}  // namespace vorlantic
