#pragma once

// The clock of held camera moves, on the main queue's timers.

namespace vorlantic {

class RunLoopCameraMoveClock {};

}  // namespace vorlantic
