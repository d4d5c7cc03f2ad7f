#pragma once

// Cameras as PipeWire Video/Source nodes (what WirePlumber's camera monitors and the
// camera portal publish): each EnumFormat entry of a node we can convert is one format
// candidate, and a camera is captured by a pw_stream that targets the node by name.

#include <memory>

#include "sources/capture/camera_device_catalog.h"
#include "sources/capture/v4l2_device.h"

namespace vorlantic {

class PipeWireCameraBackend final : public CameraBackend {
 public:
  // How long a stream may take from connecting to its first negotiated format.
  static constexpr int streamingTimeoutMilliseconds = 3000;

  // The V4L2 layer gives a node that names a V4L2 device that device's identity.
  explicit PipeWireCameraBackend(std::shared_ptr<V4L2DeviceLayer> v4l2);

  std::vector<CameraDeviceEntry> devices() override;
  std::unique_ptr<CameraStream> open(const CameraDeviceEntry& device,
                                     const CameraStreamRequest& request,
                                     CameraStreamHandlers handlers) override;
  std::shared_ptr<void> watchConnections(
      std::function<void(const std::string& device)> connected) override;

 private:
  std::shared_ptr<V4L2DeviceLayer> v4l2_;
};

}  // namespace vorlantic
