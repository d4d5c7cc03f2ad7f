#pragma once

// Cameras as V4L2 capture nodes: listed with QUERYCAP, ENUM_FMT, ENUM_FRAMESIZES and
// ENUM_FRAMEINTERVALS, opened with S_FMT and S_PARM, streamed from four mapped buffers by
// a poll thread that hands on the newest ready buffer and requeues the rest as dropped.

#include <memory>

#include "sources/capture/camera_device_catalog.h"
#include "sources/capture/v4l2_device.h"

namespace vorlantic {

class V4L2CameraBackend final : public CameraBackend {
 public:
  static constexpr int bufferCount = 4;

  explicit V4L2CameraBackend(std::shared_ptr<V4L2DeviceLayer> layer);

  std::vector<CameraDeviceEntry> devices() override;
  std::unique_ptr<CameraStream> open(const CameraDeviceEntry& device,
                                     const CameraStreamRequest& request,
                                     CameraStreamHandlers handlers) override;
  std::shared_ptr<void> watchConnections(
      std::function<void(const std::string& device)> connected) override;

  // The entry of one node: none when it is not a capture device we can use.
  std::optional<CameraDeviceEntry> entry(const V4L2DeviceNode& node);
  V4L2DeviceLayer& layer() { return *layer_; }

 private:
  std::shared_ptr<V4L2DeviceLayer> layer_;
};

}  // namespace vorlantic
