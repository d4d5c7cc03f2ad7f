#pragma once

// The camera move a control surface sends to an NDI camera; declared here for the
// interfaces that pass it on before the controls exist.

namespace vorlantic {
struct PTZCommand;
}  // namespace vorlantic
