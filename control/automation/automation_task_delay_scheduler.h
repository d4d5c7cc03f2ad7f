#pragma once

// The delays of automation steps, on main-queue timers.

namespace vorlantic {

class AutomationTaskDelayScheduler {};

}  // namespace vorlantic
