#include "sources/capture/camera_capture_error.h"

namespace vorlantic {

CameraCaptureError CameraCaptureError::videoDeviceUnavailable(const std::string& id) {
  return {Code::videoDeviceUnavailable, id, "Video device " + id + " is unavailable."};
}

CameraCaptureError CameraCaptureError::couldNotCreateDeviceInput(const std::string& reason) {
  return {Code::couldNotCreateDeviceInput, reason, "Could not open the video device: " + reason};
}

CameraCaptureError CameraCaptureError::of(Code code) {
  switch (code) {
    case Code::videoDeviceUnavailable:
      return videoDeviceUnavailable({});
    case Code::couldNotCreateDeviceInput:
      return couldNotCreateDeviceInput({});
    case Code::couldNotAddVideoInput:
      return {code, {}, "The capture session rejected the selected video input."};
    case Code::couldNotAddVideoOutput:
      return {code, {}, "The capture session rejected its video output."};
    case Code::requestedVideoFormatUnavailable:
      return {code, {}, "The requested video format is not available on this capture device."};
    case Code::invalidRequestedFrameRate:
      return {
          code, {}, "The requested capture frame rate cannot be represented by the video device."};
    case Code::synchronizationClockUnavailable:
      return {code, {}, "The capture session did not provide a synchronization clock."};
    case Code::invalidSampleTimestamp:
      return {code, {}, "The video device produced an invalid sample timestamp."};
    case Code::invalidSampleDuration:
      return {code, {}, "The video device produced an invalid sample duration."};
    case Code::sessionDidNotStart:
      return {code, {}, "The capture session did not start."};
  }
  return {code, {}, {}};
}

}  // namespace vorlantic
