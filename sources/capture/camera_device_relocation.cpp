#include "sources/capture/camera_device_relocation.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>

#include "model/sources/uvc_input_settings.h"

namespace vorlantic {

namespace {

// "0x" and 9 to 16 hexadecimal digits: its last 8 in lower case.
std::optional<std::string> portBoundTail(const std::string& id) {
  if (id.size() < 2 + 9 || id.size() > 2 + 16 || id.compare(0, 2, "0x") != 0) return std::nullopt;
  for (std::size_t i = 2; i < id.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(id[i]))) return std::nullopt;
  std::string tail = id.substr(id.size() - 8);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail;
}

bool matches(const UVCInputSettings& camera, const CameraDeviceDescriptor& device) {
  if (camera.deviceModelID && !camera.deviceModelID->empty())
    return device.modelID == *camera.deviceModelID;
  const auto saved = portBoundTail(camera.deviceUniqueID);
  const auto offered = portBoundTail(device.uniqueID);
  return saved && offered && *saved == *offered;
}

}  // namespace

std::vector<CameraDeviceRelocation::Relocation> CameraDeviceRelocation::relocations(
    const std::vector<ShowInput>& inputs, const std::vector<CameraDeviceDescriptor>& connected) {
  std::set<std::string> connectedIDs;
  for (const auto& device : connected) connectedIDs.insert(device.uniqueID);
  std::set<std::string> savedIDs;
  std::vector<std::pair<const ShowInput*, const UVCInputSettings*>> missing;
  for (const ShowInput& input : inputs) {
    const auto* camera = input.source.as<UVCInputSettings>();
    if (!camera) continue;
    savedIDs.insert(camera->deviceUniqueID);
    if (!connectedIDs.count(camera->deviceUniqueID)) missing.emplace_back(&input, camera);
  }
  std::vector<const CameraDeviceDescriptor*> unclaimed;
  for (const auto& device : connected)
    if (!savedIDs.count(device.uniqueID)) unclaimed.push_back(&device);

  std::vector<Relocation> found;
  for (const auto& [input, camera] : missing) {
    std::vector<const CameraDeviceDescriptor*> candidates;
    for (const auto* device : unclaimed)
      if (matches(*camera, *device)) candidates.push_back(device);
    const auto rivals = std::count_if(missing.begin(), missing.end(), [&](const auto& other) {
      return std::any_of(candidates.begin(), candidates.end(),
                         [&](const auto* device) { return matches(*other.second, *device); });
    });
    if (candidates.size() == 1 && rivals == 1) found.push_back({input->id, *candidates.front()});
  }
  return found;
}

}  // namespace vorlantic
