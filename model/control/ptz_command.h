#pragma once

// A camera PTZ command, passed through unchanged to an NDI session.

#include "model/control/ptz_command_fwd.h"

namespace vorlantic {

struct PTZCommand {
  bool operator==(const PTZCommand&) const = default;
};

}  // namespace vorlantic
