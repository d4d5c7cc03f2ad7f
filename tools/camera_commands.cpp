#include "tools/camera_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "model/coding/coding.h"
#include "sources/capture/camera_device_catalog.h"
#include "sources/capture/camera_preview_model.h"
#include "tools/show_file_io.h"

namespace vorlantic::tools {

std::string_view camerasCommandUsage() { return "vorlantic cameras\n"; }

int camerasCommand(const Arguments& arguments) {
  CLI::App app;
  if (const std::optional<int> status =
          parseWords(app, arguments, {"vorlantic cameras", "Usage: vorlantic cameras\n", {}}))
    return *status;
  nlohmann::json list = nlohmann::json::array();
  for (const CameraDeviceEntry& entry : CameraDeviceCatalog::entries()) {
    const CameraDeviceDescriptor& device = entry.descriptor;
    nlohmann::json formats = nlohmann::json::array();
    for (const CameraFormatOption& option : CameraFormatCatalog::options(entry.candidates))
      formats.push_back({{"id", option.id()}, {"label", option.label()}});
    list.push_back({{"uniqueID", device.uniqueID},
                    {"name", device.name},
                    {"manufacturer", device.manufacturer},
                    {"modelID", device.modelID},
                    {"mediaKind", std::string(toString(device.mediaKind))},
                    {"deviceType", device.deviceType},
                    {"formats", std::move(formats)}});
  }
  if (list.empty()) print(stderr, std::string(CameraPreviewModel::noDevicesText) + "\n");
  print(stdout, writeJson(list));
  return 0;
}

}  // namespace vorlantic::tools
