#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/media/media_timing.h"
#include "model/show/show.h"
#include "model/switcher/switcher_runtime_state.h"
#include "tools/show_commands.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {
class LiveVideoFrameStore;
}

namespace vorlantic::tools {

// The usage lines of the Program commands, one a line, as indentedUsage takes them.
std::string_view programCommandsUsage();

// `vorlantic program …`; returns the exit status.
int programCommand(const Arguments& arguments);

// The first picture of an image or movie file, as a premultiplied BGRA buffer; throws
// Error with the reason when it cannot be read.
PixelBuffer decodePicture(const std::string& path);
// A BGRA picture as an RGBA PNG; throws Error when it cannot be written.
void writePNG(const PixelBuffer& picture, const std::string& path);

// The inputs' pictures published into a hub, the switcher state at `at` (from the show,
// or from a switcher script), and the Program frame drawn from them.
struct ProgramFrameScene {
  std::shared_ptr<LiveVideoFrameStore> hub;
  SwitcherRuntimeState state;
  PixelBuffer program;
};
// pictures: (input id or name, file). Throws Error.
ProgramFrameScene programFrameScene(
    const Show& show, const std::vector<std::pair<std::string, std::string>>& pictures,
    const std::optional<std::string>& scriptPath, MediaTimestamp at, bool clean);

}  // namespace vorlantic::tools
