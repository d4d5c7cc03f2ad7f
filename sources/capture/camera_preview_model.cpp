#include "sources/capture/camera_preview_model.h"

#include "model/sources/uvc_input_settings.h"
#include "sources/capture/camera_device_catalog.h"

namespace vorlantic {

void CameraPreviewModel::refreshDevices(const std::vector<ShowInput>& inputs) {
  refreshDevices(inputs, CameraDeviceCatalog::videoDevices());
}

void CameraPreviewModel::refreshDevices(const std::vector<ShowInput>& inputs,
                                        std::vector<CameraDeviceDescriptor> devices) {
  const std::string chosen = restoredVideoDeviceID(selectedVideoDeviceID.get(), devices, inputs);
  const bool isEmpty = devices.empty();
  videoDevices.set(std::move(devices));
  selectedVideoDeviceID.set(chosen);
  if (isEmpty) statusText.set(noDevicesText);
}

std::string CameraPreviewModel::restoredVideoDeviceID(
    const std::string& current, const std::vector<CameraDeviceDescriptor>& devices,
    const std::vector<ShowInput>& inputs) {
  for (const auto& device : devices)
    if (device.uniqueID == current) return current;
  for (const ShowInput& input : inputs)
    if (const auto* camera = input.source.as<UVCInputSettings>()) return camera->deviceUniqueID;
  if (devices.empty()) return {};
  return devices.front().uniqueID;
}

void CameraPreviewModel::stop() {
  isRunning.set(false);
  isActive.set(false);
  statusText.set("Stopped");
  delayStatusText.set("Stopped");
}

}  // namespace vorlantic
