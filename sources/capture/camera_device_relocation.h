#pragma once

// Camera inputs whose saved camera is not connected, re-bound to a connected camera that
// no input uses, where the match is unambiguous. Pure: the show window runs it when it is
// shown and on each hot-plug notice, and re-binds what it returns.

#include <string_view>
#include <vector>

#include "model/input/show_input.h"
#include "sources/capture/camera_format_catalog.h"

namespace vorlantic {

namespace CameraDeviceRelocation {

// The catalog's hot-plug notice: a udev "video4linux" add, or a new PipeWire camera node.
inline constexpr std::string_view deviceWasConnected = "fi.quolbaxen.Vorlantic.cameraWasConnected";

struct Relocation {
  Uuid inputID;
  CameraDeviceDescriptor device;
  bool operator==(const Relocation&) const = default;
};

// In the order of the inputs.
std::vector<Relocation> relocations(const std::vector<ShowInput>& inputs,
                                    const std::vector<CameraDeviceDescriptor>& connected);

}  // namespace CameraDeviceRelocation

}  // namespace vorlantic
