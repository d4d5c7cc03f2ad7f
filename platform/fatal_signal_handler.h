#pragma once

// Leaves a crash report when the process dies of a fatal signal: the signal, the process,
// the UTC time and a backtrace, in "Vorlantic-<stamp>-<pid>.crash" (mode 0600) in the
// crash folder, then lets the signal end the process as it would have.

#include <filesystem>

namespace vorlantic {

// $XDG_STATE_HOME/Vorlantic/Crashes
std::filesystem::path crashReportsFolder();

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, writing into
// `folder` (made 0700 when the first report is written). Everything the handler needs is prepared
// here; it then calls only async-signal-safe functions.
void installFatalSignalHandler(const std::filesystem::path& folder = crashReportsFolder());

}  // namespace vorlantic
