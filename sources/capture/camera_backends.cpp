#include <memory>
#include <vector>

#include "sources/capture/v4l2_camera_backend.h"

namespace vorlantic {

std::vector<std::shared_ptr<CameraBackend>> makeStandardCameraBackends() {
  return {std::make_shared<V4L2CameraBackend>(V4L2DeviceLayer::system())};
}

}  // namespace vorlantic
