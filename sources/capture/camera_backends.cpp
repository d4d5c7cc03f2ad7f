#include <memory>
#include <vector>

#include "sources/capture/pipewire_camera_backend.h"
#include "sources/capture/v4l2_camera_backend.h"

namespace vorlantic {

// PipeWire first: a camera both list opens through it.
std::vector<std::shared_ptr<CameraBackend>> makeStandardCameraBackends() {
  return {std::make_shared<PipeWireCameraBackend>(V4L2DeviceLayer::system()),
          std::make_shared<V4L2CameraBackend>(V4L2DeviceLayer::system())};
}

}  // namespace vorlantic
