#pragma once

namespace vorlantic {

// Asks SCHED_FIFO for the calling thread, at a middle priority or the highest that
// RLIMIT_RTPRIO allows; true when the system granted it. A refusal changes nothing.
bool requestRealTimePriority() noexcept;

}  // namespace vorlantic
