#pragma once

// The camera list and chosen camera of the camera setup, with the status texts and
// counters of a camera preview. One per open show, on the main thread. No operation of
// this build starts a preview: the counters keep their first values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/input/show_input.h"
#include "platform/observation.h"
#include "sources/capture/camera_format_catalog.h"
#include "sources/framework/source_delay_buffer.h"
#include "sources/framework/source_delay_configuration.h"

namespace vorlantic {

class CameraPreviewModel {
 public:
  static constexpr const char* noDevicesText = "No video devices found";

  explicit CameraPreviewModel(SourceDelayProofConfiguration delayProofConfiguration)
      : delayProofConfiguration_(delayProofConfiguration) {}

  const SourceDelayProofConfiguration& delayProofConfiguration() const {
    return delayProofConfiguration_;
  }

  Observable<std::vector<CameraDeviceDescriptor>> videoDevices;
  Observable<std::string> selectedVideoDeviceID;
  Observable<std::string> statusText{"Idle"};
  Observable<std::string> delayStatusText{"Idle"};
  Observable<std::uint64_t> videoSampleCount{0};
  Observable<std::uint64_t> delayedVideoSampleCount{0};
  Observable<std::uint64_t> droppedVideoSampleCount{0};
  Observable<std::string> videoFormatText{"\u2014"};
  Observable<std::optional<SourceDelayBufferStatistics>> delayBufferStatistics;
  Observable<bool> isRunning{false};
  Observable<bool> isActive{false};

  // Re-reads the cameras (CameraDeviceCatalog::videoDevices()) and restores the choice.
  void refreshDevices(const std::vector<ShowInput>& inputs);
  // The listed cameras given: what refreshDevices does with them.
  void refreshDevices(const std::vector<ShowInput>& inputs,
                      std::vector<CameraDeviceDescriptor> devices);
  // The current choice while it is listed; else the first camera input's saved id; else
  // the first listed camera; else empty.
  static std::string restoredVideoDeviceID(const std::string& current,
                                           const std::vector<CameraDeviceDescriptor>& devices,
                                           const std::vector<ShowInput>& inputs);
  void stop();
  // Nothing is previewed in this build, so there is no delay line to change.
  void updateSynchronizationDelay(const std::vector<ShowInput>&) {}

 private:
  SourceDelayProofConfiguration delayProofConfiguration_;
};

}  // namespace vorlantic
