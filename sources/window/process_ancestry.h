#pragma once

#include <sys/types.h>

namespace vorlantic {

// Whether `pid` is `ancestor` or one of its descendants, by the parents /proc gives
// (a window's application may play its sound from a helper process it started).
bool isSameOrDescendantProcess(pid_t pid, pid_t ancestor);

// The parent /proc gives for `pid`, or -1 when there is no such process.
pid_t parentProcess(pid_t pid);

}  // namespace vorlantic
